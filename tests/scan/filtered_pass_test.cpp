// The scan pass for sites with a page filter: what counts as a change, against a loopback server
// whose pages carry a line that changes on every request.
#include "cli/headless_diff.h"
#include "cli/headless_scan.h"
#include "scan/scan_pass.h"

#include "filter/filter_file.h"
#include "history/history_store.h"
#include "net/page_fetcher.h"
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;
using test::ChangeWatcher;
using test::kAdded;

// Serves /noisy/<name>: the page's text set by the test inside <div id="main">, and a line
// "Generated at request N" outside it that is new on every request. /still/<name> is served
// byte for byte the same until the test changes it.
class NoisyServer {
public:
    NoisyServer() {
        m_server.server().Get(R"(/noisy/(\w+))", [this](const httplib::Request& request,
                                                        httplib::Response& response) {
            const std::lock_guard lock(m_mutex);
            const int n = ++m_requests;
            response.set_content(
                "<html><body><h1>Shop</h1><div id=\"main\"><p>" + m_text[request.matches[1]] +
                    "</p></div><p>Generated at request " + std::to_string(n) + "</p></body></html>",
                "text/html");
        });
        m_server.server().Get(R"(/still/(\w+))", [this](const httplib::Request& request,
                                                        httplib::Response& response) {
            const std::lock_guard lock(m_mutex);
            response.set_content("<html><body><div id=\"main\"><p>" + m_text[request.matches[1]] +
                                     "</p></div></body></html>",
                                 "text/html");
        });
        // /shaped/<name>: a page made by the test from the request's number and the text set.
        m_server.server().Get(R"(/shaped/(\w+))", [this](const httplib::Request& request,
                                                         httplib::Response& response) {
            const std::lock_guard lock(m_mutex);
            const int n = ++m_requests;
            response.set_content(m_shapes[request.matches[1]](n, m_text[request.matches[1]]),
                                 "text/html");
        });
        m_server.start();
    }
    using Shape = std::function<std::string(int request, const std::string& text)>;
    std::string shaped(const std::string& name, Shape shape) {
        const std::lock_guard lock(m_mutex);
        m_shapes[name] = std::move(shape);
        return m_server.url("/shaped/" + name);
    }
    void setText(const std::string& name, const std::string& text) {
        const std::lock_guard lock(m_mutex);
        m_text[name] = text;
    }
    int requests() {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::string noisy(const std::string& name) const { return m_server.url("/noisy/" + name); }
    std::string still(const std::string& name) const { return m_server.url("/still/" + name); }

private:
    korvane::test::HttpServer m_server;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_text;
    std::map<std::string, Shape> m_shapes;
    int m_requests = 0;
};

class FilteredPass : public ::testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_TIME, "C"); }

    ChangeWatcher run(bool textOnly = false, bool volatileLines = false) {
        ScanPass::Settings settings;
        settings.textOnly = textOnly;
        settings.volatileLines = volatileLines;
        settings.refetch = [](const std::string& address) {
            return net::readUrl(address);
        };
        return test::runRecordedPass(m_folder, settings, problems);
    }

    std::string checkValue(int number) { return test::checkValue(m_folder, number); }
    std::vector<std::string> logged() {
        std::vector<std::string> addresses;
        for (const auto& [name, address] : test::logEntries(m_folder.read("log.txt"))) {
            addresses.push_back(address);
        }
        return addresses;
    }
    // The summary of the compared text kept with the site's latest version; empty when none.
    std::string keptSummary(const std::string& address) {
        const auto kept = history::HistoryStore(m_folder.file(history::HistoryStore::kFileName))
                              .latestValidators();
        const auto found = kept.find(address);
        return found == kept.end() ? std::string("(no version)") : found->second.compared;
    }
    int versions(const std::string& address) {
        return history::HistoryStore(m_folder.file(history::HistoryStore::kFileName))
            .versionCount(address);
    }
    std::string diffOf(const std::string& address, int* status = nullptr) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = cli::printLatestChange(m_folder.path(), address, out, err);
        if (status != nullptr) {
            *status = code;
        }
        return out.str() + err.str();
    }

    TempFolder m_folder;
    NoisyServer m_server;
    std::vector<std::string> problems;
};

