// Which kind of notification area the icon goes into, decided as Qt decides it: by asking a
// StatusNotifierWatcher on the session bus (a private one: the test runs under dbus-run-session)
// whether a host is registered. The stand-in watchers answer from a thread of their own, since
// the question is asked with a blocking call.
#include "tray/system_tray_backend.h"

#include <QDBusConnection>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace korvane::test {
namespace {

using tray::TrayKind;

const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
const QString kConnectionName = QStringLiteral("korvane-test-watcher");

class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit Watcher(bool hostRegistered) : m_hostRegistered(hostRegistered) {}
    bool hostRegistered() const { return m_hostRegistered; }
    int protocolVersion() const { return 0; }

private:
    bool m_hostRegistered;
};

// A watcher whose introspection data leaves the property out: Qt reads the property through that
// data, finds nothing and keeps the XEmbed tray.
class SilentWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    int protocolVersion() const { return 0; }
};

// Puts a watcher on the bus under the well-known name, served from its own thread.
class WatcherOnBus {
public:
    explicit WatcherOnBus(std::unique_ptr<QObject> watcher) : m_watcher(std::move(watcher)) {
        m_thread.start();
        m_watcher->moveToThread(&m_thread);
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName));
        m_registered =
            m_bus->isConnected() &&
            m_bus->registerObject(kPath, m_watcher.get(), QDBusConnection::ExportAllProperties) &&
            m_bus->registerService(kService);
    }
    ~WatcherOnBus() {
        m_bus->unregisterService(kService);
        m_bus->unregisterObject(kPath);
        m_bus.reset();
        QDBusConnection::disconnectFromBus(kConnectionName);
        m_thread.quit();
        m_thread.wait();
    }
    WatcherOnBus(const WatcherOnBus&) = delete;
    WatcherOnBus& operator=(const WatcherOnBus&) = delete;

    bool registered() const { return m_registered; }

private:
    QThread m_thread;
    std::unique_ptr<QObject> m_watcher;
    std::unique_ptr<QDBusConnection> m_bus;
    bool m_registered = false;
};

TrayKind onX11() {
    return tray::trayKindFor(QStringLiteral("xcb"), QDBusConnection::sessionBus());
}

TEST(TrayKind, OnX11ABusWithoutAWatcherMeansTheXEmbedTray) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    EXPECT_EQ(onX11(), TrayKind::XEmbed);
}

TEST(TrayKind, OnX11AWatcherWithAHostMeansAStatusNotifierItem) {
    WatcherOnBus watcher(std::make_unique<Watcher>(true));
    ASSERT_TRUE(watcher.registered());
    EXPECT_EQ(onX11(), TrayKind::StatusNotifier);
}

TEST(TrayKind, OnX11AWatcherWithoutAHostLeavesTheXEmbedTray) {
    WatcherOnBus watcher(std::make_unique<Watcher>(false));
    ASSERT_TRUE(watcher.registered());
    EXPECT_EQ(onX11(), TrayKind::XEmbed);
}

TEST(TrayKind, AWatcherWithoutThePropertyCountsAsNone) {
    WatcherOnBus watcher(std::make_unique<SilentWatcher>());
    ASSERT_TRUE(watcher.registered());
    EXPECT_EQ(onX11(), TrayKind::XEmbed);
}

TEST(TrayKind, OffX11TheIconIsAnItemEvenWithoutAHost) {
    WatcherOnBus watcher(std::make_unique<Watcher>(false));
    ASSERT_TRUE(watcher.registered());
    EXPECT_EQ(tray::trayKindFor(QStringLiteral("wayland"), QDBusConnection::sessionBus()),
              TrayKind::StatusNotifier);
}

} // namespace
} // namespace korvane::test

#include "tray_kind_test.moc"
