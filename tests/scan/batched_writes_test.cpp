// How often a pass over a large list rewrites it, and that a change's log line still never comes
// before its record is stored.
#include "scan/scan_pass.h"
#include "scan_fixture.h"
#include "store/site_list_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;
using test::kAdded;

class Quiet : public ScanObserver {};

struct FileIdentity {
    ino_t inode = 0;
    long long modified = 0;
    bool operator<(const FileIdentity& other) const {
        return std::pair(inode, modified) < std::pair(other.inode, other.modified);
    }
};

TEST(BatchedWrites, FirstPassOverALargeListRewritesItABoundedNumberOfTimes) {
    std::setlocale(LC_TIME, "C");
    TempFolder folder;
    test::PageServer pages;
    // 1,024 new sites with long names: a list of some 3.7 MB, written whole by each batch.
    constexpr int kSites = 1024;
    std::vector<std::string> records;
    for (int i = 1; i <= kSites; ++i) {
        records.push_back("Site " + std::to_string(i) + std::string(3500, 'n') + "^" +
                          pages.url("a") + "?" + std::to_string(i) + "!" + kAdded);
    }
    test::writeSites(folder, records);
    const std::filesystem::path list = folder.file("sites.ini");

    std::set<FileIdentity> versions; // each rewrite is a new file put in place
    int fetches = 0;
    int checks = 0;
    const FetchFunction fetch = [&](const std::string& address) {
        struct stat st {};
        if (::stat(list.c_str(), &st) == 0) {
            versions.insert({st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec});
        }
        if (++fetches % 64 == 0) {
            // Every change logged so far has its record stored.
            ++checks;
            const auto logged = test::logEntries(folder.read("log.txt"));
            const store::SiteListFile sites(folder.path());
            int stored = 0;
            for (int n = 1; n <= kSites; ++n) {
                stored += sites.read(n).record.checkValue != kAdded ? 1 : 0;
            }
            EXPECT_LE(logged.size(), static_cast<std::size_t>(stored)) << "at fetch " << fetches;
        }
        return net::readUrl(address);
    };

    store::SiteListFile sites(folder.path());
    ChangeLog log(folder.path());
    net::MD5Hash hasher;
    Quiet quiet;
    ScanPass::Settings settings;
    settings.flushDelay = std::chrono::milliseconds(0); // as soon as allowed
    ScanPass pass(
        sites, fetch, [&hasher]() -> net::MD5Hash& { return hasher; }, log, quiet, settings);
    const PassSummary summary = pass.run();

    EXPECT_EQ(summary.changed, kSites);
    EXPECT_EQ(checks, kSites / 64);
    // A batch holds a sixteenth of the list; the list is 3.7 MB, so the age of a batch does not
    // come into it within this pass. Without batches that grow, every change rewrote it.
    EXPECT_LE(versions.size(), 1U + 16U);
    EXPECT_EQ(test::logEntries(folder.read("log.txt")).size(), static_cast<std::size_t>(kSites));
    const store::SiteListFile after(folder.path());
    for (int n = 1; n <= kSites; ++n) {
        ASSERT_NE(after.read(n).record.checkValue, kAdded) << n;
    }
}

} // namespace
} // namespace korvane::scan
