#include "scan/fetch_ahead.h"

#include "cli/headless_scan.h"
#include "scan/scan_pass.h"
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvane::scan {
namespace {

using namespace std::chrono_literals;
using korvane::test::HttpServer;
using korvane::test::TempFolder;
using test::kAdded;
using test::logEntries;

using test::Recorder;

std::string digestOf(const std::string& page) {
    net::MD5Hash hasher;
    return hasher.hashBytes(page);
}

class FetchAheadTest : public ::testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_TIME, "C"); }

    // A pass over the list in folder, its pages from a fetch engine running ahead.
    void runAhead(const TempFolder& folder, Recorder& recorder, net::EngineSettings engineSettings,
                  FetchAhead::Window window) {
        store::SiteListFile sites(folder.path());
        ChangeLog log(folder.path());
        net::MD5Hash hasher;
        net::FetchEngine engine(engineSettings);
        m_engine = &engine;
        FetchAhead pages(sites, engine, window);
        ScanPass pass(
            sites, pages, [&hasher]() -> net::MD5Hash& { return hasher; }, log, recorder,
            ScanPass::Settings{});
        pass.run();
        m_engine = nullptr;
    }

    // The same pass, each page fetched at its site's turn and nothing ahead.
    static void runOneByOne(const TempFolder& folder, Recorder& recorder) {
        store::SiteListFile sites(folder.path());
        ChangeLog log(folder.path());
        net::MD5Hash hasher;
        ScanPass pass(
            sites, [](const std::string& address) { return net::readUrl(address); },
            [&hasher]() -> net::MD5Hash& { return hasher; }, log, recorder, ScanPass::Settings{});
        pass.run();
    }

    test::PageServer m_pages;
    net::FetchEngine* m_engine = nullptr;
};

TEST_F(FetchAheadTest, PassLeavesWhatAOneByOnePassLeaves) {
    // Changed, unchanged, unreachable, broken and cut-off sites, mixed over a list longer than
    // the window, with changes spread so that the pass yields while pages wait ahead.
    std::vector<std::string> list;
    for (int i = 1; i <= 120; ++i) {
        const std::string name = "p" + std::to_string(i);
        m_pages.setPage(name, "page number " + std::to_string(i) + std::string(i * 37, '#'));
        const std::string address = m_pages.url(name);
        switch (i % 7) {
        case 0:
            list.push_back("Site " + std::to_string(i) + "^" + address + "!" + kAdded);
            break;
        case 1:
            list.push_back("Dead " + std::to_string(i) + "^" + m_pages.deadAddress() + "!" +
                           kAdded);
            break;
        case 2:
            list.push_back(i % 3 == 0 ? "broken record" : "Cut^" + m_pages.cutUrl() + "!" + kAdded);
            break;
        case 3:
            list.push_back(" Old " + std::to_string(i) + " ^ " + address + " !" +
                           digestOf("an earlier page"));
            break;
        default: {
            // Unchanged: the stored value is this page's digest, in lower case with blanks.
            std::string digest =
                digestOf("page number " + std::to_string(i) + std::string(i * 37, '#'));
            for (char& c : digest) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            list.push_back("Same " + std::to_string(i) + "^" + address + "! " + digest + " ");
        }
        }
    }
    TempFolder ahead;
    TempFolder oneByOne;
    test::writeSites(ahead, list);
    test::writeSites(oneByOne, list);

    Recorder aheadEvents;
    Recorder oneByOneEvents;
    runAhead(ahead, aheadEvents, net::EngineSettings{16, 4, {}}, FetchAhead::Window{24, 1 << 20});
    runOneByOne(oneByOne, oneByOneEvents);

    EXPECT_EQ(aheadEvents.events, oneByOneEvents.events);
    ASSERT_TRUE(aheadEvents.finished && oneByOneEvents.finished);
    EXPECT_EQ(aheadEvents.finished->changed, oneByOneEvents.finished->changed);
    EXPECT_EQ(aheadEvents.finished->skipped, oneByOneEvents.finished->skipped);
    EXPECT_EQ(ahead.read("sites.ini"), oneByOne.read("sites.ini"));
    EXPECT_EQ(logEntries(ahead.read("log.txt")), logEntries(oneByOne.read("log.txt")));
    EXPECT_EQ(logEntries(ahead.read("log.txt")).size(), 34u); // the new and the changed sites
}

