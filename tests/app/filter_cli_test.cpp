// korvane --filter, run as the real program: printing, setting and clearing a site's filter, the
// refusals that write nothing, and the filter at work in --scan against a loopback server whose
// page has a line that changes on every request.
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::app {
namespace {

using korvane::test::TempFolder;
using scan::test::kAdded;
using scan::test::ProcessRun;

class FilterCommand : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.server().Get("/shop", [this](const httplib::Request&, httplib::Response& reply) {
            const std::lock_guard lock(m_mutex);
            reply.set_content("<html><body><div id=\"price\"><p>" + m_price +
                                  "</p></div><p>Visitors today: " + std::to_string(++m_requests) +
                                  "</p></body></html>",
                              "text/html");
        });
        m_server.start();
        m_shop = m_server.url("/shop");
        scan::test::writeSites(m_folder, {"Shop^" + m_shop + "!" + kAdded});
    }

    ProcessRun korvane(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--folder", m_folder.path().string()});
        return scan::test::runProcess(KORVANE_EXE, arguments);
    }
    void setPrice(const std::string& price) {
        const std::lock_guard lock(m_mutex);
        m_price = price;
    }
    bool filtersExist() const { return std::filesystem::exists(m_folder.file("filters.ini")); }

    TempFolder m_folder;
    korvane::test::HttpServer m_server;
    std::mutex m_mutex;
    std::string m_price = "Price: 10";
    int m_requests = 0;
    std::string m_shop;
};