// The decision, case by case, for a site filtered by a selector, one filtered by a rule, one
// whose page never changes, and one without a filter (which behaves as without filters at all).
TEST_F(FilteredPass, OnlyAChangeOfTheComparedTextIsReported) {
    const std::string bySelector = m_server.noisy("s");
    const std::string byRule = m_server.noisy("r");
    const std::string still = m_server.still("u");
    const std::string plain = m_server.noisy("p");
    test::writeSites(m_folder, {"S^" + bySelector + "!" + kAdded, "R^" + byRule + "!" + kAdded,
                                "U^" + still + "!" + kAdded, "P^" + plain + "!" + kAdded});
    filter::FilterFile filters(m_folder.path());
    // Addresses are found as the setup dialog finds them: case and surrounding blanks aside.
    std::string shouted = bySelector;
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
    ASSERT_TRUE(filters.setSelect("  " + shouted, "#main"));
    ASSERT_TRUE(filters.addIgnore(byRule, "^Generated at request \\d+$"));
    ASSERT_TRUE(filters.setSelect(still, "#main"));
    for (const char* name : {"s", "r", "u", "p"}) {
        m_server.setText(name, "Price: 10");
    }

    // No earlier version kept: reported, whatever the filter.
    ChangeWatcher first = run();
    EXPECT_EQ(first.changed, (std::vector<std::string>{bySelector, byRule, still, plain}));
    EXPECT_EQ(logged().size(), 4u);

    // Only the noise changed: the digests differ, the compared texts do not. Stored (new check
    // value, a new version) but neither listed, logged nor yielded for; the unfiltered site is
    // reported as ever. The still page's digest is the same: nothing happens to it at all.
    const std::string selectorBefore = checkValue(1);
    const std::string ruleBefore = checkValue(2);
    const std::string stillBefore = checkValue(3);
    ChangeWatcher noise = run();
    EXPECT_EQ(noise.changed, (std::vector<std::string>{plain}));
    EXPECT_EQ(noise.yields, 1);
    EXPECT_EQ(logged(), (std::vector<std::string>{bySelector, byRule, still, plain, plain}));
    EXPECT_NE(checkValue(1), selectorBefore);
    EXPECT_NE(checkValue(2), ruleBefore);
    EXPECT_EQ(checkValue(3), stillBefore);
    EXPECT_EQ(versions(bySelector), 2);
    EXPECT_EQ(versions(byRule), 2);
    EXPECT_EQ(versions(still), 1);
    // With the text-only comparison as well: the noise is text, so only the unfiltered site counts.
    EXPECT_EQ(run(true).changed, std::vector<std::string>{plain});

    // A real change inside the compared text: reported, logged, yielded for.
    m_server.setText("s", "Price: 12");
    m_server.setText("r", "Price: 12");
    m_server.setText("u", "Price: 12");
    ChangeWatcher real = run();
    EXPECT_EQ(real.changed, (std::vector<std::string>{bySelector, byRule, still, plain}));
    EXPECT_EQ(real.yields, 4);
    EXPECT_EQ(logged().size(), 10u);
    EXPECT_TRUE(problems.empty());

    // --diff ADDRESS shows the diff of the compared text: the price, never the noise, and
    // without a selector's filter the heading that the selector leaves out.
    int status = -1;
    EXPECT_EQ(diffOf(bySelector, &status), "@@ -1 +1 @@\n-Price: 10\n+Price: 12\n");
    EXPECT_EQ(status, 0);
    const std::string ruleDiff = diffOf(byRule);
    EXPECT_NE(ruleDiff.find("+Price: 12"), std::string::npos) << ruleDiff;
    EXPECT_EQ(ruleDiff.find("Generated"), std::string::npos) << ruleDiff;
    EXPECT_NE(diffOf(plain).find("Generated at request"), std::string::npos);
}

