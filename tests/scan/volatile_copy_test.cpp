// The second copy of a page whose text changed ("Ignore parts that change on every visit"): fetched
// on the fetch engine beside the rest of the pass, within its per-host limit, after a wait that
// holds up no other site, the results still told in list order; and noise that changes from one
// pass to the next, the same in both copies, learned after three passes.

#include "filter/filter_file.h"
#include "scan/pass_builder.h"

#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::HttpServer;
using korvane::test::TempFolder;
using test::kAdded;

std::string storyPage(const std::string& story, int request) {
    return "<html><body><h1>" + story + "</h1><p><span class=\"live\">" + std::to_string(request) +
           " people are reading</span></p></body></html>";
}

class Watcher : public ScanObserver {
public:
    std::vector<std::string> changed;
    std::function<void(const std::string&)> onFetched;
    void siteChanged(const std::string& address, const net::FetchResult&) override {
        changed.push_back(address);
    }
    void pageFetched(const std::string& address, const net::FetchResult&) override {
        if (onFetched) {
            onFetched(address);
        }
    }
};

// Every page's answer takes a moment, so that requests overlap when more than one may run; the
// server notes the most it ever had in flight.
TEST(VolatileCopy, TheSecondCopyKeepsToThePerHostLimit) {
    std::setlocale(LC_TIME, "C");
    HttpServer server;
    std::mutex mutex;
    int inFlight = 0;
    int mostInFlight = 0;
    int requests = 0;
    std::string story = "first";
    server.server().Get("/p/(\\d+)", [&](const httplib::Request&, httplib::Response& response) {
        int request = 0;
        std::string text;
        {
            const std::lock_guard lock(mutex);
            mostInFlight = std::max(mostInFlight, ++inFlight);
            request = ++requests;
            text = story;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40)); // the server's own latency
        response.set_content(storyPage(text, request), "text/html");
        const std::lock_guard lock(mutex);
        --inFlight;
    });
    server.start();
    TempFolder folder;
    folder.write("kv.ini", "[COMPARE]\r\nVOLATILE=1\r\nVOLATILEWAIT=0\r\n"
                           "[FETCH]\r\nPARALLEL=8\r\nPERHOST=2\r\n");
    std::vector<std::string> records;
    for (int i = 1; i <= 8; ++i) {
        records.push_back("S" + std::to_string(i) + "^" + server.url("/p/" + std::to_string(i)) +
                          "!" + kAdded);
    }
    test::writeSites(folder, records);
    Watcher watcher;
    {
        PassBuilder first(folder.path(), watcher);
        EXPECT_EQ(first.run().changed, 8);
    }
    {
        const std::lock_guard lock(mutex);
        story = "second";
        requests = 0;
    }
    PassBuilder second(folder.path(), watcher);
    EXPECT_EQ(second.run().changed, 8); // the story changed beside the reader count
    const std::lock_guard lock(mutex);
    EXPECT_EQ(requests, 16); // each page and its second copy
    EXPECT_LE(mostInFlight, 2);
    EXPECT_GE(mostInFlight, 1);
}

