/*
 * Plays the desktop notification service on a named session-bus connection of its own.
 * registerService exports the slots, and Notify records each request. invokeAction and close send
 * the service's signals. The destructor gives up the name and object before dropping the
 * connection.
 */
#include "notification_service.h"

#include <QDBusMessage>

namespace korvane::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kConnectionName = QStringLiteral("korvane-test-notification-service");

} // namespace

NotificationService::NotificationService(QStringList capabilities)
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)),
      m_capabilities(std::move(capabilities)) {}

NotificationService::~NotificationService() {
    unregisterService();
    QDBusConnection::disconnectFromBus(kConnectionName);
}

// Short-circuits, so the name is claimed only after the object is exported and any caller that
// finds the name finds the slots.
bool NotificationService::registerService() {
    return m_bus.isConnected() &&
           m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
           m_bus.registerService(kService);
}

void NotificationService::unregisterService() {
    if (m_bus.isConnected()) {
        m_bus.unregisterService(kService);
        m_bus.unregisterObject(kPath);
    }
}

QStringList NotificationService::GetCapabilities() {
    return m_capabilities;
}

uint NotificationService::Notify(const QString& appName, uint replacesId, const QString& icon,
                                 const QString& summary, const QString& body,
                                 const QStringList& actions, const QVariantMap& hints,
                                 int timeout) {
    // sendErrorReply, from QDBusContext, replaces the reply to the current bus call, so the
    // returned 0 reaches no caller.
    if (m_failing) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("refused by the test"));
        return 0;
    }
    // A nonzero replacesId keeps its id; otherwise ids count up from 1. For example, 1 and 2 are
    // given, a replace of 1 answers 1, and the next new one gets 3.
    const uint id = replacesId != 0 ? replacesId : m_nextId++;
    m_shown.append({appName, replacesId, icon, summary, body, actions, hints, timeout, id});
    return id;
}

void NotificationService::CloseNotification(uint id) {
    close(id, 3);
}

QString NotificationService::GetServerInformation(QString& vendor, QString& version,
                                                  QString& specVersion) {
    vendor = QStringLiteral("Korvane tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("stand-in");
}

void NotificationService::invokeAction(uint id, const QString& actionKey) {
    emitSignal(QStringLiteral("ActionInvoked"), {id, actionKey});
}

void NotificationService::close(uint id, uint reason) {
    emitSignal(QStringLiteral("NotificationClosed"), {id, reason});
}

// Signals go out on the exported path and interface from the connection that holds the service
// name.
void NotificationService::emitSignal(const QString& name, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.Notifications"), name);
    message.setArguments(arguments);
    m_bus.send(message);
}

} // namespace korvane::test
