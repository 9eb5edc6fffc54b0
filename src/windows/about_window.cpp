#include "about_window.h"

#include "ui/artwork.h"
#include "ui/contrast.h"
#include "ui/widgets.h"
#include "ui/window_placement.h"
#include "version.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>

namespace korvane::windows {

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmIntro"));
    setWindowTitle(QStringLiteral("About"));

    const QPixmap picture = ui::splashPicture();
    setFixedSize(picture.size());
    auto* background = new QLabel(this);
    background->setObjectName(QStringLiteral("picture"));
    background->setPixmap(picture);
    // A screen reader names a picture by its accessible name alone.
    background->setAccessibleName(QStringLiteral("Korvane"));
    background->setGeometry(rect());
    // The picture is background: clicks on it are clicks on the window.
    background->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_label2 = new QLabel(QStringLiteral("Version ") + QLatin1String(kProgramVersion), this);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_label2->setTextFormat(Qt::PlainText);
    m_label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Over the plain strip along the bottom of the picture.
    m_label2->setGeometry(picture.width() - 200, picture.height() - 44, 184, 24);
    // White where the strip lets it read; the picture, not the theme, is behind it.
    QPalette palette = m_label2->palette();
    palette.setColor(QPalette::WindowText,
                     ui::readableOver(Qt::white, picture.toImage(), m_label2->geometry()));
    m_label2->setPalette(palette);
    // A click on the version text is not a click on the window.
    m_label2->setAttribute(Qt::WA_NoMousePropagation);
    ui::centreOver(this, parent);
}

AboutWindow* AboutWindow::showAbout(QWidget* parent) {
    static QPointer<AboutWindow> window;
    if (window.isNull()) {
        window = new AboutWindow(parent); // owned by parent; deletes itself when closed
    }
    ui::makeModalToProgram(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void AboutWindow::mousePressEvent(QMouseEvent* event) {
    event->accept();
    done(QDialog::Accepted); // hides it and ends a modal showing; it stays for the next time
}

void AboutWindow::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    if (event->isAccepted()) {
        deleteLater();
    }
}

} // namespace korvane::windows