// Each kept version carries a summary of its compared text, which the next pass compares with.
// A summary made under the filter as it was before an edit must not count: the page is then
// compared as the filter now reads it.
TEST_F(FilteredPass, ASummaryKeptUnderAnotherFilterIsNotComparedWith) {
    const std::string site = m_server.noisy("e");
    test::writeSites(m_folder, {"E^" + site + "!" + kAdded});
    filter::FilterFile filters(m_folder.path());
    ASSERT_TRUE(filters.setSelect(site, "#main"));
    m_server.setText("e", "Price: 10");
    EXPECT_EQ(run().changed, std::vector<std::string>{site});
    EXPECT_TRUE(run().changed.empty());

    // The price changes while the filter comes to watch the heading alone, which stayed.
    m_server.setText("e", "Price: 12");
    ASSERT_TRUE(filters.setSelect(site, "h1"));
    EXPECT_TRUE(run().changed.empty());

    // And back: the change the heading's filter hid is judged against the version last reported
    // and reported now, once; then the price counts as before.
    ASSERT_TRUE(filters.setSelect(site, "#main"));
    EXPECT_EQ(run().changed, std::vector<std::string>{site});
    EXPECT_NE(diffOf(site).find("+Price: 12"), std::string::npos) << diffOf(site);
    EXPECT_TRUE(run().changed.empty());
    m_server.setText("e", "Price: 14");
    EXPECT_EQ(run().changed, std::vector<std::string>{site});
    EXPECT_TRUE(problems.empty());
}

// The summary kept with a version is the one made of that very page when it was compared: a new
// version of a filtered site gets its own, a site without a filter none, and a page compared
// without becoming a new version leaves its version's summary as it was.
TEST_F(FilteredPass, EachNewVersionKeepsTheSummaryOfItsOwnComparedText) {
    const std::string filtered = m_server.noisy("f");
    const std::string plain = m_server.noisy("p");
    const std::string still = m_server.still("u");
    test::writeSites(m_folder, {"F^" + filtered + "!" + kAdded, "P^" + plain + "!" + kAdded,
                                "U^" + still + "!" + kAdded});
    filter::FilterFile filters(m_folder.path());
    ASSERT_TRUE(filters.setSelect(filtered, "#main"));
    ASSERT_TRUE(filters.setSelect(still, "#main"));
    m_server.setText("f", "Price: 10");
    m_server.setText("p", "Price: 10");
    m_server.setText("u", "Open 9 to 5");

    run();
    const std::string first = keptSummary(filtered);
    const std::string stillFirst = keptSummary(still);
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(stillFirst.empty());
    EXPECT_NE(first, stillFirst);
    EXPECT_EQ(keptSummary(plain), "");

    // Noise alone: a new version whose compared text, and so its summary, is the first one's.
    run();
    EXPECT_EQ(versions(filtered), 2);
    EXPECT_EQ(keptSummary(filtered), first);
    EXPECT_EQ(keptSummary(plain), "");

    // A real change: the new version carries the summary of the new text.
    m_server.setText("f", "Price: 12");
    EXPECT_EQ(run().changed, (std::vector<std::string>{filtered, plain}));
    EXPECT_EQ(versions(filtered), 3);
    const std::string changed = keptSummary(filtered);
    EXPECT_FALSE(changed.empty());
    EXPECT_NE(changed, first);

    // The still page is compared again under another filter (its check value edited by hand),
    // but its page is the version already kept: no version is added, and the version keeps the
    // summary it was kept with, not the one made under the new filter.
    ASSERT_TRUE(filters.setSelect(still, "p"));
    test::writeSites(m_folder, {"F^" + filtered + "!" + checkValue(1),
                                "P^" + plain + "!" + checkValue(2), "U^" + still + "!" + kAdded});
    EXPECT_EQ(run().changed, std::vector<std::string>{plain});
    EXPECT_EQ(versions(still), 1);
    EXPECT_EQ(keptSummary(still), stillFirst);
    EXPECT_EQ(keptSummary(filtered), changed);
    EXPECT_TRUE(problems.empty());
}

// A filter that a hand edit broke counts as none: the whole page is compared, so the noise is
// reported rather than a change missed.
TEST_F(FilteredPass, ABrokenFilterComparesTheWholePage) {
    const std::string site = m_server.noisy("b");
    test::writeSites(m_folder, {"B^" + site + "!" + kAdded});
    m_folder.write("filters.ini", "[" + site + "]\r\nIGNORE1=(unclosed\r\n");
    m_server.setText("b", "Price: 10");
    EXPECT_EQ(run().changed, std::vector<std::string>{site});
    EXPECT_EQ(run().changed, std::vector<std::string>{site});
    EXPECT_NE(diffOf(site).find("Generated at request"), std::string::npos);
}

