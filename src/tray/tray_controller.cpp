#include "tray_controller.h"

#include "tray/desktop_notifier.h"
#include "tray/window_order.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <thread>

namespace korvane::tray {

namespace {

const QString kTip = QStringLiteral("Korvane");
constexpr int kDonutInterval = 200; // ms: 40 steps make the eight seconds of the animation
// How often a window minimised for want of a notification area looks for one. At login the panel
// often comes up after the programs that start with the session.
constexpr int kTrayLookInterval = 1000; // ms

constexpr Qt::WindowStates kNotNormal =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

} // namespace

TrayController::TrayController(QWidget* window, QSize fixedSize,
                               std::unique_ptr<TrayIconBackend> backend, QObject* parent)
    : QObject(parent), m_window(window), m_fixedSize(fixedSize), m_backend(std::move(backend)),
      m_donutTimer(new QTimer(this)), m_trayLookTimer(new QTimer(this)) {
    m_donutTimer->setObjectName(QStringLiteral("DonutTimer"));
    m_trayLookTimer->setObjectName(QStringLiteral("TrayLookTimer"));
    m_trayLookTimer->setInterval(kTrayLookInterval);
    connect(m_trayLookTimer, &QTimer::timeout, this, &TrayController::lookForTray);
    m_donutTimer->setInterval(kDonutInterval);
    connect(m_donutTimer, &QTimer::timeout, this, &TrayController::donutTimerTick);

    for (int n = 1; n <= 4; ++n) {
        m_frames[n - 1] = QIcon(QStringLiteral(":/tray/donut-%1.png").arg(n));
    }

    m_backend->onDoubleClick = [this] {
        noSysIcon();
    };
}

TrayController::~TrayController() {
    // The notifier refers to the backend; it goes first.
    m_notifier.reset();
    // No icon may stay behind in the notification area, whatever way the window goes.
    m_backend->onDoubleClick = nullptr;
    m_backend->remove();
}

void TrayController::resetForStartup() {
    m_donutFrame = 1;
    m_donutTicks = 0;
    m_unloading = false;
}

void TrayController::formResize() {
    if (m_unloading || m_window.isNull()) {
        return;
    }
    QWidget* window = m_window;
    if ((window->windowState() & kNotNormal) == 0) {
        if (window->size() != m_fixedSize) {
            window->resize(m_fixedSize);
        }
        // Back from the task bar: the icon shown beside the entry has done its work.
        if (m_iconBesideTaskBar) {
            removeProgramFromTray();
            m_iconBesideTaskBar = false;
        }
        return;
    }
    if (m_inTray) {
        return;
    }
    // Without a notification area a hidden window could never be brought back: it stays
    // minimised in the task bar instead, and goes to the tray once one appears.
    if (!m_backend->isAvailable()) {
        m_trayLookTimer->start();
        return;
    }
    // The window manager hides an open modal window with the main one, and a hidden main window
    // could not bring it back: the program stays minimised in the task bar. The icon shows all
    // the same, since not every desktop shows a task bar, or an entry for a window that owns a
    // modal one; its double-click brings both back.
    if (QApplication::activeModalWidget() != nullptr) {
        if (!m_iconBesideTaskBar) {
            showProgramInTray();
            m_iconBesideTaskBar = true;
        }
        return;
    }
    if (m_iconBesideTaskBar) {
        m_iconBesideTaskBar = false; // the icon is there already; the window joins it
        m_donutTimer->stop();
        m_donutTicks = 0;
        window->hide();
        m_inTray = true;
        return;
    }
    m_donutTimer->stop();
    m_donutTicks = 0;
    window->hide();
    showProgramInTray();
    m_inTray = true;
}

void TrayController::noSysIcon() {
    if (m_window.isNull()) {
        return;
    }
    QWidget* window = m_window;
    window->show();
    window->setWindowState(window->windowState() & ~kNotNormal);
    makeTopMost(window);
    // Lets the window system and queued events catch up while the window sits on top of the
    // others, so that it is shown there before it becomes an ordinary window again.
    QCoreApplication::processEvents();
    if (!m_window.isNull()) {
        makeNotTopMost(window);
        forceForegroundWindow(window);
    }
    removeProgramFromTray();
    m_inTray = false;
    m_iconBesideTaskBar = false;
}

void TrayController::startInTray() {
    if (m_window.isNull()) {
        return;
    }
    if (!m_backend->isAvailable()) {
        m_window->showMinimized();
        m_trayLookTimer->start();
        return;
    }
    showProgramInTray();
    m_inTray = true;
}

void TrayController::lookForTray() {
    if (m_unloading || m_window.isNull() || m_inTray || !m_window->isMinimized()) {
        // Brought back by the user, or already docked: a later minimising docks as usual.
        m_trayLookTimer->stop();
        return;
    }
    if (m_backend->isAvailable()) {
        m_trayLookTimer->stop();
        formResize();
    }
}

void TrayController::showProgramInTray() {
    m_backend->add(m_window.isNull() ? QIcon() : m_window->windowIcon(), kTip);
}

void TrayController::removeProgramFromTray() {
    m_backend->remove();
}

DesktopNotifier& TrayController::notifier() {
    if (!m_notifier) {
        m_notifier = std::make_unique<DesktopNotifier>(*m_backend, QDBusConnection::sessionBus());
        connect(m_notifier.get(), &DesktopNotifier::activated, this, [this] {
            // A click on a notification still on screen while the program ends shows nothing.
            if (!m_unloading) {
                noSysIcon();
            }
        });
    }
    return *m_notifier;
}

void TrayController::notify(const QString& summary, const QString& body) {
    notifier().notify(summary, body);
}

void TrayController::startAnimation() {
    // Starting a running timer again would push its next tick back; the animation must neither
    // restart nor last longer.
    if (!m_donutTimer->isActive()) {
        m_donutTimer->start();
    }
}

void TrayController::donutTimerTick() {
    ++m_donutTicks;
    const bool last = m_donutTicks == kAnimationSteps;
    QIcon image;
    if (!last) {
        image = frame(m_donutFrame);
        m_donutFrame = m_donutFrame % 4 + 1;
    } else {
        m_donutTicks = 0;
        image = frame(1);
        m_donutFrame = 2;
    }
    m_backend->setIcon(image);
    if (last) {
        m_donutTimer->stop();
    }
}

void TrayController::fadeScreen(QWidget* frm, const QString& whichWay) {
    if (frm == nullptr || whichWay.toUpper() != QLatin1String("TL")) {
        return;
    }
    // The window is held at a fixed size; the moves only take effect once that is lifted. A
    // minimum of zero would count as none set, and the layout would then hold the window at its
    // contents' minimum instead.
    frm->setMinimumSize(1, 1);
    frm->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

    // The width loses a hundredth of the starting height per step and the height a hundredth of
    // the starting width, each step from the size the window really has after the previous one.
    const QRect outer = frm->frameGeometry();
    const double w0 = outer.width() / 100.0;
    const double h0 = outer.height() / 100.0;
    const auto started = std::chrono::steady_clock::now();
    for (int step = 1; step <= kFadeSteps; ++step) {
        const QSize now = frm->size();
        // A window cannot be smaller than one pixel; at zero it would vanish from the screen.
        const QSize next(std::max(1, qRound(now.width() - h0)),
                         std::max(1, qRound(now.height() - w0)));
        // Resizing keeps the top-left corner where it is.
        frm->resize(next);
        if (m_fadeStepObserver) {
            m_fadeStepObserver(step, frm->frameGeometry());
        }
        if (m_fadeStepPause.count() > 0) {
            // Paint and push this step to the screen without running any queued handler of the
            // program, then give the person a moment to see it. The steps keep a steady beat:
            // the time spent painting counts toward the pause.
            frm->repaint();
            std::this_thread::sleep_until(started + step * m_fadeStepPause);
        }
    }
}

QIcon TrayController::frame(int n) const {
    if (n < 1 || n > 4) {
        return {};
    }
    return m_frames[static_cast<std::size_t>(n - 1)];
}

} // namespace korvane::tray
