/*
 * Tests the site status module. outcomeWords and failing turn one stored fetch state into a short
 * phrase and a failing flag. siteStatus builds one row per watched site from a HistoryStore and
 * puts failing sites first. statusTable and statusTime render those rows as tab-separated text.
 * The store tests write batches of SiteResult into a HistoryStore in a temporary folder, then read
 * the rows back.
 */
#include "history/site_status.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace korvane::history {
namespace {

using namespace std::chrono_literals;

// Known transport messages are shortened to a fixed phrase. An unknown reason is appended in
// parentheses, and an empty reason leaves a bare "could not fetch". With no state at all, the
// result is "not fetched yet".
TEST(OutcomeWords, SaysHowTheLatestFetchWentInPlainWords) {
    struct Case {
        FetchOutcome outcome;
        std::string reason;
        std::string words;
    };
    const std::vector<Case> cases{
        {FetchOutcome::Fetched, "", "fetched"},
        {FetchOutcome::Fetched, "larger than 16 MiB, so compared by its digest only",
         "fetched (larger than 16 MiB, so compared by its digest only)"},
        {FetchOutcome::CouldNotFetch, "Couldn't connect to server", "could not connect"},
        {FetchOutcome::CouldNotFetch, "Timeout was reached", "timed out"},
        {FetchOutcome::CouldNotFetch, "Couldn't resolve host name", "address not found"},
        {FetchOutcome::CouldNotFetch, "server error 404", "server error 404"},
        {FetchOutcome::CouldNotFetch, "the page is empty", "empty page"},
        {FetchOutcome::CouldNotFetch, "Weird new failure", "could not fetch (Weird new failure)"},
        {FetchOutcome::CouldNotFetch, "", "could not fetch"},
        {FetchOutcome::CutOff, "Transferred a partial file", "cut off"},
        {FetchOutcome::TooLarge, "the page is larger than 256 MiB", "too large"},
    };
    for (const Case& c : cases) {
        SiteState state;
        state.outcome = c.outcome;
        state.reason = c.reason;
        // Streaming the reason names the failing case in the test output.
        EXPECT_EQ(outcomeWords(state), c.words) << c.reason;
    }
    EXPECT_EQ(outcomeWords(std::nullopt), "not fetched yet");
}

// Sets a digest and a page only for a Fetched outcome. The digest is "digest of " plus the page,
// so two equal pages give equal digests, which lets a test repeat a page to make it look
// unchanged.
SiteResult result(const std::string& address, FetchOutcome outcome, Clock::time_point at,
                  const std::string& page = {}, const std::string& reason = {}) {
    SiteResult r;
    r.address = address;
    r.outcome = outcome;
    r.reason = reason;
    r.fetchedAt = at;
    if (outcome == FetchOutcome::Fetched) {
        r.digest = "digest of " + page;
        r.page = page;
    }
    return r;
}

TEST(SiteStatus, FailingSitesComeFirstAndEachSiteKnowsItsLastFetchAndChange) {
    const korvane::test::TempFolder folder;
    HistoryStore store(folder.path() / HistoryStore::kFileName);
    // t2 is an hour after t1, so the two writes have a clear order.
    const Clock::time_point t1(1'800'000'000s);
    const Clock::time_point t2 = t1 + 1h;
    ASSERT_TRUE(store.write({result("http://a/", FetchOutcome::Fetched, t1, "a1"),
                             result("http://b/", FetchOutcome::Fetched, t1, "b1"),
                             result("http://c/", FetchOutcome::Fetched, t1, "c1")}));
    // In the second batch, a's page changes from a1 to a2, b fails, and c repeats c1.
    ASSERT_TRUE(store.write(
        {result("http://a/", FetchOutcome::Fetched, t2, "a2"),
         result("http://b/", FetchOutcome::CouldNotFetch, t2, {}, "Timeout was reached"),
         result("http://c/", FetchOutcome::Fetched, t2, "c1")}));

    // N is never written, so the store holds no state for it.
    const std::vector<SiteStatusRow> rows = siteStatus(
        {{"A", "http://a/"}, {"B", "http://b/"}, {"C", "http://c/"}, {"N", "http://n/"}}, store);
    ASSERT_EQ(rows.size(), 4u);
    // B was third in the input and is first here because it is failing. The sites that are not
    // failing (A, C, N) keep their input order.
    EXPECT_EQ(rows[0].name, "B");
    EXPECT_TRUE(rows[0].failing);
    EXPECT_EQ(rows[0].outcome, "timed out");
    EXPECT_EQ(rows[0].lastFetched, t2);
    // B's only good fetch, at t1, was its first, and a first fetch does not count as a change.
    EXPECT_EQ(rows[0].lastChanged, std::nullopt);

    EXPECT_EQ(rows[1].name, "A");
    EXPECT_FALSE(rows[1].failing);
    EXPECT_EQ(rows[1].lastFetched, t2);
    // A's page went from a1 to a2 at t2, so t2 is its last change.
    EXPECT_EQ(rows[1].lastChanged, t2);
    // Fetched again unchanged: the change stays where it was (none yet).
    EXPECT_EQ(rows[2].name, "C");
    EXPECT_EQ(rows[2].lastFetched, t2);
    EXPECT_EQ(rows[2].lastChanged, std::nullopt);
    EXPECT_EQ(rows[3].name, "N");
    EXPECT_FALSE(rows[3].failing);
    EXPECT_EQ(rows[3].outcome, "not fetched yet");
    EXPECT_EQ(rows[3].lastFetched, std::nullopt);
    // An empty problem() means the store reported no error while writing or reading.
    EXPECT_TRUE(store.problem().empty()) << store.problem();
}

// For a Fetched outcome, an HTTP status of 400 or above becomes "server error N" and marks the
// site as failing. A status of 0 or any 2xx/3xx status counts as fine. For the other outcomes, the
// outcome and reason choose the words, so a cut-off fetch with status 500 still reads "cut off",
// and an empty page with status 200 still fails.
TEST(OutcomeWords, AnHttpErrorStatusIsAServerErrorWhateverTheBody) {
    struct Case {
        FetchOutcome outcome;
        long status;
        std::string reason;
        std::string words;
        bool failing;
    };
    const std::vector<Case> cases{
        {FetchOutcome::Fetched, 200, "", "fetched", false},
        {FetchOutcome::Fetched, 304, "", "fetched", false},
        {FetchOutcome::Fetched, 0, "", "fetched", false}, // kept before the status was
        {FetchOutcome::Fetched, 404, "", "server error 404", true},
        {FetchOutcome::Fetched, 500, "", "server error 500", true},
        {FetchOutcome::Fetched, 400, "", "server error 400", true},
        {FetchOutcome::CouldNotFetch, 404, "server error 404", "server error 404", true},
        {FetchOutcome::CouldNotFetch, 200, "the page is empty", "empty page", true},
        {FetchOutcome::CutOff, 500, "Transferred a partial file", "cut off", true},
    };
    for (const Case& c : cases) {
        SiteState state;
        state.outcome = c.outcome;
        state.httpStatus = c.status;
        state.reason = c.reason;
        EXPECT_EQ(outcomeWords(state), c.words) << c.status;
        EXPECT_EQ(failing(state), c.failing) << c.status;
    }
}

// A 404 response body is still stored as the site's page, with its digest, but its row reports
// failure.
TEST(SiteStatus, AnErrorPageIsKeptAsAPageButItsSiteIsFailing) {
    const korvane::test::TempFolder folder;
    HistoryStore store(folder.path() / HistoryStore::kFileName);
    const Clock::time_point t1(1'800'000'000s);
    SiteResult gone = result("http://gone/", FetchOutcome::Fetched, t1, "<h1>Not Found</h1>");
    gone.httpStatus = 404;
    SiteResult fine = result("http://fine/", FetchOutcome::Fetched, t1, "hello");
    fine.httpStatus = 200;
    SiteResult down =
        result("http://down/", FetchOutcome::CouldNotFetch, t1, {}, "Timeout was reached");
    ASSERT_TRUE(store.write({fine, gone, down}));

    // The history keeps the status, and the error page as the page it is.
    ASSERT_TRUE(store.siteState("http://gone/").has_value());
    EXPECT_EQ(store.siteState("http://gone/")->httpStatus, 404);
    EXPECT_EQ(store.siteState("http://fine/")->httpStatus, 200);
    // The helper's digest shows that the error page itself became the latest page.
    EXPECT_EQ(store.latestDigest("http://gone/"), "digest of <h1>Not Found</h1>");

    const std::vector<SiteStatusRow> rows = siteStatus(
        {{"Fine", "http://fine/"}, {"Gone", "http://gone/"}, {"Down", "http://down/"}}, store);
    ASSERT_EQ(rows.size(), 3u);
    // Gone and Down are both failing, so they keep their input order ahead of Fine.
    EXPECT_EQ(rows[0].name, "Gone");
    EXPECT_TRUE(rows[0].failing);
    EXPECT_EQ(rows[0].outcome, "server error 404");
    EXPECT_EQ(rows[1].name, "Down");
    EXPECT_EQ(rows[2].name, "Fine");
    EXPECT_FALSE(rows[2].failing);

    // Fetched well again: the status follows.
    gone.httpStatus = 200;
    gone.fetchedAt = t1 + 1h;
    // A batch holding one result updates only that site's state.
    ASSERT_TRUE(store.write({gone}));
    EXPECT_EQ(store.siteState("http://gone/")->httpStatus, 200);
    EXPECT_TRUE(store.problem().empty()) << store.problem();
}

// The third argument of siteStatus, true, makes only text changes count, so edits to tags,
// attributes or comments alone are ignored.
TEST(SiteStatus, WithTextOnlyAMarkupChangeIsNoChange) {
    const korvane::test::TempFolder folder;
    HistoryStore store(folder.path() / HistoryStore::kFileName);
    const Clock::time_point t1(1'800'000'000s);
    const Clock::time_point t2 = t1 + 1h;
    const Clock::time_point t3 = t2 + 1h;
    ASSERT_TRUE(store.write({result("http://a/", FetchOutcome::Fetched, t1, "<p>Old</p>"),
                             result("http://b/", FetchOutcome::Fetched, t1, "<p>Same</p>")}));
    ASSERT_TRUE(
        store.write({result("http://a/", FetchOutcome::Fetched, t2, "<p>New</p>"),
                     result("http://b/", FetchOutcome::Fetched, t2, "<p class=x>Same</p>")}));
    // a: its markup alone changes after its text did.
    ASSERT_TRUE(
        store.write({result("http://a/", FetchOutcome::Fetched, t3, "<p><!-- moved -->New</p>")}));
    const std::vector<WatchedSite> sites{{"A", "http://a/"}, {"B", "http://b/"}};

    const std::vector<SiteStatusRow> everyChange = siteStatus(sites, store);
    // When every change counts, a's markup-only edit at t3 is its latest change, and b's added
    // attribute at t2 counts too.
    EXPECT_EQ(everyChange[0].lastChanged, t3);
    EXPECT_EQ(everyChange[1].lastChanged, t2);

    const std::vector<SiteStatusRow> textOnly = siteStatus(sites, store, true);
    // When only text counts, a last changed at t2 (Old to New), and b's text "Same" never changed,
    // so b has no change.
    EXPECT_EQ(textOnly[0].lastChanged, t2);
    EXPECT_EQ(textOnly[1].lastChanged, std::nullopt);
}

// Tabs, CR and LF inside a field each become one space, so "Odd\tname\r\nhere" becomes "Odd name
// here". Each row stays one line of five tab-separated fields.
TEST(StatusTable, KeepsEverySiteOnOneLineOfFiveFields) {
    SiteStatusRow row;
    row.name = "Odd\tname\r\nhere";
    row.address = "http://x/";
    row.outcome = "could not fetch (a\tb)";
    row.lastFetched = Clock::time_point(1'800'000'000s);
    const std::string table = statusTable({row});
    const std::string fetched = statusTime(row.lastFetched);
    // statusTime gives a fixed width of nineteen characters for a set time. An unset time, like
    // lastChanged here, leaves an empty field.
    EXPECT_EQ(fetched.size(), 19u);
    EXPECT_EQ(table, "Name\tAddress\tLast fetched\tLast changed\tOutcome\n"
                     "Odd name  here\thttp://x/\t" +
                         fetched + "\t\tcould not fetch (a b)\n");
}

// Control characters other than tab, CR and LF are shown as a lowercase \xNN escape. A C1
// character encoded in UTF-8 (C2 80 to C2 9F) collapses to a single escape of its code. A C1 byte
// standing outside a complete sequence is escaped on its own. All other bytes pass through
// unchanged, invalid ones included, such as A0 and FF.
TEST(StatusTable, ShowsControlCharactersOfAFieldAndKeepsEveryOtherCharacter) {
    struct Case {
        const char* name;
        std::string field;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"ESC, BEL, DEL", "a\x1b[2J\x07\x7f", "a\\x1b[2J\\x07\\x7f"},
        {"NUL and other C0", std::string("a\0b\x01\x1f", 5), "a\\x00b\\x01\\x1f"},
        {"C1 as UTF-8", "x\xC2\x80y\xC2\x9F", "x\\x80y\\x9f"},
        {"stray C1 bytes",
         "x\x9B"
         "1m\x85",
         "x\\x9b1m\\x85"},
        {"letters, a no-break space and an emoji stay", "caf\xC3\xA9\xC2\xA0\xF0\x9F\x98\x80",
         "caf\xC3\xA9\xC2\xA0\xF0\x9F\x98\x80"},
        {"a cut-off sequence keeps its lead byte; its C1 byte is stray", "\xE2\x82 \xA0 \xFF",
         "\xE2\\x82 \xA0 \xFF"},
        {"a sequence whose second byte is a C1 byte stays whole", "\xE2\x80\x9C", "\xE2\x80\x9C"},
        {"a lead byte before a stray C1 byte", "\xC3\x9B\xE0\x9B", "\xC3\x9B\xE0\\x9b"},
    };
    for (const Case& c : cases) {
        // Each failure is labelled with the case's name.
        SCOPED_TRACE(c.name);
        SiteStatusRow row;
        row.name = c.field;
        row.address = "http://x/";
        row.outcome = "fetched";
        // The escaped name fills the first field, and the two unset times leave the two empty
        // fields between the address and the outcome.
        EXPECT_EQ(statusTable({row}), "Name\tAddress\tLast fetched\tLast changed\tOutcome\n" +
                                          c.shown + "\thttp://x/\t\t\tfetched\n");
    }
}

} // namespace
} // namespace korvane::history