TEST_F(FilterCommand, SetsPrintsAndClearsASitesFilter) {
    // A site without a filter prints nothing.
    ProcessRun run = korvane({"--filter", m_shop});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");

    // The address is found as the setup dialog finds it: blanks and letter case aside. Both
    // kinds of change in one call, a rule that begins with "-" taken as a value.
    std::string shouted = m_shop;
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
    run = korvane({"--filter", " " + shouted + " ", "--select", "#price, p", "--ignore",
                   "^Visitors today: \\d+$", "--ignore", "-ad-"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(korvane({"--filter", m_shop}).out,
              "select: #price, p\nignore: ^Visitors today: \\d+$\nignore: -ad-\n");

    // Rules are added, the selector replaced; an empty selector clears it.
    EXPECT_EQ(korvane({"--filter", m_shop, "--select", "#price"}).status, 0);
    EXPECT_EQ(korvane({"--filter", m_shop, "--ignore", "^Sale"}).status, 0);
    EXPECT_EQ(korvane({"--filter", m_shop}).out,
              "select: #price\nignore: ^Visitors today: \\d+$\nignore: -ad-\nignore: ^Sale\n");
    EXPECT_EQ(korvane({"--filter", m_shop, "--select", ""}).status, 0);
    EXPECT_EQ(korvane({"--filter", m_shop}).out,
              "ignore: ^Visitors today: \\d+$\nignore: -ad-\nignore: ^Sale\n");

    // --clear removes the learned places as well.
    m_folder.write("filters.ini", m_folder.read("filters.ini") + "NOISE1=p.visitors\r\n");
    EXPECT_EQ(korvane({"--filter", m_shop}).out,
              "ignore: ^Visitors today: \\d+$\nignore: -ad-\nignore: ^Sale\n"
              "learned: p.visitors\n");
    run = korvane({"--filter", m_shop, "--clear"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(korvane({"--filter", m_shop}).out, "");
    EXPECT_EQ(m_folder.read("filters.ini").find("visitors"), std::string::npos);
}

// A selector broken by a hand edit is printed as it stands, and stderr says why it is not used.
TEST_F(FilterCommand, ABrokenFilterIsPrintedAndNamed) {
    ASSERT_EQ(korvane({"--filter", m_shop, "--select", "#price"}).status, 0);
    std::string text = m_folder.read("filters.ini");
    text.replace(text.find("#price"), 6, "div a:hover");
    m_folder.write("filters.ini", text);

    const ProcessRun run = korvane({"--filter", m_shop});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "select: div a:hover\n");
    EXPECT_NE(run.err.find("selector: unsupported pseudo-class :hover at position 5"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the whole page is compared"), std::string::npos) << run.err;
}

// A site's filter written in two sections by a hand edit: both are used, the repeat is named,
// and the next write merges them without losing a rule.
TEST_F(FilterCommand, RepeatedSectionsAreNamedAndMergedByTheNextWrite) {
    m_folder.write("filters.ini",
                   "[" + m_shop + "]\r\nIGNORE1=^one$\r\n[" + m_shop + " ]\r\nIGNORE1=^two$\r\n");
    ProcessRun run = korvane({"--filter", m_shop});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ignore: ^one$\nignore: ^two$\n");
    EXPECT_NE(run.err.find("warning: filters.ini holds 2 sections for this address"),
              std::string::npos)
        << run.err;

    run = korvane({"--filter", m_shop, "--ignore", "^three$"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(m_folder.read("filters.ini"),
              "[" + m_shop + "]\r\nIGNORE1=^one$\r\nIGNORE2=^two$\r\nIGNORE3=^three$\r\n");
    run = korvane({"--filter", m_shop});
    EXPECT_EQ(run.err, "");
}

// An address not in the list, an invalid selector, an invalid rule: status 2, the problem named
// with its position, and nothing written, not even the valid part of the same call.
TEST_F(FilterCommand, RefusesWithoutWritingAnything) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> said; // what the message must name
    };
    const std::vector<Case> cases{
        {{"--filter", m_shop + "/other", "--select", "#price"}, {"not in the list", "/other"}},
        {{"--filter", "http://127.0.0.1:1/", "--ignore", "x"}, {"not in the list"}},
        {{"--filter", m_shop, "--select", "div:hover"}, {"selector", "hover", "position 3"}},
        {{"--filter", m_shop, "--select", "div >"}, {"selector", "position"}},
        {{"--filter", m_shop, "--select", "#price", "--ignore", "ok", "--ignore", "(unclosed"},
         {"regular expression", "(unclosed", "position 0"}},
        {{"--filter", m_shop, "--ignore", "a[b"}, {"regular expression", "position 1"}},
        {{"--filter", m_shop, "--strip", "(x"}, {"regular expression", "position 0"}},
        {{"--filter", m_shop, "--ignore", "one\ntwo"}, {"line break"}},
        {{"--filter", m_shop, "--strip", std::string(5000, 'x')}, {"longer than filters.ini"}},
        {{"--filter", m_shop, "--select", "p.\xff"}, {"not UTF-8"}},
        {{"--filter", m_shop, "--ignore", "caf\xe9"}, {"not UTF-8"}},
        {{"--filter", m_shop, "--ignore", ""}, {"empty rule"}},
        {{"--filter", m_shop, "--remove", "^not there$"}, {"no rule or learned place"}},
    };
    for (const bool withFile : {false, true}) {
        if (withFile) {
            ASSERT_EQ(korvane({"--filter", m_shop, "--ignore", "^kept$"}).status, 0);
        }
        const std::string before = m_folder.read("filters.ini");
        for (const Case& c : cases) {
            const ProcessRun run = korvane(c.arguments);
            EXPECT_EQ(run.status, 2) << c.arguments.back();
            EXPECT_EQ(run.out, "");
            for (const std::string& part : c.said) {
                EXPECT_NE(run.err.find(part), std::string::npos)
                    << c.arguments.back() << ": " << run.err;
            }
            EXPECT_EQ(filtersExist(), withFile) << c.arguments.back();
            EXPECT_EQ(m_folder.read("filters.ini"), before) << c.arguments.back();
        }
    }
    EXPECT_EQ(korvane({"--filter", m_shop}).out, "ignore: ^kept$\n");
}

TEST_F(FilterCommand, MisusedOptionsAreRefused) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--select", "#price"},
             {"--ignore", "x"},
             {"--clear"},
             {"--filter"},
             {"--filter", m_shop, "--select"},
             {"--filter", m_shop, "--clear", "--ignore", "x"},
             {"--filter", m_shop, "--scan"},
             {"--filter", m_shop, "--filter", m_shop},
             {"--filter", m_shop, "--order", "sideways"},
             {"--filter", m_shop, "--order", "any", "--order", "page"},
             {"--filter", m_shop, "--strip"},
             {"--strip", "x"},
             {"--filter", m_shop, "--clear", "--remove", "x"},
         }) {
        const ProcessRun run = korvane(arguments);
        EXPECT_EQ(run.status, 2) << arguments.front() << " " << arguments.back();
        EXPECT_NE(run.err.find("see korvane --help"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(filtersExist());
}

// Strip and order rules, rules with blanks at their ends, and --remove, as printed back; --clear
// takes the section of a site the list no longer holds.
TEST_F(FilterCommand, StripOrderAndRemoveArePrintedBackAsWritten) {
    ProcessRun run = korvane({"--filter", m_shop, "--strip", " \\d+ people are looking", "--strip",
                              "Sold out ", "--order", "any", "--ignore", "^Ad$"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(korvane({"--filter", m_shop}).out, "ignore: ^Ad$\n"
                                                 "strip:  \\d+ people are looking\n"
                                                 "strip: Sold out \n"
                                                 "order: any\n");
    run = korvane(
        {"--filter", m_shop, "--remove", "Sold out ", "--remove", "^Ad$", "--order", "page"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(korvane({"--filter", m_shop}).out, "strip:  \\d+ people are looking\n");

    // The site leaves the list; its filter can still be cleared, and then it is gone.
    scan::test::writeSites(m_folder, {});
    EXPECT_EQ(korvane({"--filter", m_shop}).status, 2);
    run = korvane({"--filter", m_shop, "--clear"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(m_folder.read("filters.ini").find("people"), std::string::npos);
    EXPECT_EQ(korvane({"--filter", m_shop, "--clear"}).status, 2) << "nothing left to clear";
}

// A selector that finds nothing in the latest kept page is taken, with a warning.
TEST_F(FilterCommand, ASelectorThatMatchesNothingKeptIsTakenWithAWarning) {
    ASSERT_EQ(korvane({"--scan"}).status, 0);
    ProcessRun run = korvane({"--filter", m_shop, "--select", "#nowhere"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: the selector \"#nowhere\" matches nothing"), std::string::npos)
        << run.err;
    EXPECT_EQ(korvane({"--filter", m_shop}).out, "select: #nowhere\n");
    run = korvane({"--filter", m_shop, "--select", "#price"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

// The filter at work: the visitor counter alone is no change; the price is.
TEST_F(FilterCommand, AFilteredSiteIsReportedOnlyForAChangeOfItsComparedText) {
    ASSERT_EQ(korvane({"--filter", m_shop, "--ignore", "^Visitors today: \\d+$"}).status, 0);
    ProcessRun run = korvane({"--scan"});
    EXPECT_EQ(run.out, m_shop + "\n") << run.err; // nothing kept yet
    run = korvane({"--scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    setPrice("Price: 12");
    run = korvane({"--scan", "--diff"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(m_shop + "\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("-Price: 10\n+Price: 12\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Visitors"), std::string::npos) << run.out;
    run = korvane({"--diff", m_shop});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "@@ -1 +1 @@\n-Price: 10\n+Price: 12\n");

    // Without the filter, the counter counts again.
    ASSERT_EQ(korvane({"--filter", m_shop, "--clear"}).status, 0);
    EXPECT_EQ(korvane({"--scan"}).out, m_shop + "\n");
}

// Two rules accepted one by one that do not fit in one automaton together still filter the page;
// a rule that does not fit even alone is refused with the reason.
TEST_F(FilterCommand, RulesTooLargeToCompileTogetherStillFilter) {
    ASSERT_EQ(korvane({"--filter", m_shop, "--ignore", "\\pL{700}|Visitors today"}).status, 0);
    ASSERT_EQ(korvane({"--filter", m_shop, "--ignore", "\\pL{701}|Sold out"}).status, 0);
    ProcessRun run = korvane({"--scan"});
    EXPECT_EQ(run.out, m_shop + "\n") << run.err;
    run = korvane({"--scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "") << "the visitor counter alone changed";
    EXPECT_EQ(run.err, "");
    setPrice("Price: 12");
    EXPECT_EQ(korvane({"--scan"}).out, m_shop + "\n");

    const std::string filters = m_folder.read("filters.ini");
    run = korvane({"--filter", m_shop, "--ignore", "(?:\\pL|\\pN){1000}"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "korvane: invalid regular expression \"(?:\\pL|\\pN){1000}\": pattern too "
                       "large for the memory of a filter's rules (64 MiB)\n");
    EXPECT_EQ(m_folder.read("filters.ini"), filters);
}

} // namespace
} // namespace korvane::app
