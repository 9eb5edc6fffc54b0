#pragma once

#include "tray/tray_icon_backend.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace korvane::tray {

class DesktopNotifier;

// Owns the main window's passage to and from the notification area, the tray icon's animation
// and the closing effect. The main window owns one and calls it from its handlers.
class TrayController : public QObject {
    Q_OBJECT
public:
    // window: the main window; fixedSize: the size it is held at in the normal state.
    TrayController(QWidget* window, QSize fixedSize, std::unique_ptr<TrayIconBackend> backend,
                   QObject* parent = nullptr);
    ~TrayController() override;

    // Start-up values: first frame next, no steps taken, not shutting down.
    void resetForStartup();

    // The main window calls this on every resize and window-state change: the normal state keeps
    // the fixed size; minimised or maximised sends the window to the tray.
    void formResize();

    // Brings the window back from the tray: shown, normal, at the front, not topmost, no icon.
    void noSysIcon();

    // Start-up straight into the tray, the window never shown; minimised where there is no
    // notification area to bring it back from, docked as soon as one appears.
    void startInTray();
    // While minimised for want of a notification area: docks once one is there.
    void lookForTray();
    QTimer* trayLookTimer() const { return m_trayLookTimer; }

    void showProgramInTray();
    void removeProgramFromTray();

    // A desktop notification; activating it brings the window back as the tray's double-click
    // does. The session bus is first looked at here, not at start-up.
    void notify(const QString& summary, const QString& body);
    DesktopNotifier& notifier();

    // Starts the tray animation unless one is running; a running one keeps its count of steps.
    void startAnimation();
    // One animation step; the DonutTimer calls it every 200 ms.
    void donutTimerTick();

    // The closing effect: collapses frm toward the corner named by whichWay ("tl", any case) in
    // 99 moves. Lifts frm's fixed-size constraints first. Does not end the program.
    void fadeScreen(QWidget* frm, const QString& whichWay);

    bool inTray() const { return m_inTray; }
    bool unloading() const { return m_unloading; }
    void setUnloading() { m_unloading = true; }
    int donutFrame() const { return m_donutFrame; }
    int donutTicks() const { return m_donutTicks; }
    QTimer* donutTimer() const { return m_donutTimer; }

    // The animation frames Picture1..Picture4 (n = 1..4); a null icon for any other n.
    QIcon frame(int n) const;

    // Seen after each move of the closing effect, with the step number (1..99) and the window's
    // outer geometry after the move.
    using FadeStepObserver = std::function<void(int step, const QRect& frameGeometry)>;
    void setFadeStepObserver(FadeStepObserver observer) {
        m_fadeStepObserver = std::move(observer);
    }
    // The beat of the moves, painting included, that lets the person see the effect (8 ms, so
    // the whole effect takes about 0.8 s); 0 for no painting and no pause.
    void setFadeStepPause(std::chrono::milliseconds pause) { m_fadeStepPause = pause; }

    static constexpr int kAnimationSteps = 40;
    static constexpr int kFadeSteps = 99;

private:
    QPointer<QWidget> m_window;
    QSize m_fixedSize;
    std::unique_ptr<TrayIconBackend> m_backend;
    QTimer* m_donutTimer;
    QTimer* m_trayLookTimer;
    std::array<QIcon, 4> m_frames;
    std::unique_ptr<DesktopNotifier> m_notifier; // made at the first notification

    bool m_inTray = false;
    // Minimised in the task bar while a modal window was open, with the icon shown beside it.
    bool m_iconBesideTaskBar = false;
    bool m_unloading = false;
    int m_donutFrame = 1;
    int m_donutTicks = 0;

    FadeStepObserver m_fadeStepObserver;
    std::chrono::milliseconds m_fadeStepPause{8};
};

} // namespace korvane::tray
