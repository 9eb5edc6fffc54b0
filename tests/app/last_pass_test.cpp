// The countdown counts from the last pass by the wall clock, across restarts and sleep.
#include "app/main_window.h"
#include "app/pass_clock.h"
#include "cli/headless_scan.h"
#include "store/last_pass_file.h"
#include "store/site_list_file.h"

#include "http_server.h"
#include "main_window_fixture.h"
#include "recording_tray.h"
#include "temp_folder.h"
#include "widget_lookup.h"

#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <sstream>

using korvane::app::MainWindow;
using korvane::app::PassClock;
using korvane::store::LastPassFile;
using korvane::test::TempFolder;
using namespace std::chrono_literals;

namespace {

// Fixed wall-clock instant that every test starts from, so recorded passes and countdown values
// are exact whole-second offsets from it.
const PassClock::TimePoint kStart = PassClock::TimePoint(1765713600s);
// Status line shown once the recorded pass is a full interval or more back; the countdown then
// shows 00:00:29 after one tick instead of fetching at once.
const QString kOverdue = QStringLiteral("An update is overdue: it starts within a minute.");

class LastPass : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts each fetch, so a test can show that no pass ran before the countdown ran out.
        m_server.server().Get("/page", [this](const httplib::Request&, httplib::Response& reply) {
            ++m_fetches;
            reply.set_content("a page", "text/html");
        });
        m_server.start();
        // The stored check value is a date, not the page's digest, so the first pass lists this
        // one site as changed.
        korvane::store::SiteListFile(m_folder.path())
            .writeAll({{"A", m_server.url("/page"), "Sat, 05 Dec 2009 09:07:03 GMT"}});
    }

    void start() {
        MainWindow::Options options = korvane::test::windowOptions();
        // Read at every call, so a test moves the window's clock by changing m_now without real
        // waiting; m_window is declared last and so is destroyed before the m_now this lambda
        // reads.
        options.wallClock = [this] {
            return m_now;
        };
        m_window = std::make_unique<MainWindow>(m_folder.path(), std::move(options));
        m_window->Form_Load();
    }

    // One tick of the window's timer, a second later by the wall clock.
    void tick(int times = 1) {
        // Each tick first moves the clock a second, as a running one-second timer would; a test
        // that models sleep adds to m_now itself.
        for (int i = 0; i < times; ++i) {
            m_now += 1s;
            m_window->Timer3_Timer();
        }
    }

    QString shown(const char* name) const {
        return korvane::test::child<QLabel>(*m_window, name)->text();
    }
    int listed() const { return korvane::test::child<QListWidget>(*m_window, "List1")->count(); }
    std::optional<PassClock::TimePoint> recorded() const {
        return LastPassFile(m_folder.path()).read();
    }

    TempFolder m_folder;
    korvane::test::HttpServer m_server;
    int m_fetches = 0;
    PassClock::TimePoint m_now = kStart;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace

TEST_F(LastPass, AStartCountsFromTheRecordedPass) {
    // kv is the settings text, empty for defaults; since is how long before kStart the last pass
    // lies. Example: 2h since with the 8-hour default leaves 6h, so 05:59:59 after a tick; at
    // exactly 8h the pass is overdue.
    const struct {
        const char* kv;
        std::optional<std::chrono::seconds> since; // nothing: no record
        const char* afterOneTick;
        bool overdue;
    } cases[] = {
        {"", std::nullopt, "07:59:59", false},
        {"", 2h, "05:59:59", false},
        {"", 7h + 59min + 50s, "00:00:09", false},
        {"", 8h, "00:00:29", true},
        {"", 30h, "00:00:29", true},
        {"[UPDATEFREQ]\r\nTIME=10 Mins\r\n", 4min, "00:05:59", false},
        {"[UPDATEFREQ]\r\nTIME=10 Mins\r\n", 2h, "00:00:29", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kv) + std::to_string(c.since ? c.since->count() : -1));
        m_folder.write("kv.ini", c.kv);
        // Drops the previous case's record, so a case without one really has none.
        std::filesystem::remove(m_folder.file("lastpass.ini"));
        if (c.since) {
            ASSERT_TRUE(LastPassFile(m_folder.path()).write(kStart - *c.since));
        }
        // Earlier cases ticked the clock forward, so each case restarts at kStart.
        m_now = kStart;
        start();
        EXPECT_EQ(shown("lblinfo"), c.overdue ? kOverdue : QString());
        tick();
        EXPECT_EQ(shown("Label1"), QLatin1String(c.afterOneTick));
        EXPECT_EQ(m_fetches, 0) << "nothing is fetched before the countdown runs out";
        m_window.reset();
    }
}

