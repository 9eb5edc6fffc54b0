// The scan pass with a page history: what it keeps, and the text-only comparison.
#include "net/page_fetcher.h"
#include "scan/scan_pass.h"

#include "history/history_store.h"
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;
using test::ChangeWatcher;
using test::kAdded;

std::string pageWithScript(const std::string& text, int stamp) {
    return "<html><head><script>var rendered = " + std::to_string(stamp) +
           ";</script></head><body><p>" + text +
           "</p><img src=\"/ad?r=" + std::to_string(stamp * 7) + "\"></body></html>";
}

class HistoryPass : public ::testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_TIME, "C"); }

    ChangeWatcher run(bool textOnly) {
        ScanPass::Settings settings;
        settings.textOnly = textOnly;
        return test::runRecordedPass(m_folder, settings, problems);
    }

    std::string checkValue(int number) { return test::checkValue(m_folder, number); }
    std::size_t logLines() {
        const std::string log = m_folder.read("log.txt");
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }
    history::HistoryStore store() {
        return history::HistoryStore(m_folder.file(history::HistoryStore::kFileName));
    }

    TempFolder m_folder;
    test::PageServer m_pages;
    std::vector<std::string> problems;
};

TEST_F(HistoryPass, TextOnlyComparisonStoresAChangeOfMarkupWithoutReportingIt) {
    const std::string a = m_pages.url("a");
    const std::string b = m_pages.url("b");
    test::writeSites(m_folder, {"A^" + a + "!" + kAdded, "B^" + b + "!" + kAdded});
    m_pages.setPage("a", pageWithScript("Opening hours: 9 to 5", 1));
    m_pages.setPage("b", pageWithScript("Price: 10", 1));

    // New sites: nothing kept to compare the text with, so both are reported.
    EXPECT_EQ(run(true).changed, (std::vector<std::string>{a, b}));
    EXPECT_EQ(logLines(), 2u);

    // Only the script and an attribute change on both; b's text changes too.
    m_pages.setPage("a", pageWithScript("Opening hours: 9 to 5", 2));
    m_pages.setPage("b", pageWithScript("Price: 12", 2));
    const std::string aBefore = checkValue(1);
    const ChangeWatcher second = run(true);
    EXPECT_EQ(second.changed, (std::vector<std::string>{b}));
    EXPECT_EQ(second.yields, 1);
    EXPECT_EQ(logLines(), 3u);
    // a's new check value is stored and its version kept, so it is not compared again.
    EXPECT_NE(checkValue(1), aBefore);
    EXPECT_EQ(store().versionCount(a), 2);
    EXPECT_TRUE(run(true).changed.empty());
    EXPECT_EQ(logLines(), 3u);

    // With the comparison off, the same kind of change is reported as the design has it.
    m_pages.setPage("a", pageWithScript("Opening hours: 9 to 5", 3));
    EXPECT_EQ(run(false).changed, (std::vector<std::string>{a}));
    EXPECT_EQ(logLines(), 4u);
    EXPECT_TRUE(problems.empty());
}

