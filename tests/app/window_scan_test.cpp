#include "app/main_window.h"
#include "app/window_scan.h"
#include "cli/headless_scan.h"
#include "net/md5_hash.h"
#include "scan/scan_pass.h"
#include "store/site_list_file.h"
#include "tray/tray_icon_backend.h"

#include "history_lock.h"
#include "http_server.h"
#include "main_window_fixture.h"
#include "message_catcher.h"
#include "recording_tray.h"
#include "temp_folder.h"
#include "widget_lookup.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

using korvane::app::MainWindow;
using korvane::app::WindowScan;
using korvane::test::TempFolder;

namespace {

using namespace std::chrono_literals;

std::string md5(std::string_view text) {
    return korvane::net::MD5Hash().hashBytes(text);
}

std::string pageOf(int number) {
    return "<p>page " + std::to_string(number) + "</p>" +
           std::string(static_cast<std::size_t>(number) * 13, 'x');
}

// A window over its own folder and a loopback server; "/slow" is held until released.
class WindowPass : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.server().set_tcp_nodelay(true);
        m_server.server().Get(
            R"(/page/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
                response.set_content(pageOf(std::stoi(request.matches[1])), "text/html");
            });
        m_server.server().Get("/big", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(m_big, "application/octet-stream");
        });
        m_server.server().Get("/slow",
                              [this](const httplib::Request&, httplib::Response& response) {
                                  const auto end = std::chrono::steady_clock::now() + 10s;
                                  while (!m_released && std::chrono::steady_clock::now() < end) {
                                      std::this_thread::sleep_for(2ms);
                                  }
                                  response.set_content("slow page", "text/html");
                              });
        // The same text with a line that is new on every request.
        m_server.server().Get(
            "/noisy", [this](const httplib::Request&, httplib::Response& response) {
                const int n = ++m_noisyRequests;
                response.set_content("<html><body><p>Price: 10</p><p>Generated at request " +
                                         std::to_string(n) + "</p></body></html>",
                                     "text/html");
            });
        m_server.start();
    }

    void start() { m_window = korvane::test::loadedWindow(m_folder.path()); }

    template <typename T = QWidget> T* child(const char* name) const {
        return korvane::test::child<T>(*m_window, name);
    }

    QStringList listed() const {
        QStringList out;
        auto* list = child<QListWidget>("List1");
        for (int i = 0; i < list->count(); ++i) {
            out.append(list->item(i)->text());
        }
        return out;
    }

    TempFolder m_folder;
    std::string m_big;
    std::atomic<bool> m_released = false;
    std::atomic<int> m_noisyRequests = 0;
    korvane::test::HttpServer m_server; // stops before what its handlers use goes
    std::unique_ptr<MainWindow> m_window;
};

} // namespace

TEST_F(WindowPass, LeavesWhatTheHeadlessPassLeaves) {
    std::vector<korvane::store::SiteRecord> sites;
    for (int i = 1; i <= 90; ++i) {
        const std::string address = m_server.url("/page/" + std::to_string(i));
        // Every third site is unchanged, the others new or changed.
        sites.push_back({"Site " + std::to_string(i), address,
                         i % 3 == 0 ? md5(pageOf(i)) : "Sat, 05 Dec 2009 09:07:03 GMT"});
    }
    TempFolder headless;
    korvane::store::SiteListFile(headless.path()).writeAll(sites);
    korvane::store::SiteListFile(m_folder.path()).writeAll(sites);
    for (const TempFolder* folder : {&headless, &m_folder}) {
        folder->write("kv.ini", "[LOG]\r\nLOG=0\r\n[FETCH]\r\nPARALLEL=8\r\nPERHOST=3\r\n");
    }
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(korvane::cli::runHeadlessScan(headless.path(), out, err), 0);
    start();

    QTest::mouseClick(child<QPushButton>("update"), Qt::LeftButton);

    EXPECT_EQ(m_folder.read("sites.ini"), headless.read("sites.ini"));
    EXPECT_EQ(listed().join(QLatin1Char('\n')) + QLatin1Char('\n'),
              QString::fromStdString(out.str()));
    EXPECT_EQ(listed().size(), 60);
    EXPECT_EQ(child<QLabel>("lblHash")->text(), QString::fromStdString(md5(pageOf(90))));
    EXPECT_EQ(child<QLabel>("lblinfo")->text(), QStringLiteral("Websites scan complete"));
}

