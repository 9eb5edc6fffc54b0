// The real `korvane --scan` on a folder whose disk is full: a change whose record cannot be
// stored is not logged, the pass says so and ends with status 1, and once there is room again the
// next pass reports those changes, once. A log line never stays in the log cut short.

#include "scan/change_log.h"
#include "scan_fixture.h"
#include "site_list_text.h"
#include "store/site_list_file.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;
using test::kAdded;
using test::logEntries;

constexpr int kSites = 20;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_TIME, "C");
        std::filesystem::create_directory(m_disk);
        m_mount = std::make_unique<test::TmpfsMount>(m_disk, "size=512k");
        if (!m_mount->mounted()) {
            GTEST_SKIP() << m_mount->why() << ": the full-disk behaviour is not tested";
        }
    }

    std::string read(const std::string& name) const {
        std::ifstream in(m_disk / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    test::ProcessRun scan() const {
        return test::runProcess(KORVANE_EXECUTABLE, {"--scan", "--folder", m_disk.string()});
    }

    TempFolder m_folder;
    std::filesystem::path m_disk = m_folder.path() / "disk";
    std::unique_ptr<test::TmpfsMount> m_mount;
};

TEST_F(FullDiskTest, ChangesThatCannotBeStoredAreNotLoggedAndComeAgainOnceThereIsRoom) {
    test::PageServer pages;
    std::vector<std::string> records;
    std::set<std::string> addresses;
    for (int i = 1; i <= kSites; ++i) {
        const std::string name = "s" + std::to_string(i);
        pages.setPage(name, "content of page " + std::to_string(i));
        records.push_back("page " + std::to_string(i) + "^" + pages.url(name) + "!" + kAdded);
        addresses.insert(pages.url(name));
    }
    std::string sites = korvane::test::sitesFile(records);
    // Kept by every rewrite: the list needs far more room to be rewritten than the log lines of
    // its changes need to be written.
    sites += "[NOTES]\r\n";
    for (int i = 0; i < 400; ++i) {
        sites += "note" + std::to_string(i) + "=" + std::string(300, 'n') + "\r\n";
    }
    {
        std::ofstream out(m_disk / "sites.ini", std::ios::binary);
        out << sites;
    }
    // The log already has a line: the first page of the file is taken, and new lines would fit in
    // it even on the full disk.
    const std::string earlier = "earlier^http://127.0.0.1:1/old!Sat, 05 Dec 2009 09:07:03 GMT\r\n";
    {
        std::ofstream out(m_disk / "log.txt", std::ios::binary);
        out << earlier;
    }
    m_mount->fill("filler");

    const test::ProcessRun full = scan();
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_NE(full.err.find("could not be saved"), std::string::npos) << full.err;
    // And why, in plain words.
    EXPECT_NE(full.err.find("The disk is full."), std::string::npos) << full.err;
    EXPECT_EQ(read("sites.ini"), sites);
    EXPECT_EQ(read("log.txt"), earlier) << "a change was logged that was not stored";
    // The history cannot be written either, and says so once.
    EXPECT_EQ(occurrences(full.err, "the page history is not kept"), 1u) << full.err;

    std::filesystem::remove(m_disk / "filler");
    const test::ProcessRun roomy = scan();
    EXPECT_EQ(roomy.status, 0) << roomy.err;
    EXPECT_EQ(roomy.err.find("could not be saved"), std::string::npos) << roomy.err;
    std::set<std::string> listed;
    for (std::size_t at = 0; at < roomy.out.size();) {
        const auto end = roomy.out.find('\n', at);
        listed.insert(roomy.out.substr(at, end - at));
        at = end == std::string::npos ? roomy.out.size() : end + 1;
    }
    EXPECT_EQ(listed, addresses);
    const auto entries = logEntries(read("log.txt"));
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kSites) + 1);
    std::set<std::string> logged;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        logged.insert(entries[i].second);
    }
    EXPECT_EQ(logged, addresses);
    const store::SiteListFile list(m_disk);
    for (int i = 1; i <= kSites; ++i) {
        EXPECT_EQ(list.read(i).record.checkValue.size(), 32u) << "site " << i;
    }

    const test::ProcessRun after = scan();
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, "");
    EXPECT_EQ(logEntries(read("log.txt")).size(), static_cast<std::size_t>(kSites) + 1);
}

TEST_F(FullDiskTest, ALogLineThatDoesNotFitLeavesNothingOfItself) {
    // The log ends 10 bytes short of a page: a line fits only partly before the disk is full.
    const std::string earlier = "earlier^http://127.0.0.1:1/" +
                                std::string(4096 - 10 - 27 - 32, 'p') +
                                "!Sat, 05 Dec 2009 09:07:03 GMT\r\n";
    ASSERT_EQ(earlier.size(), 4096u - 10);
    {
        std::ofstream out(m_disk / "log.txt", std::ios::binary);
        out << earlier;
    }
    m_mount->fill("filler");
    ChangeLog log(m_disk);
    EXPECT_FALSE(log.append("page 1", "http://127.0.0.1:1/page/1"));
    const std::string kept = read("log.txt");
    EXPECT_EQ(kept.size(), earlier.size()) << "left behind: " << kept.substr(earlier.size());
    EXPECT_TRUE(kept == earlier);

    std::filesystem::remove(m_disk / "filler");
    EXPECT_TRUE(log.append("page 2", "http://127.0.0.1:1/page/2"));
    const auto entries = logEntries(read("log.txt"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].first, "page 2");
    EXPECT_EQ(entries[1].second, "http://127.0.0.1:1/page/2");
}

} // namespace
} // namespace korvane::scan
