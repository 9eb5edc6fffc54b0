#pragma once

#include "store/failure.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace korvane::history {

using Clock = std::chrono::system_clock;

// What the latest fetch of a site brought. The numbers are stored; never renumber them.
enum class FetchOutcome {
    Fetched = 0,
    CouldNotFetch = 1,
    CutOff = 2,
    TooLarge = 3,
    NotModified = 4, // the server said the page is the one kept; nothing was fetched
};

// One site's result in a pass.
struct SiteResult {
    std::string address; // as the scan compares it: blanks at both ends removed
    FetchOutcome outcome = FetchOutcome::Fetched;
    std::string reason;  // libcurl's reason when the page did not arrive whole
    long httpStatus = 0; // the answer's HTTP status, 0 when there was none
    Clock::time_point fetchedAt;
    std::string digest;      // the page's digest, for a fetched page
    std::string page;        // the page's bytes, for a fetched page
    std::string contentType; // the server's Content-Type header, which may name the charset
    // The answer's validators: kept with the latest version while its digest is this one's.
    std::string etag;
    std::string lastModified;
    // For a site with a page filter: the summary of the page's compared text, kept with the
    // version so that the next pass compares with it instead of reading the version again.
    std::string compared;
    // False: the caller found the digest to be the latest kept and left the page out; no version
    // is added for this result even if another process kept a different page meanwhile.
    bool pageIncluded = true;
    // False: a page filter or learned noise made this new version count as no change, so the
    // user was not told of it. The next comparison is then still with the version last reported.
    bool reported = true;
    // For a page that is the latest kept version (pageIncluded false) and was judged again
    // because its filter changed: compared and reported replace the kept version's.
    bool rejudged = false;
    // The places whose text alone differed from the page of the site's last pass, and on how
    // many passes in a row, as the pass that learns time-driven noise writes it; empty: none.
    std::string noiseStreak;
    // The new version is a change whose log line is still to be written: kept as not logged
    // until markLogged, so that a line that never got there is written later.
    bool logPending = false;
};

// A reported change kept as the site's latest version whose log line was not written.
struct Unlogged {
    std::string address;
    std::string digest;
};

struct Version {
    std::string digest;
    Clock::time_point fetchedAt;
    std::string page;
    std::string contentType = {}; // empty when not known (kept before content types were)
    bool reported = true;         // see SiteResult::reported
    std::int64_t id = 0;          // orders the versions of a site; 0 for one not yet written
};

// The latest kept version's digest and the validators of the latest answer that brought it.
struct KeptValidators {
    std::string digest;
    std::string etag;
    std::string lastModified;
    std::string compared;    // the summary of its compared text, empty when none was kept
    bool reported = true;    // see SiteResult::reported
    std::string noiseStreak; // see SiteResult::noiseStreak
};

// Whether another program held the history locked for longer than a store waits. Shared by the
// stores of one owner (a pass's reading and writing connections), so that the file is waited for
// once, a few seconds, and not once per connection.
struct LockPatience {
    std::atomic<bool> gaveUp = false;
};

struct SiteState {
    FetchOutcome outcome = FetchOutcome::Fetched;
    std::string reason;
    long httpStatus = 0; // 0 also for outcomes kept before the status was kept
    Clock::time_point checkedAt;
    std::optional<Clock::time_point> lastSuccess;
};

// The pages Korvane has seen change, per site keyed by its address, in history.sqlite of the
// program folder. SQLite in WAL mode with a busy timeout, so the window and a cron --scan share
// the file; SQLite coordinates the writers of both.
//
// A damaged or unwritable file never throws: every operation then fails quietly, and failure()
// holds the first thing that went wrong, with its reason, so the owner can tell the user once. A
// read that fails is such a problem, never taken for "nothing kept"; a kept page that cannot be
// read back (its stored size absurd, its bytes cut short) is one too, found before anything is
// allocated.
class HistoryStore {
public:
    static constexpr std::string_view kFileName = "history.sqlite";
    // Part of the problem's words when another program held the file locked for longer than a
    // store waits (a few seconds, once: after that, nothing waits for the file any more).
    static constexpr std::string_view kHeldElsewhere = "another program holds the file locked";

    struct Limits {
        int versionsPerSite = 10;
        // The files on disk: the database's pages in use (the compressed pages and the little
        // beside them) and the write-ahead log.
        std::int64_t maxBytes = std::int64_t{200} * 1024 * 1024;
    };
    enum class Access { ReadWrite, ReadOnly };

