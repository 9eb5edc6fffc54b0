// The real program while another program holds the page history locked, readers shut out too:
// the wait is bounded, said once with its reason, and the pass still stores and logs every change
// in the site list. The lock is held until each run has ended, so a run that waits for it without
// bound never ends (and the test fails at its time limit).
#include "history_lock.h"
#include "scan_fixture.h"

#include "store/site_list_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::app {
namespace {

using korvane::test::TempFolder;
using scan::test::kAdded;
using scan::test::ProcessRun;

constexpr int kSites = 6;

class LockedHistory : public ::testing::Test {
protected:
    void SetUp() override {
        // Text only: every changed page is compared with its kept version, a read per site.
        m_folder.write("kv.ini", "[COMPARE]\r\nTEXTONLY=1\r\n");
        std::vector<std::string> records;
        for (int i = 1; i <= kSites; ++i) {
            setPage(i, "first");
            records.push_back("Site " + std::to_string(i) + "^" + address(i) + "!" + kAdded);
        }
        scan::test::writeSites(m_folder, records);
        const ProcessRun first = korvane({"--scan"});
        ASSERT_EQ(first.status, 0) << first.err;
        m_log = m_folder.read("log.txt");
    }

    void setPage(int site, const std::string& text) {
        m_pages.setPage(std::to_string(site),
                        "<p>Site " + std::to_string(site) + ": " + text + "</p>");
    }
    std::string address(int site) const { return m_pages.url(std::to_string(site)); }

    ProcessRun korvane(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--folder", m_folder.path().string()});
        return scan::test::runProcess(KORVANE_EXE, arguments);
    }

    static int linesHolding(const std::string& text, const std::string& part) {
        int found = 0;
        for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos;
             at += part.size()) {
            ++found;
        }
        return found;
    }

    TempFolder m_folder;
    scan::test::PageServer m_pages;
    std::string m_log;
};

TEST_F(LockedHistory, TheScanWaitsABoundedTimeSaysWhyOnceAndStoresAndLogsItsChanges) {
    std::string expectedOut;
    for (int i = 1; i <= kSites; ++i) {
        setPage(i, "second");
        expectedOut += address(i) + "\n";
    }
    ProcessRun run;
    {
        const korvane::test::HistoryLock holder(m_folder.file("history.sqlite"));
        ASSERT_TRUE(holder.held());
        run = korvane({"--scan"});
    }
    EXPECT_EQ(run.status, 0) << run.err;
    // Without the kept versions to compare with, each changed page counts.
    EXPECT_EQ(run.out, expectedOut);
    EXPECT_EQ(linesHolding(run.err, "\n"), 1) << run.err;
    EXPECT_EQ(linesHolding(run.err, "another program holds the file locked"), 1) << run.err;
    const store::SiteListFile sites(m_folder.path());
    for (int i = 1; i <= kSites; ++i) {
        EXPECT_EQ(sites.read(i).record.checkValue.size(), 32u) << i;
        EXPECT_NE(sites.read(i).record.checkValue, kAdded);
    }
    const auto logged = scan::test::logEntries(m_folder.read("log.txt"));
    EXPECT_EQ(logged.size(), scan::test::logEntries(m_log).size() + kSites);

    // Once the other program lets go, the history is kept again.
    for (int i = 1; i <= kSites; ++i) {
        setPage(i, "third");
    }
    run = korvane({"--scan"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expectedOut);
}

TEST_F(LockedHistory, StatusAndDiffGiveUpWithTheReason) {
    const korvane::test::HistoryLock holder(m_folder.file("history.sqlite"));
    ASSERT_TRUE(holder.held());
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"--status"}, {"--diff", address(1)}}) {
        const ProcessRun run = korvane(command);
        EXPECT_EQ(run.status, 1) << command.front();
        EXPECT_EQ(linesHolding(run.err, "another program holds the file locked"), 1)
            << command.front() << ": " << run.err;
    }
}

} // namespace
} // namespace korvane::app
