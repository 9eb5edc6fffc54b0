#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace korvane::tray {

class TrayIconBackend;

// One desktop notification at a time, through the freedesktop notification service on the
// session bus when one answers, otherwise as the tray icon's own message. Never waits for the
// bus: every call is answered later, on the event loop. A new notification replaces the one
// still shown, so passes do not pile up on the screen.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 5000;

    // tray must outlive this object.
    DesktopNotifier(TrayIconBackend& tray, QDBusConnection bus, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // summary and body are plain text; markup in them is shown as typed.
    void notify(const QString& summary, const QString& body);

Q_SIGNALS:
    // The user clicked the notification (or the tray's message).
    void activated();
    // Where the last notification went, for whoever wants to know.
    void shownByService(uint id);
    void shownByTray(bool shown);

private Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    void capabilitiesArrived(QDBusPendingCallWatcher* call, const QString& summary,
                             const QString& body);
    void notifyArrived(QDBusPendingCallWatcher* call, const QString& summary, const QString& body);
    void showInTray(const QString& summary, const QString& body);

    TrayIconBackend& m_tray;
    QDBusConnection m_bus;
    uint m_shownId = 0; // the service's id of the notification on screen, 0 for none
};

} // namespace korvane::tray