TEST_F(WindowPass, WindowRunsItsEventsWhileThePassWaitsForAPage) {
    korvane::store::SiteListFile(m_folder.path())
        .writeAll(
            {{"Slow", m_server.url("/slow"), "new"}, {"Quick", m_server.url("/page/1"), "new"}});
    start();
    // The page comes only once a timer of the window's thread has fired: a pass that blocked the
    // thread while fetching would wait out the server's 10 s bound and see the timer only after.
    bool firedDuringPass = false;
    QTimer::singleShot(50, m_window.get(), [&] {
        firedDuringPass = m_window->scanning();
        m_released = true;
    });
    const auto started = std::chrono::steady_clock::now();
    m_window->update_Click();

    EXPECT_TRUE(firedDuringPass);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(listed(), (QStringList{QString::fromStdString(m_server.url("/slow")),
                                     QString::fromStdString(m_server.url("/page/1"))}));
}

TEST_F(WindowPass, ClosingTheWindowDuringAWaitEndsThePassWithoutFetchingTheRest) {
    std::vector<korvane::store::SiteRecord> sites = {{"Slow", m_server.url("/slow"), "new"}};
    for (int i = 1; i <= 50; ++i) {
        sites.push_back({"Later", m_server.url("/page/" + std::to_string(i)), "new"});
    }
    korvane::store::SiteListFile(m_folder.path()).writeAll(sites);
    start();
    // The later pages are all fetched ahead while the first is held.
    QTimer::singleShot(50, m_window.get(), [&] { m_window->close(); });
    const auto started = std::chrono::steady_clock::now();
    m_window->update_Click();
    m_released = true;

    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(listed().isEmpty());
    // Nothing was found, so nothing was stored.
    EXPECT_EQ(korvane::store::SiteListFile(m_folder.path()).read(2).record.checkValue, "new");
}

TEST_F(WindowPass, PagesAheadKeepComingWhileAYieldIsHeldUp) {
    m_server.server().Get("/hop", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/final", 302);
    });
    std::atomic<int> finalHits = 0;
    m_server.server().Get("/final", [&](const httplib::Request&, httplib::Response& response) {
        ++finalHits;
        response.set_content("final page", "text/html");
    });
    korvane::store::SiteListFile(m_folder.path())
        .writeAll(
            {{"Changed", m_server.url("/page/1"), "new"}, {"Ahead", m_server.url("/hop"), "new"}});
    // One transfer to the host at a time: the second page starts only once the first is in.
    m_folder.write("kv.ini", "[FETCH]\r\nPARALLEL=2\r\nPERHOST=1\r\n");
    start();

    // When the first site is listed, a nested event loop runs there, as a dialog opened at its
    // yield would; the page ahead gets past its redirect only if the engine is pumped meanwhile.
    bool nested = false;
    bool reachedWhileHeld = false;
    QObject::connect(child<QListWidget>("List1")->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (nested) {
            return;
        }
        nested = true;
        // Events run, and only they, as in a modal dialog's loop.
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (finalHits == 0 && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(1ms);
        }
        reachedWhileHeld = finalHits > 0;
    });
    m_window->update_Click();

    EXPECT_TRUE(nested);
    EXPECT_TRUE(reachedWhileHeld);
    EXPECT_EQ(listed().size(), 2);
    EXPECT_EQ(korvane::store::SiteListFile(m_folder.path()).read(2).record.checkValue,
              md5("final page"));
}

TEST_F(WindowPass, PageBoxShowsABoundedPartAndTheDigestCoversTheWholePage) {
    m_big.assign(3 << 20, 'a');
    m_big.back() = 'z'; // a change at the very end must still count
    korvane::store::SiteListFile(m_folder.path()).writeAll({{"Big", m_server.url("/big"), "new"}});
    start();
    m_window->update_Click();

    const QString shown = child<QPlainTextEdit>("Text2")->toPlainText();
    EXPECT_EQ(static_cast<std::size_t>(shown.size()), WindowScan::kPageBoxLimit);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("aaaa")));
    EXPECT_EQ(child<QLabel>("lblHash")->text(), QString::fromStdString(md5(m_big)));
    EXPECT_EQ(korvane::store::SiteListFile(m_folder.path()).read(1).record.checkValue, md5(m_big));
}