    explicit HistoryStore(const std::filesystem::path& file, Access access = Access::ReadWrite);
    // Read and write, sharing patience with the other stores of the same owner (null: its own).
    HistoryStore(const std::filesystem::path& file, std::shared_ptr<LockPatience> patience);
    HistoryStore(const std::filesystem::path& file, Limits limits);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // The first failure met, nothing while there was none.
    const std::optional<store::Failure>& failure() const { return m_failure; }
    // Its words, empty while there was none.
    const std::string& problem() const { return m_failure ? m_failure->detail : kNoProblem; }

    // In one transaction: each site's latest outcome (and its last success), and a new version of
    // each fetched page whose digest differs from the latest one kept for its site; then drops the
    // oldest versions beyond the limits. Fails, with the reason, when nothing was written.
    store::Result write(const std::vector<SiteResult>& results);

    // Newest first, at most count versions; the walk ends at a page that cannot be read back.
    std::vector<Version> latestVersions(std::string_view address, int count);
    // What a change is judged against: the newest version older than the version numbered
    // before that the user was told of (or that was the first seen); when none is kept, the
    // oldest version before it. Nothing when none is kept at all or its page cannot be read.
    std::optional<Version> reportedVersion(std::string_view address,
                                           std::int64_t before = INT64_MAX);
    std::optional<std::string> latestDigest(std::string_view address);
    // The summary of the compared text kept with the site's newest version of digest (letter
    // case and blanks at either end aside); nothing when no such version is kept, or it was kept
    // without one.
    std::optional<std::string> comparedOf(std::string_view address, std::string_view digest);
    // Every site whose latest version is a reported change not yet logged, oldest first.
    std::vector<Unlogged> unlogged();
    // Notes that these changes' log lines are written (or were another process's to write).
    store::Result markLogged(const std::vector<Unlogged>& changes);
    // The latest kept digest of every site with the validators kept beside it, in one read.
    std::unordered_map<std::string, KeptValidators> latestValidators();
    std::optional<SiteState> siteState(std::string_view address);
    // When the newest kept page was first fetched, if an earlier page is kept to differ from.
    std::optional<Clock::time_point> lastChangedAt(std::string_view address);
    std::int64_t compressedBytes();
    // The database's pages in use (free pages left by dropped versions are reused, not counted).
    std::int64_t usedBytes();
    int versionCount(std::string_view address);

    // Kept pages read back so far by every store of the process: what a comparison that should
    // go by summaries alone is checked against.
    static std::uint64_t pagesRead();

private:
    class Statement;
    class Transaction;
    struct WriteStatements;

    static inline const std::string kNoProblem;

    bool open(const std::filesystem::path& file, Access access);
    // SQLite's busy handler: whether to try again.
    static int waitWhileBusy(void* self, int count);
    bool exec(const char* sql);
    bool addStatusColumn();
    bool addValidatorColumns();
    bool addNoiseStreakColumn();
    bool fail(std::string_view what);
    // The same as a result: the first failure met, which a caller reports.
    store::Result failed(std::string_view what);
    // A problem that is no SQLite error: its words alone.
    bool damaged(std::string what);
    bool migrate();
    bool hasColumn(const char* table, const char* column);
    std::vector<std::string> compressNewPages(const std::vector<SiteResult>& results);
    // One result's outcome and, for a new page, its version; false when a step failed.
    bool recordResult(WriteStatements& statements, const SiteResult& result,
                      std::string& compressed, std::vector<std::int64_t>& touched);
    std::optional<std::int64_t> recordOutcome(Statement& upsert, const SiteResult& result);
    // The versions the statement gives (digest, fetched_at, size, body, content_type, reported,
    // id), newest first; the walk ends at a page that cannot be read back.
    std::vector<Version> readVersions(Statement& query, std::string_view address);
    bool addVersion(WriteStatements& statements, std::int64_t siteId, const SiteResult& result,
                    std::string& compressed, std::vector<std::int64_t>& touched);
    bool pruneSites(const std::vector<std::int64_t>& touchedSites);
    bool makeRoom(std::int64_t incoming);
    bool dropVersions(const std::vector<std::int64_t>& ids);
    std::int64_t pragma(const char* sql);
    std::int64_t walAllowance() const;

    sqlite3* m_db = nullptr;
    Limits m_limits;
    std::optional<store::Failure> m_failure;
    // False for a file from before content types were kept, opened read-only.
    bool m_hasContentType = true;
    // False for a file from before hidden changes were told apart, opened read-only: each of
    // its versions counts as reported.
    bool m_hasReported = true;
    // False for a file from before time-driven noise was learned, opened read-only.
    bool m_hasNoiseStreak = true;
    // Said once: the cap cannot hold even each site's last two versions.
    bool m_toldCapTooSmall = false;
    std::shared_ptr<LockPatience> m_patience;
    std::chrono::steady_clock::time_point m_busySince;
};

std::string_view outcomeText(FetchOutcome outcome);

} // namespace korvane::history