TEST_F(FetchAheadTest, PageFetchedAheadIsUsedOnlyForTheSameAddress) {
    m_pages.setPage("one", "page one");
    m_pages.setPage("two", "page two");
    m_pages.setPage("three", "page three");
    m_pages.setPage("four", "page four");
    m_pages.setPage("five", "page five");
    m_pages.setPage("new", "a page put in during the pass");
    TempFolder folder;
    test::writeSites(folder, {"One^" + m_pages.url("one") + "!" + kAdded,
                              "Two^" + m_pages.url("two") + "!" + digestOf("page two"),
                              "Three^" + m_pages.url("three") + "!" + kAdded,
                              "Four^" + m_pages.url("four") + "!" + kAdded,
                              "Five^" + m_pages.url("five") + "!" + kAdded});

    Recorder recorder;
    bool edited = false;
    recorder.onYield = [&] {
        if (edited) {
            return;
        }
        edited = true;
        // Every page of the list has been fetched ahead before the list changes.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (m_pages.hits() < 5 && std::chrono::steady_clock::now() < end) {
            m_engine->pump(10ms);
        }
        ASSERT_EQ(m_pages.hits(), 5);
        // Site 3 now watches another page, site 4 is removed and the fifth site moves up.
        store::SiteListFile(folder.path())
            .replaceAll({{"One", m_pages.url("one"), kAdded},
                         {"Two", m_pages.url("two"), digestOf("page two")},
                         {"Three", m_pages.url("new"), kAdded},
                         {"Five", m_pages.url("five"), kAdded}});
    };
    runAhead(folder, recorder, net::EngineSettings{}, FetchAhead::Window{});

    const store::SiteListFile sites(folder.path());
    EXPECT_EQ(sites.read(1).record.checkValue, digestOf("page one"));
    EXPECT_EQ(sites.read(2).record.checkValue, digestOf("page two"));
    // Compared with the page its site holds now, not with the one fetched ahead.
    EXPECT_EQ(sites.read(3).record.address, m_pages.url("new"));
    EXPECT_EQ(sites.read(3).record.checkValue, digestOf("a page put in during the pass"));
    EXPECT_EQ(sites.read(4).record.address, m_pages.url("five"));
    EXPECT_EQ(sites.read(4).record.checkValue, digestOf("page five"));
    EXPECT_EQ(sites.count(), 4);
    EXPECT_EQ(m_pages.hits(), 7); // the five fetched ahead, then "new" and "five" at their turn
}

// A server whose first page is held until the test lets it go; it counts the requests it saw.
class HeldServer {
public:
    explicit HeldServer(std::size_t pageSize) : m_page(pageSize, 'p') {
        m_http.server().new_task_queue = [] {
            return new httplib::ThreadPool(24);
        };
        m_http.server().Get(
            R"(/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
                ++m_seen;
                if (request.matches[1] == "1") {
                    const auto end = std::chrono::steady_clock::now() + 10s;
                    while (!m_released && std::chrono::steady_clock::now() < end) {
                        std::this_thread::sleep_for(2ms);
                    }
                }
                response.set_content(request.matches[1].str() + m_page, "text/plain");
            });
        m_http.start();
    }
    std::string url(int number) const { return m_http.url("/" + std::to_string(number)); }
    std::string page(int number) const { return std::to_string(number) + m_page; }
    int seen() const { return m_seen; }
    void release() { m_released = true; }

private:
    std::string m_page;
    std::atomic<int> m_seen = 0;
    std::atomic<bool> m_released = false;
    HttpServer m_http; // last: it stops before what its handlers use goes
};

struct WindowCase {
    const char* name;
    int parallel;
    FetchAhead::Window window;
    std::size_t pageSize;
    int mostSeen; // requests the server may see while the first page is held
};

class FetchAheadWindow : public ::testing::TestWithParam<WindowCase> {};

