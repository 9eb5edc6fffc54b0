// korvane --status, run as the real program against a loopback server, also while a scan waits on
// a slow site.
#include "http_server.h"
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::app {
namespace {

using korvane::test::TempFolder;
using scan::test::kAdded;
using scan::test::ProcessRun;

std::vector<std::vector<std::string>> tabLines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
             start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        fields.push_back(line.substr(start));
        lines.push_back(fields);
    }
    return lines;
}

class StatusCommand : public ::testing::Test {
protected:
    StatusCommand() {
        // An error page without a body.
        m_errors.server().Get("/gone", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
        });
        m_errors.start();
    }

    std::vector<std::string> inFolder(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"--folder", m_folder.path().string()});
        return arguments;
    }

    ProcessRun korvane(std::vector<std::string> arguments) {
        return scan::test::runProcess(KORVANE_EXE, inFolder(std::move(arguments)));
    }

    TempFolder m_folder;
    scan::test::PageServer m_pages;
    korvane::test::HttpServer m_errors;
};

const std::vector<std::string> kHeading{"Name", "Address", "Last fetched", "Last changed",
                                        "Outcome"};

TEST_F(StatusCommand, ListsEverySiteWithItsLatestOutcomeFailingFirstEvenWhileAScanWaits) {
    const std::string healthy = m_pages.url("a");
    const std::string refused = m_pages.deadAddress();
    const std::string slow = m_pages.heldUrl();
    const std::string gone = m_errors.url("/gone");
    scan::test::writeSites(
        m_folder, {"Healthy^" + healthy + "!" + kAdded, "Slow\tsite^" + slow + "!" + kAdded,
                   "Refused^" + refused + "!" + kAdded, "Gone^" + gone + "!" + kAdded});

    // Before any scan: every site, none fetched, nothing created in the folder.
    ProcessRun run = korvane({"--status"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::vector<std::string>> lines = tabLines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0], kHeading);
    EXPECT_EQ(lines[2], (std::vector<std::string>{"Slow site", slow, "", "", "not fetched yet"}));
    EXPECT_FALSE(m_folder.exists("history.sqlite"));

    // One pass one by one, so that it waits on the slow site with the first site's outcome
    // written; --status answers meanwhile.
    m_folder.write("kv.ini", "[FETCH]\r\nPARALLEL=1\r\n");
    scan::test::StartedProcess scanning(KORVANE_EXE, inFolder({"--scan"}));
    ASSERT_TRUE(m_pages.waitForHeld(std::chrono::seconds(20)));
    run = korvane({"--status"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tabLines(run.out).size(), 5u) << run.out;
    m_pages.releaseHeld();
    const ProcessRun scanned = scanning.finish();
    EXPECT_EQ(scanned.status, 0) << scanned.err;

    run = korvane({"--status"});
    ASSERT_EQ(run.status, 0) << run.err;
    lines = tabLines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    for (const auto& fields : lines) {
        ASSERT_EQ(fields.size(), kHeading.size()) << run.out;
    }
    // The failing sites first, each group in list order.
    EXPECT_EQ(lines[1][0], "Refused");
    EXPECT_EQ(lines[1][4], "could not connect");
    EXPECT_EQ(lines[2][0], "Gone");
    EXPECT_EQ(lines[2][4], "server error 404");
    EXPECT_EQ(lines[3][0], "Healthy");
    EXPECT_EQ(lines[3][4], "fetched");
    EXPECT_EQ(lines[4][0], "Slow site");
    EXPECT_EQ(lines[4][4], "fetched");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i][2].size(), std::string("2026-01-01 00:00:00").size()) << lines[i][2];
        // One page seen so far: no change yet.
        EXPECT_EQ(lines[i][3], "");
    }

    // The page changes: its last change is now known.
    m_pages.setPage("a", "page A, new");
    m_pages.releaseHeld();
    EXPECT_EQ(korvane({"--scan"}).status, 0);
    lines = tabLines(korvane({"--status"}).out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3][0], "Healthy");
    EXPECT_EQ(lines[3][3], lines[3][2]);
    EXPECT_EQ(lines[4][3], "");
}

TEST_F(StatusCommand, GoesAlone) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--status", "--scan"},
          {"--diff", "x", "--status"},
          {"--status", "--minimized"}}) {
        const ProcessRun run = korvane(arguments);
        EXPECT_EQ(run.status, 2) << arguments[0];
        EXPECT_EQ(run.out, "");
    }
}

// A run killed while it rewrote the list left its temporary file: the next start removes it, and
// only it.
TEST_F(StatusCommand, AStartRemovesTheTemporaryFileAKilledRewriteLeft) {
    scan::test::writeSites(m_folder, {"A^" + m_pages.url("a") + "!" + kAdded});
    m_folder.write("sites.ini.31337-0-5eed.tmp", "[URL]\r\nURLCount=1\r\nURL 1=A^");
    m_folder.write("sites.ini.tmp", "the user's own");
    const ProcessRun run = korvane({"--status"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(m_folder.exists("sites.ini.31337-0-5eed.tmp"));
    EXPECT_TRUE(m_folder.exists("sites.ini.tmp"));
}

} // namespace
} // namespace korvane::app