// The wait is measured by a clock the test drives: it moves a second each time the pass takes a
// page, never by itself while pages are left, so the copy falls due only once the pass has gone
// on to later sites.
TEST(VolatileCopy, TheWaitHoldsUpNoOtherSiteAndResultsStayInListOrder) {
    std::setlocale(LC_TIME, "C");
    HttpServer server;
    std::mutex mutex;
    std::atomic<int> pagesTaken = 0;
    int noisyRequests = 0;
    int takenWhenCopyAsked = -1;
    std::string story = "first";
    server.server().Get("/noisy", [&](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard lock(mutex);
        if (++noisyRequests == 3) {
            takenWhenCopyAsked = pagesTaken;
        }
        response.set_content(storyPage(story, noisyRequests), "text/html");
    });
    server.server().Get("/plain/(\\w)", [&](const httplib::Request& request,
                                            httplib::Response& response) {
        const std::lock_guard lock(mutex);
        response.set_content("<p>" + request.matches[1].str() + " " + story + "</p>", "text/html");
    });
    server.start();
    TempFolder folder;
    folder.write("kv.ini", "[LOG]\r\nLOG=1\r\n[COMPARE]\r\nVOLATILE=1\r\nVOLATILEWAIT=3\r\n");
    std::vector<std::string> addresses = {server.url("/noisy")};
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        addresses.push_back(server.url(std::string("/plain/") + name));
    }
    std::vector<std::string> records;
    for (const std::string& address : addresses) {
        records.push_back("S^" + address + "!" + kAdded);
    }
    test::writeSites(folder, records);

    std::atomic<std::int64_t> seconds = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto run = [&] {
        PassBuilder::Hooks hooks;
        // Once every page is taken, only the copies are left to wait for: each look at the
        // clock moves it on.
        hooks.clock = [&seconds, &pagesTaken, start, sites = addresses.size()] {
            if (pagesTaken >= static_cast<int>(sites)) {
                ++seconds;
            }
            return start + std::chrono::seconds(seconds.load());
        };
        Watcher watcher;
        watcher.onFetched = [&](const std::string&) {
            ++pagesTaken;
            ++seconds;
        };
        PassBuilder built(folder.path(), watcher, std::move(hooks));
        built.run();
        return watcher.changed;
    };
    EXPECT_EQ(run(), addresses);
    {
        const std::lock_guard lock(mutex);
        story = "second";
    }
    pagesTaken = 0;
    EXPECT_EQ(run(), addresses);
    const std::lock_guard lock(mutex);
    EXPECT_EQ(noisyRequests, 3); // its page in each pass, and one copy
    // Due three sites after its own: those were taken before it was asked for.
    EXPECT_GE(takenWhenCopyAsked, 4);
    // The log follows the list too, the noisy site first.
    std::vector<std::string> logged;
    for (const auto& [name, address] : test::logEntries(folder.read("log.txt"))) {
        logged.push_back(address);
    }
    std::vector<std::string> twice = addresses;
    twice.insert(twice.end(), addresses.begin(), addresses.end());
    EXPECT_EQ(logged, twice);
    // The reader count was learned from the copy, the same in both passes' lists.
    EXPECT_EQ(filter::FilterFile(folder.path()).read(server.url("/noisy")).learned.size(), 1u);
}

// A clock line the same within a pass and different on every pass: the second copy cannot tell
// it, three passes in a row can. A real change beside it is still reported.
TEST(VolatileCopy, NoiseThatChangesOnEachPassIsLearnedAfterThreePasses) {
    std::setlocale(LC_TIME, "C");
    HttpServer server;
    std::mutex mutex;
    int pass = 0;
    std::string forecast = "Sunny";
    server.server().Get("/weather", [&](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard lock(mutex);
        response.set_content("<html><body><h1>Weather</h1><p>" + forecast +
                                 "</p><p><span class=\"clock\">Updated at 10:" +
                                 std::to_string(10 + pass) + "</span></p></body></html>",
                             "text/html");
    });
    server.start();
    const std::string site = server.url("/weather");
    TempFolder folder;
    folder.write("kv.ini", "[COMPARE]\r\nVOLATILE=1\r\nVOLATILEWAIT=0\r\n");
    test::writeSites(folder, {"W^" + site + "!" + kAdded});

    struct Step {
        const char* what;
        const char* forecast;
        bool reported;
        std::size_t learned;
    };
    const std::vector<Step> steps = {
        {"first seen", "Sunny", true, 0},
        {"the clock differs once", "Sunny", true, 0},
        {"twice", "Sunny", true, 0},
        {"a real change breaks the streak", "Rain", true, 0},
        {"once after it", "Rain", true, 0},
        {"twice after it", "Rain", true, 0},
        {"three passes in a row: learned", "Rain", false, 1},
        {"known", "Rain", false, 1},
        {"a real change beside the known clock", "Snow", true, 1},
        {"known again", "Snow", false, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        {
            const std::lock_guard lock(mutex);
            ++pass;
            forecast = step.forecast;
        }
        const test::ProcessRun run =
            test::runProcess(KORVANE_EXECUTABLE, {"--folder", folder.path().string(), "--scan"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find(site) != std::string::npos, step.reported) << run.out;
        const filter::PageFilter filter = filter::FilterFile(folder.path()).read(site);
        ASSERT_EQ(filter.learned.size(), step.learned);
        if (step.learned > 0) {
            EXPECT_NE(filter.learned.front().find("clock"), std::string::npos);
        }
    }
    const test::ProcessRun shown = test::runProcess(
        KORVANE_EXECUTABLE, {"--folder", folder.path().string(), "--filter", site});
    EXPECT_NE(shown.out.find("learned: "), std::string::npos) << shown.out << shown.err;
}

} // namespace
} // namespace korvane::scan
