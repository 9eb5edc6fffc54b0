/*
 * Shows a frameless splash window sized to its picture, with a version label in the lower right
 * whose colour is chosen to read against the picture beneath it. A four-second timer and any
 * text-producing key both lead to finish(). The m_done flag lets finish() act only once: it stops
 * the timer, closes the window, which then deletes itself, and calls the hand-over function when
 * one was given.
 */
#include "splash_window.h"

#include "korvane_version.h"
#include "ui/artwork.h"
#include "ui/contrast.h"
#include "ui/window_placement.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QTimer>

namespace korvane::app {

SplashWindow::SplashWindow(std::function<void()> handOver, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_handOver(std::move(handOver)),
      m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QString());
    // After finish() closes the window it is freed, so nothing may touch it once the hand-over has
    // run.
    setAttribute(Qt::WA_DeleteOnClose);

    const QPixmap picture = ui::splashPicture();
    auto* background = new QLabel(this);
    background->setPixmap(picture);
    // A screen reader names a picture by its accessible name alone.
    background->setAccessibleName(QStringLiteral("Korvane"));
    background->setGeometry(0, 0, picture.width(), picture.height());
    setFixedSize(picture.size());

    auto* version =
        new QLabel(QStringLiteral("Version %1").arg(QLatin1String(korvane::kVersion)), this);
    version->setObjectName(QStringLiteral("Label1"));
    version->setTextFormat(Qt::PlainText);
    // Sizing first gives the text's real extent for placement: an 80 by 16 label on a 400 by 300
    // picture lands at (304, 272).
    version->adjustSize();
    version->move(picture.width() - version->width() - 16,
                  picture.height() - version->height() - 12);
    // White where the picture's strip lets it read; the picture, not the theme, is behind it.
    QPalette palette = version->palette();
    // The label's geometry, set by the move above, is the part of the picture sampled for
    // contrast.
    palette.setColor(QPalette::WindowText,
                     ui::readableOver(Qt::white, picture.toImage(), version->geometry()));
    version->setPalette(palette);

    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(4000);
    connect(m_timer, &QTimer::timeout, this, &SplashWindow::Timer1_Timer);
    m_timer->start();

    ui::centreOnScreen(this);
    setFocusPolicy(Qt::StrongFocus);
}

void SplashWindow::Timer1_Timer() {
    finish();
}

void SplashWindow::keyPressEvent(QKeyEvent* event) {
    // Any key that types something counts, Enter and Esc included.
    if (!event->text().isEmpty()) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SplashWindow::finish() {
    if (m_done) {
        return;
    }
    // Set before close() and the hand-over, so that a timeout or key arriving meanwhile does
    // nothing.
    m_done = true;
    m_timer->stop();
    close();
    if (m_handOver) {
        m_handOver();
    }
}

} // namespace korvane::app
