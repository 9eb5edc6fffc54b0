// Two real `korvane --scan` at once on one folder (two cron entries, or cron beside the window's
// own pass): each change is logged once, by the process that stored it first.

#include "scan_fixture.h"
#include "store/site_list_file.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>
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

} // namespace
} // namespace korvane::scan