// Nine hours exceed the interval: the overdue delay reaches 00:00:00 with no fetch, the pass runs
// on the next tick, its time is recorded, and the next countdown is a full interval from it.
TEST_F(LastPass, AnOverduePassStartsWithinAMinuteAndIsRecorded) {
    ASSERT_TRUE(LastPassFile(m_folder.path()).write(kStart - 9h));
    start();
    tick(PassClock::kOverdueDelaySeconds);
    EXPECT_EQ(m_fetches, 0);
    EXPECT_EQ(shown("Label1"), QStringLiteral("00:00:00"));
    tick();
    EXPECT_EQ(m_fetches, 1);
    EXPECT_EQ(listed(), 1);
    EXPECT_EQ(shown("lblinfo"), QStringLiteral("Websites scan complete"));
    EXPECT_EQ(recorded(), m_now);
    tick();
    EXPECT_EQ(shown("Label1"), QStringLiteral("07:59:59")) << "a full interval after the pass";
}

// Ten ticks give 07:59:50; three hours asleep plus a tick give 8h - 10s - 3h - 1s = 04:59:49. Six
// more hours pass the interval, so the overdue delay starts after the wake-up.
TEST_F(LastPass, TimeAsleepCountsAndAnOverduePassStartsAfterTheWakeUp) {
    start();
    EXPECT_FALSE(recorded()) << "a start alone records nothing";
    tick(10);
    EXPECT_EQ(shown("Label1"), QStringLiteral("07:59:50"));

    m_now += 3h; // asleep
    tick();
    EXPECT_EQ(shown("Label1"), QStringLiteral("04:59:49"));
    EXPECT_EQ(shown("lblinfo"), QString());
    EXPECT_EQ(m_fetches, 0);

    m_now += 6h;
    tick();
    EXPECT_EQ(shown("Label1"), QStringLiteral("00:00:29"));
    EXPECT_EQ(shown("lblinfo"), kOverdue);
    tick(PassClock::kOverdueDelaySeconds);
    EXPECT_EQ(m_fetches, 1);
    EXPECT_EQ(recorded(), m_now);
}

TEST_F(LastPass, ALongPassIsNoSleepForTheTickAfterIt) {
    start();
    m_server.server().Get("/slow", [this](const httplib::Request&, httplib::Response& reply) {
        m_now += 2h; // the pass takes long by the wall clock
        reply.set_content("slow page", "text/html");
    });
    korvane::store::SiteListFile(m_folder.path())
        .writeAll({{"S", m_server.url("/slow"), "Sat, 05 Dec 2009 09:07:03 GMT"}});
    tick();
    m_window->update_Click();
    // The pass is recorded at its end, after the handler's two-hour jump, so the next tick counts
    // a full interval and not eight hours minus two.
    EXPECT_EQ(recorded(), m_now);
    tick();
    EXPECT_EQ(shown("Label1"), QStringLiteral("07:59:59"));
}

TEST(LastPassScan, ACommandLinePassIsRecordedForTheWindow) {
    korvane::test::HttpServer server;
    server.server().Get("/page", [](const httplib::Request&, httplib::Response& reply) {
        reply.set_content("a page", "text/html");
    });
    server.start();
    TempFolder folder;
    korvane::store::SiteListFile(folder.path())
        .writeAll({{"A", server.url("/page"), "Sat, 05 Dec 2009 09:07:03 GMT"}});
    std::ostringstream out;
    std::ostringstream err;
    // A second of slack below, as the headless run reads the real clock.
    const auto before = std::chrono::system_clock::now() - 1s;
    ASSERT_EQ(korvane::cli::runHeadlessScan(folder.path(), out, err), 0) << err.str();
    const auto kept = LastPassFile(folder.path()).read();
    ASSERT_TRUE(kept);
    EXPECT_GE(*kept, before);
    EXPECT_LE(*kept, std::chrono::system_clock::now());
}
