// The desktop notification after a pass that found changed pages while the window was out of
// sight, through a stand-in notification service on a private session bus (the test runs under
// dbus-run-session), against pages on a loopback server.
#include "app/change_notice.h"
#include "app/main_window.h"
#include "store/site_list_file.h"
#include "tray/tray_controller.h"
#include "tray/tray_icon_backend.h"

#include "http_server.h"
#include "main_window_fixture.h"
#include "notification_service.h"
#include "recording_tray.h"
#include "temp_folder.h"

#include <QDBusConnection>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using korvane::app::ChangeNotice;
using korvane::app::MainWindow;
using korvane::test::NotificationService;
using korvane::test::TempFolder;

namespace {

class ChangeNotification : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        ASSERT_TRUE(m_service.registerService());
        m_server.server().Get(
            R"(/page/(\w+))", [](const httplib::Request& request, httplib::Response& response) {
                response.set_content("page " + request.matches[1].str(), "text/html");
            });
        m_server.start();
    }
    std::string url(const std::string& page) { return m_server.url("/page/" + page); }
    // All three records are written with "new" as their third field, which the tests rely on to
    // make the first pass count every page as changed.
    void start(bool trayAvailable = true) {
        korvane::store::SiteListFile(m_folder.path())
            .writeAll({{"Alpha news", url("a"), "new"},
                       {"Beta", url("b"), "new"},
                       {"Gamma & co", url("c"), "new"}});
        m_window = korvane::test::loadedWindow(
            m_folder.path(), std::make_unique<korvane::test::RecordingBackend>(trayAvailable));
    }
    // What the window sent since the last look: everything sent before the sentinel reaches the
    // service first.
    QList<NotificationService::Shown> shownSinceLastLook() {
        // Notices sent through the bus reach the service in order, so once the sentinel is the
        // last one shown, everything sent before it has arrived.
        m_window->tray().notify(QStringLiteral("sentinel"), QStringLiteral("sentinel"));
        const bool arrived = QTest::qWaitFor(
            [this] {
                return m_service.shown().size() > m_looked &&
                       m_service.shown().last().summary == QStringLiteral("sentinel");
            },
            10000);
        EXPECT_TRUE(arrived);
        // Skips what earlier looks returned and drops the sentinel at the end. Example: on a first
        // look with one notice plus the sentinel shown, mid(0, 1) yields just the notice and
        // m_looked becomes 2.
        const QList<NotificationService::Shown> shown =
            m_service.shown().mid(m_looked, m_service.shown().size() - m_looked - 1);
        m_looked = m_service.shown().size();
        return shown;
    }

    NotificationService m_service;
    korvane::test::HttpServer m_server;
    TempFolder m_folder;
    std::unique_ptr<MainWindow> m_window;
    qsizetype m_looked = 0;
};

} // namespace

TEST_F(ChangeNotification, PassInTheTrayShowsOneNotificationAndItsClickBringsTheWindowBack) {
    start();
    // Minimising with a tray available puts the window in the tray, which the assertion confirms.
    m_window->showMinimized();
    ASSERT_TRUE(m_window->tray().inTray());

    m_window->update_Click();

    const QList<NotificationService::Shown> shown = shownSinceLastLook();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().summary, QStringLiteral("Korvane"));
    // The count line comes first, then one line per changed site, by its name in the list rather
    // than its address.
    EXPECT_EQ(shown.first().body, QStringLiteral("3 pages changed\nAlpha news\nBeta\nGamma & co"));

    // shown().last() here is the sentinel, itself sent through the window's tray, so its default
    // action stands for a click on a notice from that tray.
    m_service.invokeAction(m_service.shown().last().id, QStringLiteral("default"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_window->tray().inTray(); }, 10000));
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(m_window->isMinimized());
}

// The tray backend reports no tray, so minimising leaves the window out of the tray, yet a notice
// is still sent.
TEST_F(ChangeNotification, MinimisedWithoutATrayStillNotifies) {
    start(false);
    m_window->showMinimized();
    ASSERT_FALSE(m_window->tray().inTray());
    m_window->update_Click();
    const QList<NotificationService::Shown> shown = shownSinceLastLook();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().body.startsWith(QStringLiteral("3 pages changed\n")));
}

TEST_F(ChangeNotification, NoneWhileTheWindowIsShownOrWhenTurnedOffOrWithoutChanges) {
    start();
    // The first pass sees all three pages changed but sends nothing, because the window is
    // visible.
    m_window->update_Click();
    EXPECT_TRUE(shownSinceLastLook().isEmpty()) << "window shown";

    m_window->showMinimized();
    // The second pass, minimised, finds nothing changed since the first, so again nothing is sent.
    m_window->update_Click();
    EXPECT_TRUE(shownSinceLastLook().isEmpty()) << "nothing changed";

    // Rewriting Beta's record with "new" makes the next pass see Beta changed again.
    korvane::store::SiteListFile(m_folder.path()).writeRecord(2, {"Beta", url("b"), "new"});
    m_folder.write("kv.ini", "[NOTIFY]\r\nSHOW=0\r\n");
    m_window->update_Click();
    EXPECT_TRUE(shownSinceLastLook().isEmpty()) << "SHOW=0";
    // The file must be byte for byte as the test wrote it, so the pass leaves the setting
    // untouched.
    EXPECT_EQ(m_folder.read("kv.ini"), "[NOTIFY]\r\nSHOW=0\r\n") << "only the user writes it";

    korvane::store::SiteListFile(m_folder.path()).writeRecord(2, {"Beta", url("b"), "new"});
    // Section and key are written in lower case here, so notices come back even when the setting
    // is not spelled in capitals.
    m_folder.write("kv.ini", "[notify]\r\nshow=1\r\n");
    m_window->update_Click();
    const QList<NotificationService::Shown> shown = shownSinceLastLook();
    ASSERT_EQ(shown.size(), 1) << "SHOW=1";
    EXPECT_EQ(shown.first().body, QStringLiteral("1 page changed\nBeta"));
}

// Names come from sites.ini by address; an address not in the list is shown as it is.
TEST(ChangeNoticeText, CountAndTheFirstFewNamesAsTheListNamesThem) {
    TempFolder folder;
    std::vector<korvane::store::SiteRecord> sites;
    QStringList addresses;
    for (int n = 1; n <= 7; ++n) {
        sites.push_back({"Site " + std::to_string(n), "http://s" + std::to_string(n) + "/", "x"});
        addresses.append(QStringLiteral("http://s%1/").arg(n));
    }
    korvane::store::SiteListFile(folder.path()).writeAll(sites);

    const struct {
        int changed;
        QStringList addresses;
        QString expected;
    } cases[] = {
        {1, {addresses[2]}, QStringLiteral("1 page changed\nSite 3")},
        {2,
         {addresses[4], QStringLiteral("http://gone/")},
         QStringLiteral("2 pages changed\nSite 5\nhttp://gone/")},
        {7, addresses,
         QStringLiteral("7 pages changed\nSite 1\nSite 2\nSite 3\nSite 4\nSite 5\n…")},
        {4, {}, QStringLiteral("4 pages changed")},
    };
    for (const auto& c : cases) {
        // The count comes from the first argument, not from the number of addresses: the last case
        // shows "4 pages changed" with no addresses at all, and with seven the first five names
        // are followed by an ellipsis.
        EXPECT_EQ(ChangeNotice::body(folder.path(), c.changed, c.addresses), c.expected);
    }
}
