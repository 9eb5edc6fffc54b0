// korvane --scan --diff and korvane --diff ADDRESS, run as the real program against a loopback
// server.
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::app {
namespace {

using korvane::test::TempFolder;
using scan::test::kAdded;
using scan::test::ProcessRun;

// Runs the built program (KORVANE_EXE) as a separate process, so the sites, log and history a run
// leaves in m_folder are what the next run reads.
class DiffCommand : public ::testing::Test {
protected:
    ProcessRun korvane(std::vector<std::string> arguments) {
        // --folder goes first; the command-line tests show that option order does not matter.
        arguments.insert(arguments.begin(), {"--folder", m_folder.path().string()});
        return scan::test::runProcess(KORVANE_EXE, arguments);
    }

    std::string html(const std::vector<std::string>& paragraphs, int stamp) {
        // The script's stamp changes the markup without the text. Each paragraph ends in a
        // newline; for example, html({"a"}, 1) ends with "<p>a</p>\n</body></html>".
        std::string page = "<!DOCTYPE html><html><head><script>var t = " + std::to_string(stamp) +
                           ";</script></head><body>";
        for (const std::string& p : paragraphs) {
            page += "<p>" + p + "</p>\n";
        }
        return page + "</body></html>";
    }

    TempFolder m_folder;
    scan::test::PageServer m_pages;
};

TEST_F(DiffCommand, ScanDiffPrintsEachChangedAddressWithItsDiffAndDiffShowsTheLatestChange) {
    const std::string news = m_pages.url("news");
    const std::string a = m_pages.url("a");
    // Two sites, each written in the "Name^address!" form with kAdded.
    scan::test::writeSites(m_folder, {"News^" + news + "!" + kAdded, "A^" + a + "!" + kAdded});
    const std::vector<std::string> text{"one", "two",   "three", "four", "five",
                                        "six", "seven", "eight", "nine", "ten"};
    m_pages.setPage("news", html(text, 1));

    // First pass: both new, nothing earlier to compare with.
    ProcessRun run = korvane({"--scan", "--diff"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, news + "\n" + a + "\n");
    EXPECT_NE(run.err.find("no earlier version kept to compare with: " + news), std::string::npos)
        << run.err;
    run = korvane({"--diff", news});
    // No change is kept yet, so --diff fails with status 1 and prints nothing.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");

    // The page's text changes in two places far apart; a's page does not change.
    std::vector<std::string> changed = text;
    changed[1] = "TWO";
    changed[9] = "ten & more";
    m_pages.setPage("news", html(changed, 2));
    const std::string diff = "@@ -1,5 +1,5 @@\n one\n-two\n+TWO\n three\n four\n five\n"
                             "@@ -7,4 +7,4 @@\n seven\n eight\n nine\n-ten\n+ten & more\n";
    run = korvane({"--scan", "--diff"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Only news changed, so a is not printed; its diff follows its address.
    EXPECT_EQ(run.out, news + "\n" + diff);

    // The latest change kept, for the address as the scan compares it.
    run = korvane({"--diff", "  " + news + " "});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, diff);
    // Another unchanged pass keeps that change the latest.
    EXPECT_EQ(korvane({"--scan"}).out, "");
    EXPECT_EQ(korvane({"--diff", news}).out, diff);

    // An address that was never scanned has no change kept: status 1, empty output, reason on
    // stderr.
    run = korvane({"--diff", m_pages.url("unknown")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no change kept"), std::string::npos) << run.err;
}

TEST_F(DiffCommand, TextOnlyScanLeavesOutAPageWhoseScriptAloneChanged) {
    const std::string news = m_pages.url("news");
    scan::test::writeSites(m_folder, {"News^" + news + "!" + kAdded});
    // LOG=1 turns on log.txt; TEXTONLY=1 compares the page text alone.
    m_folder.write("kv.ini", "[LOG]\r\nLOG=1\r\n[COMPARE]\r\nTEXTONLY=1\r\n");
    m_pages.setPage("news", html({"same text"}, 1));
    EXPECT_EQ(korvane({"--scan"}).out, news + "\n");
    const std::string log = m_folder.read("log.txt");
    const std::string sites = m_folder.read("sites.ini");

    // Only the script's stamp differs, so the page is neither printed nor logged.
    m_pages.setPage("news", html({"same text"}, 2));
    ProcessRun run = korvane({"--scan", "--diff"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(m_folder.read("log.txt"), log);
    // The new check value is stored all the same.
    EXPECT_NE(m_folder.read("sites.ini"), sites);
    EXPECT_EQ(korvane({"--scan"}).out, "");
    // --diff succeeds with empty output and gives its reason on stderr.
    run = korvane({"--diff", news});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("only the markup changed"), std::string::npos) << run.err;
}

TEST_F(DiffCommand, NoHistoryYetIsNoChangeKept) {
    // With no history yet, --diff fails with status 1 and leaves no history.sqlite behind.
    const ProcessRun run = korvane({"--diff", m_pages.url("a")});
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(m_folder.exists("history.sqlite"));
}

} // namespace
} // namespace korvane::app