// With "ignore parts that change on every visit" on in kv.ini, the window's pass fetches a page
// whose text changed once more and does not report lines that differ between the two copies.
TEST_F(WindowPass, PartsThatChangeOnEveryVisitCountOnlyWhenTheOptionIsOff) {
    const std::string site = m_server.url("/noisy");
    korvane::store::SiteListFile(m_folder.path()).writeAll({{"Noisy", site, "new"}});
    start();
    m_window->update_Click(); // nothing kept yet: the site is new
    ASSERT_EQ(listed(), QStringList{QString::fromStdString(site)});

    struct Case {
        const char* kvIni;
        bool listedAgain;
        int requests; // of this pass
    };
    const Case cases[] = {
        {"[COMPARE]\r\nVOLATILE=0\r\n", true, 1},
        {"[COMPARE]\r\nVOLATILE=1\r\n", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kvIni);
        m_folder.write("kv.ini", c.kvIni);
        const int before = m_noisyRequests;
        m_window->update_Click();
        EXPECT_EQ(listed().size(), c.listedAgain ? 1 : 0);
        EXPECT_EQ(m_noisyRequests - before, c.requests);
        EXPECT_EQ(child<QLabel>("lblinfo")->text(), QStringLiteral("Websites scan complete"));
    }
}

// A folder in place of the site list is no empty list: the window scans nothing, says why in its
// status line at every pass and in a message once, and scans again once the list is back.
TEST_F(WindowPass, AnUnreadableSiteListIsToldOnceAndNotTakenForAnEmptyOne) {
    std::filesystem::create_directory(m_folder.file("sites.ini"));
    start();
    korvane::test::MessageCatcher messages;
    auto* update = child<QPushButton>("update");

    QTest::mouseClick(update, Qt::LeftButton);
    QTest::mouseClick(update, Qt::LeftButton);

    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join('|').toStdString();
    EXPECT_EQ(messages.texts().front(),
              QStringLiteral("The file %1 cannot be read (Is a directory). No sites are scanned "
                             "until it can be.")
                  .arg(QString::fromStdString(m_folder.file("sites.ini").string())));
    EXPECT_EQ(child<QLabel>("lblinfo")->text(),
              QStringLiteral("No sites scanned: sites.ini cannot be read"));
    EXPECT_TRUE(update->isEnabled());

    std::filesystem::remove(m_folder.file("sites.ini"));
    const std::string address = m_server.url("/page/1");
    korvane::store::SiteListFile(m_folder.path())
        .writeAll({{"One", address, "Sat, 05 Dec 2009 09:07:03 GMT"}});
    QTest::mouseClick(update, Qt::LeftButton);
    EXPECT_EQ(listed(), QStringList{QString::fromStdString(address)});
    EXPECT_EQ(child<QLabel>("lblinfo")->text(), QStringLiteral("Websites scan complete"));
    EXPECT_EQ(messages.texts().size(), 1);
}

// Another program holding the page history: the pass waits a bounded time, still lists and stores
// the change, and the status line says why the history was not kept, without a message to
// dismiss.
TEST_F(WindowPass, AHistoryLockedByAnotherProgramIsToldInTheStatusLine) {
    const std::string address = m_server.url("/noisy");
    korvane::store::SiteListFile(m_folder.path())
        .writeAll({{"Noisy", address, "Sat, 05 Dec 2009 09:07:03 GMT"}});
    start();
    korvane::test::MessageCatcher messages;
    auto* update = child<QPushButton>("update");
    QTest::mouseClick(update, Qt::LeftButton);
    ASSERT_EQ(listed().size(), 1);
    {
        const korvane::test::HistoryLock lock(m_folder.file("history.sqlite"));
        ASSERT_TRUE(lock.held());
        QTest::mouseClick(update, Qt::LeftButton);
    }
    EXPECT_EQ(listed(), QStringList{QString::fromStdString(address)});
    EXPECT_EQ(child<QLabel>("lblinfo")->text(),
              QStringLiteral("Websites scan complete; the page history is locked by another "
                             "program"));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join('|').toStdString();
    EXPECT_EQ(korvane::store::SiteListFile(m_folder.path()).read(1).record.checkValue,
              md5("<html><body><p>Price: 10</p><p>Generated at request 2</p></body></html>"));

    // Let go, the next pass keeps the history and says nothing more.
    QTest::mouseClick(update, Qt::LeftButton);
    EXPECT_EQ(child<QLabel>("lblinfo")->text(), QStringLiteral("Websites scan complete"));
    EXPECT_TRUE(messages.texts().isEmpty());
}
