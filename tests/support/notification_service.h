#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace korvane::test {

// A stand-in for the desktop's notification service (org.freedesktop.Notifications), on a
// connection of its own to the session bus, so the program under test reaches it as it would
// reach the real one. Records every notification and can answer like a user's click.
class NotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
    };

    explicit NotificationService(QStringList capabilities = {QStringLiteral("body"),
                                                             QStringLiteral("actions")});
    ~NotificationService() override;

    // Takes the service name on the bus; false when the bus or the name is not to be had.
    bool registerService();
    void unregisterService();

    // Notify fails with an error reply while set.
    void setFailing(bool failing) { m_failing = failing; }

    const QList<Shown>& shown() const { return m_shown; }

    // As the service does when the user clicks the notification, or it goes away.
    void invokeAction(uint id, const QString& actionKey);
    void close(uint id, uint reason);

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    void emitSignal(const QString& name, const QVariantList& arguments);

    QDBusConnection m_bus;
    QStringList m_capabilities;
    QList<Shown> m_shown;
    uint m_nextId = 1;
    bool m_failing = false;
};

} // namespace korvane::test