// "Ignore parts that change on every visit": a page whose compared text changed is fetched once
// more; the places whose text differs between the two copies are learned for the site and do not
// count.
TEST_F(FilteredPass, VolatileLinesAreLearnedAndDoNotCount) {
    const std::string site = m_server.noisy("v");
    test::writeSites(m_folder, {"V^" + site + "!" + kAdded});
    m_server.setText("v", "Price: 10");
    EXPECT_EQ(run(false, true).changed, std::vector<std::string>{site}); // nothing kept yet

    // Noise only: not reported, but stored; one extra fetch, and the counter's place learned.
    int before = m_server.requests();
    ChangeWatcher noise = run(false, true);
    EXPECT_EQ(noise.changed, std::vector<std::string>{});
    EXPECT_EQ(noise.yields, 0);
    EXPECT_EQ(m_server.requests() - before, 2);
    EXPECT_EQ(versions(site), 2);
    EXPECT_EQ(logged(), std::vector<std::string>{site});
    EXPECT_EQ(filter::FilterFile(m_folder.path()).read(site).learned,
              std::vector<std::string>{"html > body > p:nth-child(3)"});

    // Learned once, the noise stays ignored, with no extra fetch; with the option off, what was
    // learned is no longer left out.
    before = m_server.requests();
    EXPECT_EQ(run(false, true).changed, std::vector<std::string>{});
    EXPECT_EQ(m_server.requests() - before, 1);
    EXPECT_EQ(run().changed, std::vector<std::string>{site});

    // A real change among the noise is reported.
    m_server.setText("v", "Price: 12");
    EXPECT_EQ(run(false, true).changed, std::vector<std::string>{site});
    EXPECT_EQ(logged(), (std::vector<std::string>{site, site, site}));
    EXPECT_TRUE(problems.empty());
}

TEST_F(FilteredPass, AVolatileRealChangeInsideNoiseIsReported) {
    // The first time the option meets the site, the noise and a real change come together.
    const std::string site = m_server.noisy("w");
    test::writeSites(m_folder, {"W^" + site + "!" + kAdded});
    m_server.setText("w", "Price: 10");
    EXPECT_EQ(run().changed, std::vector<std::string>{site});
    m_server.setText("w", "Price: 11");
    EXPECT_EQ(run(false, true).changed, std::vector<std::string>{site});
    // Only the noise was learned, not the price.
    EXPECT_EQ(filter::FilterFile(m_folder.path()).read(site).learned,
              std::vector<std::string>{"html > body > p:nth-child(3)"});
}

// --scan --diff prints the diff of the compared text after the changed address.
TEST_F(FilteredPass, TheScanDiffShowsTheComparedText) {
    const std::string site = m_server.noisy("d");
    test::writeSites(m_folder, {"D^" + site + "!" + kAdded});
    ASSERT_TRUE(filter::FilterFile(m_folder.path()).setSelect(site, "div#main > p"));
    m_server.setText("d", "Open 9 to 5");
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(cli::runHeadlessScan(m_folder.path(), out, err, true), 0) << err.str();
    m_server.setText("d", "Open 10 to 4");
    std::ostringstream out2;
    ASSERT_EQ(cli::runHeadlessScan(m_folder.path(), out2, err, true), 0) << err.str();
    EXPECT_NE(out2.str().find(site + "\n"), std::string::npos) << out2.str();
    EXPECT_NE(out2.str().find("-Open 9 to 5\n+Open 10 to 4\n"), std::string::npos) << out2.str();
    EXPECT_EQ(out2.str().find("Generated"), std::string::npos) << out2.str();
    EXPECT_EQ(out2.str().find("Shop"), std::string::npos) << out2.str();
}