INSTANTIATE_TEST_SUITE_P(
    Bounds, FetchAheadWindow,
    ::testing::Values(
        // Ahead by sites: the current one and three more.
        WindowCase{"Sites", 16, FetchAhead::Window{4, 1 << 20}, 100, 4},
        // Ahead by bytes: 250,000 bytes reached after three pages of 100,000, one more in flight.
        WindowCase{"Bytes", 2, FetchAhead::Window{100, 250000}, 100000, 5},
        // One transfer at a time: nothing is fetched ahead.
        WindowCase{"OneByOne", 1, FetchAhead::windowFor(net::EngineSettings{1, 1, {}}), 100, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(FetchAheadWindow, SlowFirstPageHoldsTheRestWithinTheWindow) {
    const WindowCase& c = GetParam();
    HeldServer server(c.pageSize);
    TempFolder folder;
    std::vector<store::SiteRecord> records;
    for (int i = 1; i <= 20; ++i) {
        records.push_back({"Site", server.url(i), kAdded});
    }
    store::SiteListFile sites(folder.path());
    ASSERT_TRUE(sites.writeAll(records));

    net::FetchEngine engine(net::EngineSettings{c.parallel, 4, {}});
    int waits = 0;
    std::size_t mostHeld = 0;
    // Waits are counted, not timed: after 100 turns of 2 ms the other pages have long arrived.
    FetchAhead pages(
        sites, engine, c.window,
        [&] {
            mostHeld = std::max(mostHeld, engine.bytesHeld());
            if (++waits == 100) {
                EXPECT_LE(server.seen(), c.mostSeen);
                server.release();
            }
            return true;
        },
        2ms);
    pages.passStarted(20);
    for (int i = 1; i <= 20; ++i) {
        const net::FetchResult page = pages.take(i, server.url(i));
        EXPECT_TRUE(page.complete) << i;
        EXPECT_EQ(page.body, server.page(i)) << i;
    }
    EXPECT_GE(waits, 100);
    EXPECT_LE(mostHeld, c.window.bytes + static_cast<std::size_t>(c.parallel) * (c.pageSize + 2));
    EXPECT_EQ(server.seen(), 20);
    EXPECT_EQ(engine.pending(), 0u);
}

TEST_F(FetchAheadTest, OnceTheWaitIsGivenUpNoPageIsFetched) {
    HeldServer server(100);
    TempFolder folder;
    std::vector<store::SiteRecord> records;
    for (int i = 1; i <= 10; ++i) {
        records.push_back({"Site", server.url(i), kAdded});
    }
    store::SiteListFile sites(folder.path());
    ASSERT_TRUE(sites.writeAll(records));
    net::FetchEngine engine(net::EngineSettings{2, 2, {}});
    int waits = 0;
    FetchAhead pages(
        sites, engine, FetchAhead::Window{4, 1 << 20}, [&] { return ++waits < 10; }, 2ms);
    pages.passStarted(10);

    EXPECT_EQ(pages.take(1, server.url(1)).body, "");
    for (int i = 2; i <= 10; ++i) {
        const net::FetchResult page = pages.take(i, server.url(i));
        EXPECT_EQ(page.body, "") << i;
        EXPECT_FALSE(page.complete) << i;
    }
    server.release();
    EXPECT_EQ(waits, 10);
    // Nothing beyond the window of the first take was ever asked for, although ten sites were
    // taken: the held page and at most three behind it.
    EXPECT_LE(server.seen(), 4);
    EXPECT_EQ(engine.pending(), 0u);
}

TEST_F(FetchAheadTest, PageBeyondTheSizeLimitIsReportedAndLeftAlone) {
    const std::string piece(1 << 16, 'x');
    HttpServer http;
    // Announces 300 MiB; the fetch ends at the announcement, the server stops on its own anyway.
    http.server().Get("/huge", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            std::size_t{300} << 20, "text/plain",
            [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset >= (std::size_t{8} << 20)) {
                    return false;
                }
                sink.write(piece.data(), piece.size());
                return true;
            });
    });
    http.start();
    m_pages.setPage("small", "small page");
    TempFolder folder;
    const std::string huge = "Huge^" + http.url("/huge") + "!" + kAdded;
    test::writeSites(folder, {huge, "Small^" + m_pages.url("small") + "!" + kAdded});

    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::runHeadlessScan(folder.path(), out, err), 0);

    EXPECT_EQ(out.str(), m_pages.url("small") + "\n");
    EXPECT_EQ(err.str(),
              "korvane: page too large, cut off, not compared: " + http.url("/huge") + "\n");
    EXPECT_EQ(store::SiteListFile(folder.path()).read(1).record.checkValue, kAdded);
    EXPECT_EQ(logEntries(folder.read("log.txt")).size(), 1u);
}

} // namespace
} // namespace korvane::scan
