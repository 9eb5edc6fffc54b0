// `korvane --scan` with page filters that a hand edit broke: standard error names each such site
// and what is wrong, once per run, while standard output and the exit status stay exactly those of
// a folder without filters (scripts read them).

#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;
using test::kAdded;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class BrokenFilterScan : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_TIME, "C");
        m_pages.setPage("d", "page D");
        // The first site twice: its filter is still named once.
        const std::vector<std::string> sites{
            "A^" + m_pages.url("a") + "!" + kAdded, "A again^" + m_pages.url("a") + "!" + kAdded,
            "B^" + m_pages.url("b") + "!" + kAdded, "C^" + m_pages.url("c") + "!" + kAdded,
            "D^" + m_pages.url("d") + "!" + kAdded,
        };
        test::writeSites(m_plain, sites);
        test::writeSites(m_broken, sites);
        m_broken.write("filters.ini", "[" + m_pages.url("a") + "]\r\nSELECT=div:hover\r\n" + "[" +
                                          m_pages.url("b") + "]\r\nIGNORE1=(unclosed\r\n" + "[" +
                                          m_pages.url("c") + "]\r\nIGNORE1=^ok$\r\n" +
                                          "PLACE1=p:hover\r\n" + "[" + m_pages.url("d") +
                                          "]\r\nIGNORE1=^nothing here$\r\n");
    }

    test::ProcessRun korvane(const TempFolder& folder, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--folder", folder.path().string()});
        return test::runProcess(KORVANE_EXECUTABLE, arguments);
    }

    // Each broken filter named on a line of its own, exactly once; the usable one never; every
    // other line as the run without filters wrote it.
    void expectNamedOnce(const std::string& err, const std::string& plainErr) {
        struct Case {
            std::string address;
            std::string part; // empty: a usable filter, not named
        };
        const std::vector<Case> cases{{m_pages.url("a"), "(selector: "},
                                      {m_pages.url("b"), "(rule 1: "},
                                      {m_pages.url("c"), "(learned place 1: "},
                                      {m_pages.url("d"), ""}};
        std::vector<std::string> lines = linesOf(err);
        for (const Case& c : cases) {
            std::vector<std::string> naming;
            for (const std::string& line : lines) {
                if (line.find(c.address + " ") != std::string::npos) {
                    naming.push_back(line);
                }
            }
            if (c.part.empty()) {
                EXPECT_TRUE(naming.empty()) << err;
                continue;
            }
            ASSERT_EQ(naming.size(), 1u) << c.address << "\n" << err;
            const std::string& line = naming.front();
            EXPECT_EQ(
                line.rfind("korvane: the filter of " + c.address + " cannot be used " + c.part, 0),
                0u)
                << line;
            EXPECT_NE(line.find("); the whole page is compared until it is mended"),
                      std::string::npos)
                << line;
        }
        std::erase_if(lines, [](const std::string& line) {
            return line.find(" cannot be used (") != std::string::npos;
        });
        EXPECT_EQ(lines, linesOf(plainErr)) << err;
    }

    test::PageServer m_pages;
    TempFolder m_plain;
    TempFolder m_broken;
};

TEST_F(BrokenFilterScan, StandardErrorNamesEachBrokenFilterOnceAndNothingElseChanges) {
    // New sites: all reported, whatever their filters.
    const test::ProcessRun plain = korvane(m_plain, {"--scan"});
    const test::ProcessRun broken = korvane(m_broken, {"--scan"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(broken.status, plain.status);
    EXPECT_EQ(broken.out, plain.out);
    EXPECT_NE(broken.out.find(m_pages.url("c") + "\n"), std::string::npos) << broken.out;
    expectNamedOnce(broken.err, plain.err);

    // Every page changed: the whole page is compared for the broken ones, so they are reported as
    // without a filter; the diff, which looks at the filter again, does not name it again.
    for (const char* name : {"a", "b", "c", "d"}) {
        m_pages.setPage(name, std::string("page ") + name + ", new");
    }
    const test::ProcessRun plainAgain = korvane(m_plain, {"--scan", "--diff"});
    const test::ProcessRun brokenAgain = korvane(m_broken, {"--scan", "--diff"});
    ASSERT_EQ(plainAgain.status, 0) << plainAgain.err;
    // The site listed twice: its second entry finds the page the first one just kept.
    EXPECT_NE(plainAgain.err.find("only the markup changed"), std::string::npos) << plainAgain.err;
    EXPECT_EQ(brokenAgain.status, plainAgain.status);
    EXPECT_EQ(brokenAgain.out, plainAgain.out);
    EXPECT_NE(brokenAgain.out.find("+page c, new\n"), std::string::npos) << brokenAgain.out;
    expectNamedOnce(brokenAgain.err, plainAgain.err);
}

// Every other way of looking at a site names its broken filter as --scan does: --diff, --status
// (the site's outcome says so) and a --filter change that leaves the filter broken elsewhere.
TEST_F(BrokenFilterScan, DiffStatusAndFilterChangesNameABrokenFilter) {
    ASSERT_EQ(korvane(m_broken, {"--scan"}).status, 0);
    m_pages.setPage("b", "page b, new");
    ASSERT_EQ(korvane(m_broken, {"--scan"}).status, 0);
    const std::string named = "korvane: the filter of " + m_pages.url("b") + " cannot be used (";

    const test::ProcessRun diff = korvane(m_broken, {"--diff", m_pages.url("b")});
    EXPECT_EQ(diff.status, 0) << diff.err;
    EXPECT_NE(diff.err.find(named), std::string::npos) << diff.err;
    EXPECT_NE(diff.out.find("+page b, new"), std::string::npos) << diff.out;

    const test::ProcessRun status = korvane(m_broken, {"--status"});
    EXPECT_EQ(status.status, 0) << status.err;
    for (const std::string& line : linesOf(status.out)) {
        const bool broken = line.find(m_pages.url("a") + "\t") != std::string::npos ||
                            line.find(m_pages.url("b") + "\t") != std::string::npos ||
                            line.find(m_pages.url("c") + "\t") != std::string::npos;
        EXPECT_EQ(line.find("its filter cannot be used (") != std::string::npos, broken) << line;
    }

    const test::ProcessRun added =
        korvane(m_broken, {"--filter", m_pages.url("b"), "--ignore", "^x$"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_NE(added.err.find(named), std::string::npos) << added.err;
    EXPECT_EQ(korvane(m_broken, {"--filter", m_pages.url("d"), "--ignore", "^y$"}).err, "");
}

} // namespace
} // namespace korvane::scan