// The text-only comparison goes by the summary of the visible text kept with each version: a kept
// page is read back only when it was kept without one, and then once.
TEST_F(HistoryPass, TextOnlyComparesSummariesAndReadsAnOldVersionOnce) {
    const std::string a = m_pages.url("a");
    const std::string b = m_pages.url("b");
    test::writeSites(m_folder, {"A^" + a + "!" + kAdded, "B^" + b + "!" + kAdded});
    m_pages.setPage("a", pageWithScript("Opening hours: 9 to 5", 1));
    m_pages.setPage("b", pageWithScript("Price: 10", 1));
    // Kept as before summaries were: a pass without the comparison keeps none.
    EXPECT_EQ(run(false).changed, (std::vector<std::string>{a, b}));

    struct Step {
        const char* what;
        int stamp;
        const char* priceText;
        std::vector<std::string> changed;
        std::uint64_t pagesRead; // kept pages read back during the pass
    };
    const std::vector<Step> steps = {
        {"each old version is read once and summarised", 2, "Price: 10", {}, 2},
        {"markup only: summaries alone", 3, "Price: 10", {}, 0},
        {"a text change: summaries alone", 4, "Price: 12", {b}, 0},
        {"markup only again, against the reported text", 5, "Price: 12", {}, 0},
        {"back to the old text is a change", 6, "Price: 10", {b}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        m_pages.setPage("a", pageWithScript("Opening hours: 9 to 5", step.stamp));
        m_pages.setPage("b", pageWithScript(step.priceText, step.stamp));
        const std::uint64_t before = history::HistoryStore::pagesRead();
        EXPECT_EQ(run(true).changed, step.changed);
        EXPECT_EQ(history::HistoryStore::pagesRead() - before, step.pagesRead);
    }
    // A markup change hidden by the comparison is never judged again on later passes.
    const std::uint64_t before = history::HistoryStore::pagesRead();
    EXPECT_TRUE(run(true).changed.empty());
    EXPECT_EQ(history::HistoryStore::pagesRead() - before, 0u);
    EXPECT_TRUE(problems.empty());
}

TEST_F(HistoryPass, KeepsOutcomesOfEverySiteAndVersionsOnlyOfChangedPages) {
    const std::string a = m_pages.url("a");
    const std::string dead = m_pages.deadAddress();
    const std::string cut = m_pages.cutUrl();
    const std::string garbled = m_pages.garbledUrl();
    test::writeSites(m_folder, {"A^" + a + "!" + kAdded, "Dead^" + dead + "!" + kAdded,
                                "Cut^" + cut + "!" + kAdded, "A again^  " + a + " !" + kAdded,
                                "Garbled^" + garbled + "!" + kAdded});
    run(false);
    run(false);
    history::HistoryStore kept = store();
    EXPECT_EQ(kept.versionCount(a), 1);
    ASSERT_EQ(kept.latestVersions(a, 1).size(), 1u);
    EXPECT_EQ(kept.latestVersions(a, 1)[0].page, "page A");
    EXPECT_EQ(kept.siteState(a)->outcome, history::FetchOutcome::Fetched);

    const std::optional<history::SiteState> deadState = kept.siteState(dead);
    ASSERT_TRUE(deadState);
    EXPECT_EQ(deadState->outcome, history::FetchOutcome::CouldNotFetch);
    EXPECT_EQ(deadState->reason, "Couldn't connect to server");
    EXPECT_EQ(deadState->lastSuccess, std::nullopt);
    EXPECT_EQ(kept.siteState(cut)->outcome, history::FetchOutcome::CutOff);
    EXPECT_NE(kept.siteState(cut)->reason, "");
    EXPECT_EQ(kept.versionCount(cut), 0);
    // Not a byte of it decoded, yet the server sent a page: cut off, not "could not fetch".
    EXPECT_EQ(kept.siteState(garbled)->outcome, history::FetchOutcome::CutOff);
    EXPECT_EQ(kept.versionCount(garbled), 0);

    m_pages.setPage("a", "page A, changed");
    run(false);
    EXPECT_EQ(store().versionCount(a), 2);
    EXPECT_TRUE(problems.empty());
}

TEST_F(HistoryPass, APageOverTheSizeLimitIsKeptAsTooLargeWithItsReason) {
    const std::string big = m_pages.url("big");
    test::writeSites(m_folder, {"Big^" + big + "!" + kAdded});
    // What the fetch engine hands over for a body past its limit.
    const auto fetch = [](const std::string&) {
        net::FetchResult page;
        page.tooLarge = true;
        page.error = "the page is larger than the limit";
        return page;
    };
    test::runRecordedPass(m_folder, {}, problems, fetch);
    const std::optional<history::SiteState> state = store().siteState(big);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->outcome, history::FetchOutcome::TooLarge);
    EXPECT_EQ(state->reason, "the page is larger than the limit");
    EXPECT_EQ(store().versionCount(big), 0);
}

TEST_F(HistoryPass, ADamagedHistoryNeverStopsThePassAndIsReportedOnce) {
    m_folder.write(history::HistoryStore::kFileName, std::string(8192, 'x'));
    const std::string a = m_pages.url("a");
    const std::string b = m_pages.url("b");
    test::writeSites(m_folder, {"A^" + a + "!" + kAdded, "B^" + b + "!" + kAdded});
    const ChangeWatcher watcher = run(true);
    EXPECT_EQ(watcher.changed, (std::vector<std::string>{a, b}));
    EXPECT_EQ(logLines(), 2u);
    EXPECT_EQ(checkValue(1), test::kDigestA);
    EXPECT_EQ(problems.size(), 1u);
    EXPECT_EQ(m_folder.read(history::HistoryStore::kFileName), std::string(8192, 'x'));
}

} // namespace
} // namespace korvane::scan
