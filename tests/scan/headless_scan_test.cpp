/*
 * Tests the headless scan entry point against a local page server and temporary folders. Each test
 * writes a site list, runs cli::runHeadlessScan with string streams for output and errors, then
 * checks what was printed, the check values stored in sites.ini and the log entries. One test also
 * runs a ScanPass directly with a quiet observer in a second folder, so the files from both routes
 * can be compared.
 */
#include "cli/headless_scan.h"
#include "scan/scan_pass.h"

#include "scan_fixture.h"
#include "store/settings_file.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;
using test::kAdded;
using test::kDigestB;
using test::logEntries;

class HeadlessScanTest : public ::testing::Test {
protected:
    // Time formatting follows the C locale, so the dates written into log lines do not depend on
    // the machine's locale.
    void SetUp() override { std::setlocale(LC_TIME, "C"); }

    // Alpha new, Beta unchanged, an unreachable site, a broken record, a cut-off transfer, Gamma
    // new.
    std::vector<std::string> mixedList() const {
        // Covers one site per outcome. "broken" is record 4, which is why the error line names
        // site 4. Beta already holds kDigestB, so it counts as unchanged and prints nothing.
        return {"Alpha^" + m_pages.url("a") + "!" + kAdded,
                "Beta^" + m_pages.url("b") + "!" + kDigestB,
                "Gone^" + m_pages.deadAddress() + "!" + kAdded,
                "broken",
                "Cut^" + m_pages.cutUrl() + "!" + kAdded,
                "Gamma^" + m_pages.url("c") + "!" + kAdded};
    }

    // Clears both streams first, so a test that runs twice checks only the second run's text.
    int runIn(const TempFolder& folder) {
        m_out.str({});
        m_err.str({});
        return cli::runHeadlessScan(folder.path(), m_out, m_err);
    }

    test::PageServer m_pages;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

TEST_F(HeadlessScanTest, PrintsChangesToOutAndProblemsToErr) {
    TempFolder folder;
    test::writeSites(folder, mixedList());

    EXPECT_EQ(runIn(folder), 0);

    // Only the new sites are printed, in list order. The unreachable, broken and cut-off sites go
    // to the error stream instead.
    EXPECT_EQ(m_out.str(), m_pages.url("a") + "\n" + m_pages.url("c") + "\n");
    EXPECT_EQ(m_err.str(), "korvane: could not fetch " + m_pages.deadAddress() +
                               "\n"
                               "korvane: site 4 in the site list is missing or broken\n"
                               "korvane: transfer cut off, not compared: " +
                               m_pages.cutUrl() + "\n");
    // No kv.ini: logging is on.
    EXPECT_EQ(logEntries(folder.read("log.txt")),
              (std::vector<std::pair<std::string, std::string>>{{"Alpha", m_pages.url("a")},
                                                                {"Gamma", m_pages.url("c")}}));

    // The second run finds nothing new.
    EXPECT_EQ(runIn(folder), 0);
    // The first run stored the new digests, so the same pages now match and nothing is printed.
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(logEntries(folder.read("log.txt")).size(), 2u);
}

TEST_F(HeadlessScanTest, WritesWhatTheWindowsPassWrites) {
    TempFolder headless;
    TempFolder window;
    test::writeSites(headless, mixedList());
    test::writeSites(window, mixedList());

    ASSERT_EQ(runIn(headless), 0);
    {
        // The pass as the main window runs it, with its own observer.
        store::SiteListFile sites(window.path());
        ChangeLog log(window.path());
        net::MD5Hash md5;
        // Hands out a reference to the md5 owned by this block. The lambda captures it by
        // reference, so pass.run() must finish inside the block.
        const HasherSource hasher = [&md5]() -> net::MD5Hash& {
            return md5;
        };
        ScanObserver quiet;
        ScanPass pass(
            sites, [](const std::string& address) { return net::readUrl(address); }, hasher, log,
            quiet, ScanPass::Settings{});
        pass.run();
    }

    // Identical files show that both routes store the same check values and log the same changes.
    EXPECT_EQ(headless.read("sites.ini"), window.read("sites.ini"));
    EXPECT_EQ(logEntries(headless.read("log.txt")), logEntries(window.read("log.txt")));
    // Both stored the new digests.
    EXPECT_NE(headless.read("sites.ini").find(test::kDigestA), std::string::npos);
}

TEST_F(HeadlessScanTest, FollowsTheLoggingChoiceInKvIni) {
    for (const bool logging : {false, true}) {
        SCOPED_TRACE(logging ? "logging on" : "logging off");
        TempFolder folder;
        ASSERT_TRUE(store::SettingsFile(folder.path()).write(logging, "10 Mins"));
        test::writeSites(folder, {"Alpha^" + m_pages.url("a") + "!" + kAdded});

        EXPECT_EQ(runIn(folder), 0);

        EXPECT_EQ(m_out.str(), m_pages.url("a") + "\n");
        // With logging off, no log file is created at all, yet the new digest is still stored.
        EXPECT_EQ(folder.exists("log.txt"), logging);
        EXPECT_EQ(store::SiteListFile(folder.path()).read(1).record.checkValue, test::kDigestA);
    }
}

TEST_F(HeadlessScanTest, ReportsEachLogLineThatCannotBeWrittenAndFails) {
    TempFolder folder;
    // A directory named log.txt makes every append fail while the site list can still be written.
    std::filesystem::create_directory(folder.file("log.txt"));
    test::writeSites(folder, {"Alpha^" + m_pages.url("a") + "!" + kAdded,
                              "Gamma^" + m_pages.url("c") + "!" + kAdded});

    // Stored but not logged is not a pass that did its work.
    EXPECT_EQ(runIn(folder), 1);

    EXPECT_EQ(m_out.str(), m_pages.url("a") + "\n" + m_pages.url("c") + "\n");
    const std::string err = m_err.str();
    // rfind at position 0 tests for a prefix: one error line for each of the two changes.
    EXPECT_EQ(err.rfind("Error writing to log file!\nError writing to log file!\n", 0), 0u) << err;
    EXPECT_NE(err.find("2 changes were stored but not logged (Is a directory)"), std::string::npos)
        << err;
    // Gamma is record 2; its digest is stored even though its log line failed.
    EXPECT_EQ(store::SiteListFile(folder.path()).read(2).record.checkValue, test::kDigestC);
}

TEST_F(HeadlessScanTest, EmptyFolderIsAQuietPass) {
    TempFolder folder;
    EXPECT_EQ(runIn(folder), 0);
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(m_err.str(), "");
    // Without a site list, nothing is fetched and no file is created.
    EXPECT_EQ(m_pages.hits(), 0);
    EXPECT_FALSE(folder.exists("sites.ini"));
    EXPECT_FALSE(folder.exists("log.txt"));
}

} // namespace
} // namespace korvane::scan
