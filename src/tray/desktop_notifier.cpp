/*
 * Sends each notification in two asynchronous steps on the session bus: it first asks the
 * notification service for its capabilities, then builds the Notify call from the answer, and each
 * reply is handled by a watcher when it arrives on the event loop. A disconnected bus, or an error
 * in either reply, falls back to the tray icon's own message. The id the service returns is kept
 * so that the next Notify replaces that notification, a click on its default action emits
 * activated, and its closing clears the id. A click on the tray's message is routed into activated
 * as well.
 */
#include "desktop_notifier.h"

#include "tray/tray_icon_backend.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace korvane::tray {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action key that the freedesktop notification specification uses for a click on the
// notification itself; it is the only key that actionInvoked reacts to.
const QString kDefaultAction = QStringLiteral("default");

} // namespace

DesktopNotifier::DesktopNotifier(TrayIconBackend& tray, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_tray(tray), m_bus(std::move(bus)) {
    // The destructor clears this callback because the backend outlives the notifier.
    m_tray.onMessageClicked = [this] {
        Q_EMIT activated();
    };
    if (m_bus.isConnected()) {
        // The subscription names no notification, so the handlers compare each id with m_shownId.
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(notificationClosed(uint, uint)));
    }
}

DesktopNotifier::~DesktopNotifier() {
    m_tray.onMessageClicked = nullptr;
}

void DesktopNotifier::notify(const QString& summary, const QString& body) {
    if (!m_bus.isConnected()) {
        showInTray(summary, body);
        return;
    }
    // Whether the service reads markup in the body decides how the body is sent, so the
    // capabilities are asked for each time: the service may have been replaced since.
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                            QStringLiteral("GetCapabilities"));
    // The watcher is a child of this object, so a reply that arrives after this object is gone is
    // never handled. Summary and body are captured by value so that a fallback can show the same
    // text.
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body](QDBusPendingCallWatcher* finished) {
                capabilitiesArrived(finished, summary, body);
            });
}

void DesktopNotifier::capabilitiesArrived(QDBusPendingCallWatcher* call, const QString& summary,
                                          const QString& body) {
    // The watcher is deleted later, not at once, because this runs inside its own finished signal.
    call->deleteLater();
    const QDBusPendingReply<QStringList> reply = *call;
    if (reply.isError()) {
        showInTray(summary, body);
        return;
    }
    const QStringList capabilities = reply.value();
    // Names come from the user's list: a service that reads markup must see them as text.
    const QString text =
        capabilities.contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body;
    QStringList actions;
    // Actions go as key and label pairs, and only when the service supports them.
    if (capabilities.contains(QStringLiteral("actions"))) {
        actions << kDefaultAction << QStringLiteral("Show Korvane");
    }
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("com.miravell.korvane")}};
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The arguments are the application name, the id to replace (0 asks for a new notification),
    // the icon, summary, body, actions, hints, and an expiry of -1, which leaves the timeout to
    // the service.
    message << QStringLiteral("Korvane") << m_shownId << QStringLiteral("korvane") << summary
            << text << actions << hints << -1;
    auto* notifyCall = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(notifyCall, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body](QDBusPendingCallWatcher* finished) {
                notifyArrived(finished, summary, body);
            });
}

void DesktopNotifier::notifyArrived(QDBusPendingCallWatcher* call, const QString& summary,
                                    const QString& body) {
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError()) {
        showInTray(summary, body);
        return;
    }
    // For example, the first call sends 0 and the service answers 7; the next call sends 7 and
    // replaces that notification.
    m_shownId = reply.value();
    Q_EMIT shownByService(m_shownId);
}

void DesktopNotifier::showInTray(const QString& summary, const QString& body) {
    Q_EMIT shownByTray(m_tray.showMessage(summary, body));
}

void DesktopNotifier::actionInvoked(uint id, const QString& actionKey) {
    // Since 0 means that no notification is shown, an action reported for id 0 never matches.
    if (id != 0 && id == m_shownId && actionKey == kDefaultAction) {
        Q_EMIT activated();
    }
}

void DesktopNotifier::notificationClosed(uint id, uint) {
    // The close reason is ignored, and a closed notification with a different id leaves the kept
    // one in place.
    if (id == m_shownId) {
        m_shownId = 0;
    }
}

} // namespace korvane::tray