// A site whose result waits for its second copy is reported after the sites fetched meanwhile:
// its diff is still of its own page, not of the page fetched last.
TEST_F(FilteredPass, AHeldBackChangeIsDiffedWithItsOwnPage) {
    const std::string noisy = m_server.noisy("n");
    const std::string plain = m_server.still("p");
    test::writeSites(m_folder, {"N^" + noisy + "!" + kAdded, "P^" + plain + "!" + kAdded});
    m_folder.write("kv.ini", "[COMPARE]\r\nVOLATILE=1\r\nVOLATILEWAIT=1\r\n");
    m_server.setText("n", "Noisy first");
    m_server.setText("p", "Plain first");
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(cli::runHeadlessScan(m_folder.path(), out, err, true), 0) << err.str();
    m_server.setText("n", "Noisy second");
    m_server.setText("p", "Plain second");
    std::ostringstream diffs;
    ASSERT_EQ(cli::runHeadlessScan(m_folder.path(), diffs, err, true), 0) << err.str();
    const std::string text = diffs.str();
    const std::size_t noisyAt = text.find(noisy + "\n");
    const std::size_t plainAt = text.find(plain + "\n");
    ASSERT_NE(noisyAt, std::string::npos) << text;
    ASSERT_NE(plainAt, std::string::npos) << text;
    const std::string noisyDiff = text.substr(noisyAt, plainAt - noisyAt);
    EXPECT_NE(noisyDiff.find("+Noisy second"), std::string::npos) << text;
    EXPECT_EQ(noisyDiff.find("Plain"), std::string::npos) << text;
}

std::string page(const std::string& body) {
    return "<html><body>" + body + "</body></html>";
}

