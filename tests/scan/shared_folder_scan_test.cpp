// Two real `korvane --scan` at once on one folder (two cron entries, or cron beside the window's
// own pass): each change is logged once, by the process that stored it first.

#include "filter/filter_file.h"
#include "http_server.h"
#include "scan_fixture.h"
#include "store/site_list_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;
using test::kAdded;
using test::logEntries;

TEST(SharedFolderScanTest, TwoPassesAtOnceLogEachChangeOnce) {
    std::setlocale(LC_TIME, "C");
    constexpr int kSites = 1500;
    TempFolder folder;
    test::PageServer pages;
    std::vector<std::string> records;
    for (int i = 1; i <= kSites; ++i) {
        const std::string name = "p" + std::to_string(i);
        pages.setPage(name, "page number " + std::to_string(i));
        records.push_back("Site " + std::to_string(i) + "^" + pages.url(name) + "!" + kAdded);
    }
    test::writeSites(folder, records);

    const std::vector<std::string> arguments = {"--scan", "--folder", folder.path().string()};
    test::StartedProcess first(KORVANE_EXECUTABLE, arguments);
    test::StartedProcess second(KORVANE_EXECUTABLE, arguments);
    const test::ProcessRun one = first.finish();
    const test::ProcessRun two = second.finish();
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(two.status, 0) << two.err;

    std::map<std::string, int> logged;
    for (const auto& [name, address] : logEntries(folder.read("log.txt"))) {
        ++logged[address];
    }
    EXPECT_EQ(logged.size(), static_cast<std::size_t>(kSites));
    int twice = 0;
    for (const auto& [address, count] : logged) {
        twice += count > 1 ? 1 : 0;
    }
    EXPECT_EQ(twice, 0) << "changes logged more than once";
    const store::SiteListFile list(folder.path());
    for (int i = 1; i <= kSites; ++i) {
        EXPECT_EQ(list.read(i).record.checkValue.size(), 32u) << "site " << i;
    }
    // A third pass finds nothing new.
    const test::ProcessRun third = test::runProcess(KORVANE_EXECUTABLE, arguments);
    EXPECT_EQ(third.out, "");
}

// A filtered page whose bytes differ on every request ("Served N" outside the compared part): two
// processes that both find its compared text changed store different digests, and only the
// first may log. The requests of a round are answered together, so both judge before either
// stores.
TEST(SharedFolderScanTest, TwoPassesLogAFilteredChangeOnce) {
    std::setlocale(LC_TIME, "C");
    TempFolder folder;
    korvane::test::HttpServer server;
    std::mutex mutex;
    std::condition_variable arrived;
    int requests = 0;
    int roundSize = 1;
    int roundsFrom = 0; // the requests before the rounds of roundSize began
    std::string price = "Kettle 20";
    server.server().Get("/shop", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(mutex);
        const int n = ++requests;
        const int roundEnd = roundsFrom + (n - roundsFrom + roundSize - 1) / roundSize * roundSize;
        arrived.notify_all();
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return requests >= roundEnd; });
        response.set_content("<html><body><div id=\"main\"><p>" + price + "</p></div><p>Served " +
                                 std::to_string(n) + "</p></body></html>",
                             "text/html");
    });
    server.start();
    const std::string address = server.url("/shop");
    test::writeSites(folder, {"Shop^" + address + "!" + kAdded});
    ASSERT_TRUE(filter::FilterFile(folder.path()).setSelect(address, "div#main"));

    const std::vector<std::string> arguments = {"--scan", "--folder", folder.path().string()};
    const test::ProcessRun first = test::runProcess(KORVANE_EXECUTABLE, arguments);
    ASSERT_EQ(first.status, 0) << first.err;
    {
        const std::lock_guard lock(mutex);
        price = "Kettle 25";
        roundSize = 2;
        roundsFrom = requests;
    }
    test::StartedProcess one(KORVANE_EXECUTABLE, arguments);
    test::StartedProcess two(KORVANE_EXECUTABLE, arguments);
    const test::ProcessRun runOne = one.finish();
    const test::ProcessRun runTwo = two.finish();
    EXPECT_EQ(runOne.status, 0) << runOne.err;
    EXPECT_EQ(runTwo.status, 0) << runTwo.err;
    // Both saw the new price; the first pass logged the site's first digest.
    EXPECT_EQ(runOne.out, address + "\n");
    EXPECT_EQ(runTwo.out, address + "\n");
    EXPECT_EQ(logEntries(folder.read("log.txt")).size(), 2u) << folder.read("log.txt");

    // Nothing new afterwards, though the page's bytes differ again.
    {
        const std::lock_guard lock(mutex);
        roundSize = 1;
        roundsFrom = requests;
    }
    const test::ProcessRun after = test::runProcess(KORVANE_EXECUTABLE, arguments);
    EXPECT_EQ(after.out, "");
    EXPECT_EQ(logEntries(folder.read("log.txt")).size(), 2u);
}

} // namespace
} // namespace korvane::scan