// Noise is learned by the place where it changes, never by the shape of its text: a real change
// that looks like the noise, next to it or inside the same row, is still reported.
TEST_F(FilteredPass, NoiseIsLearnedByPlaceAndARealChangeBesideItIsReported) {
    struct Case {
        const char* name;
        NoisyServer::Shape shape; // text: "before" until the real change, then "after"
        std::size_t places;       // learned by the time the real change comes
    };
    const auto price = [](int n) {
        return "<span class=\"price\">\u20ac" + std::to_string(n % 7 + 10) + ".99</span>";
    };
    const std::vector<Case> cases = {
        {"a rotating block, learned once",
         [](int n, const std::string& text) {
             return page("<div class=\"banner\"><p>Offer " + std::to_string(n % 3) +
                         "</p></div><p>News " + text + "</p>");
         },
         1},
        {"a content price beside carousel prices",
         [price](int n, const std::string& text) {
             return page("<ul class=\"carousel\"><li>" + price(n) + "</li><li>" + price(n + 1) +
                         "</li></ul><div class=\"product\">" +
                         (text == "after" ? "<span class=\"price\">\u20ac12.99</span>"
                                          : "<span class=\"price\">\u20ac10.99</span>") +
                         "</div>");
         },
         2},
        {"a counter inside a content row, and a new row",
         [](int n, const std::string& text) {
             std::string rows = "<tr><td>Release 1.0</td><td><span class=\"dl\">" +
                                std::to_string(n) + " downloads</span></td></tr>";
             if (text == "after") {
                 rows += "<tr><td>Release 1.1</td><td><span class=\"dl\">" + std::to_string(n) +
                         " downloads</span></td></tr>";
             }
             return page("<table>" + rows + "</table>");
         },
         1},
        {"a ticket count beside a watcher count in its own element",
         [](int n, const std::string& text) {
             return page("<p>Tickets left: " + std::string(text == "after" ? "12" : "40") +
                         " <span class=\"live\">" + std::to_string(n) +
                         " people are looking</span></p>");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string name = "c" + std::to_string(&c - cases.data());
        const std::string site = m_server.shaped(name, c.shape);
        m_server.setText(name, "before");
        test::writeSites(folder, {"S^" + site + "!" + kAdded});
        ScanPass::Settings settings;
        settings.volatileLines = true;
        settings.refetch = [](const std::string& address) {
            return net::readUrl(address);
        };
        const auto pass = [&] {
            return test::runRecordedPass(folder, settings, problems).changed;
        };
        EXPECT_EQ(pass(), std::vector<std::string>{site}); // first seen
        EXPECT_EQ(pass(), std::vector<std::string>{});     // noise only: learned
        EXPECT_EQ(pass(), std::vector<std::string>{});     // noise only: known
        EXPECT_EQ(filter::FilterFile(folder.path()).read(site).learned.size(), c.places);
        m_server.setText(name, "after");
        EXPECT_EQ(pass(), std::vector<std::string>{site}); // the real change
        EXPECT_EQ(pass(), std::vector<std::string>{});
    }
    EXPECT_TRUE(problems.empty());
}

// A change a filter hid is judged again once the filter is edited: the next pass compares the
// page with the version last reported, under the new filter, and reports what the old one hid.
TEST_F(FilteredPass, AChangeAFilterHidIsReportedOnceTheFilterIsEdited) {
    struct Case {
        const char* name;
        std::function<void(filter::FilterFile&, const std::string& site)> hide;
        std::function<void(filter::FilterFile&, const std::string& site)> edit;
        // "Ignore parts that change on every visit", before and after the edit.
        bool learning = false;
        bool learningAfter = false;
    };
    const auto nothing = [](filter::FilterFile&, const std::string&) {
    };
    const std::vector<Case> cases = {
        {"a rule removed",
         [](filter::FilterFile& file, const std::string& site) {
             ASSERT_TRUE(file.addIgnore(site, "^Price"));
         },
         [](filter::FilterFile& file, const std::string& site) {
             filter::FilterFile::Change change;
             change.ignore = std::vector<std::string>{"^nothing$"};
             ASSERT_TRUE(file.apply(site, change));
         }},
        {"the filter cleared",
         [](filter::FilterFile& file, const std::string& site) {
             ASSERT_TRUE(file.addIgnore(site, "^Price"));
         },
         [](filter::FilterFile& file, const std::string& site) {
             ASSERT_TRUE(file.clear(site));
         }},
        {"a learned place removed",
         [](filter::FilterFile& file, const std::string& site) {
             ASSERT_TRUE(file.addLearned(site, {"html > body > div#main > p"}));
         },
         [](filter::FilterFile& file, const std::string& site) {
             ASSERT_TRUE(file.removeLearned(site, "html > body > div#main > p"));
         },
         true, true},
        {"the option turned off",
         [](filter::FilterFile& file, const std::string& site) {
             ASSERT_TRUE(file.addLearned(site, {"html > body > div#main > p"}));
         },
         nothing, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string name = "h" + std::to_string(&c - cases.data());
        const std::string site = m_server.still(name);
        m_server.setText(name, "Price: 10");
        test::writeSites(folder, {"H^" + site + "!" + kAdded});
        filter::FilterFile file(folder.path());
        c.hide(file, site);
        bool learning = c.learning;
        const auto pass = [&] {
            ScanPass::Settings settings;
            settings.volatileLines = learning;
            return test::runRecordedPass(folder, settings, problems).changed;
        };
        EXPECT_EQ(pass(), std::vector<std::string>{site});
        m_server.setText(name, "Price: 12");
        EXPECT_EQ(pass(), std::vector<std::string>{}) << "hidden by the filter";
        EXPECT_EQ(pass(), std::vector<std::string>{});
        c.edit(file, site);
        learning = c.learningAfter;
        EXPECT_EQ(pass(), std::vector<std::string>{site}) << "what the filter hid";
        std::ostringstream out;
        std::ostringstream err;
        cli::printLatestChange(folder.path(), site, out, err);
        EXPECT_NE(out.str().find("+Price: 12"), std::string::npos) << out.str() << err.str();
        EXPECT_EQ(pass(), std::vector<std::string>{}) << "reported once";
    }
    EXPECT_TRUE(problems.empty());
}

// The part a selector watches vanishing from the page is a change, with its text as removed.
TEST_F(FilteredPass, AWatchedPartThatVanishesIsReported) {
    const std::string site = m_server.shaped("gone", [](int, const std::string& text) {
        return page(text == "with" ? "<div id=\"price\"><p>Price: 10</p></div><p>Footer</p>"
                                   : "<p>Footer</p>");
    });
    m_server.setText("gone", "with");
    test::writeSites(m_folder, {"G^" + site + "!" + kAdded});
    ASSERT_TRUE(filter::FilterFile(m_folder.path()).setSelect(site, "#price"));
    EXPECT_EQ(run().changed, std::vector<std::string>{site});
    EXPECT_EQ(run().changed, std::vector<std::string>{});
    m_server.setText("gone", "without");
    EXPECT_EQ(run(false, true).changed, std::vector<std::string>{site});
    EXPECT_NE(diffOf(site).find("-Price: 10"), std::string::npos) << diffOf(site);
    EXPECT_EQ(run(false, true).changed, std::vector<std::string>{});
}

} // namespace
} // namespace korvane::scan
