#pragma once

#include "net/md5_hash.h"
#include "net/page_fetcher.h"
#include "scan/change_judge.h"
#include "scan/change_log.h"
#include "scan/hasher_on_first_use.h"
#include "scan/history_recorder.h"
#include "scan/page_source.h"
#include "scan/scan_observer.h"
#include "store/site_list_file.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvane::scan {

// One pass over every watched site in list order: fetch, digest, compare with the stored check
// value (without regard to case and surrounding blanks) and report, store and log each change.
//
// Records of changed sites are stored in batches, so a pass over thousands of changed sites does
// not rewrite the whole list once per site. Each write rewrites the whole list, so the batches
// grow with it: a batch is written once it is old enough (flushDelay for a small list, longer in
// proportion to the size of a large one) or holds enough changes (a share of the list), whether the
// pass is between two sites or waiting for a page (then a helper thread writes it), and at the end
// of the pass. A first pass over the whole list thus rewrites it a bounded number of times, and the
// bytes written grow with the changes, not with their square. A change's log line is written right
// after its record is stored, never before, and never for a record that could not be stored: a pass
// ended at any moment, or on a full disk, leaves the stored check value and the log agreeing, and
// the next pass reports again what was not stored.
//
// Other processes may scan the same folder at the same time. A change is compared once more with
// the record as it is on disk, when it is found and again under the list's lock when it is
// stored: a new check value that another process already stored is neither listed nor logged a
// second time.
class ScanPass {
public:
    struct Settings {
        bool logEnabled = true;
        std::chrono::milliseconds flushDelay{200};
        // Where every fetch is kept; none: no history.
        HistoryRecorder* history = nullptr;
        // A page whose digest changed but whose visible text equals the latest kept version's is
        // stored, not reported (needs history).
        bool textOnly = false;
        // A page whose compared text changed since a kept version is fetched once more,
        // volatileWait after the first copy: places that differ between the two copies change
        // on every visit, and places that differed on each of the last passes while the rest of
        // the page stayed the same change with time; both are learned into the site's filter
        // and do not count (needs history). The copy is fetched beside the pass by the page
        // source when it can, by refetch otherwise; the site's result waits for it, and the
        // results of the sites after it wait in turn, so that everything is told, stored and
        // logged in list order.
        bool volatileLines = false;
        FetchFunction refetch = {};
        std::chrono::milliseconds volatileWait{0};
        // The time the wait is measured by; empty: the steady clock. Tests drive it by hand.
        std::function<std::chrono::steady_clock::time_point()> clock = {};
        // Told once per site whose page filter cannot be used, when the pass first needs it.
        filter::SiteFilters::UnusableHandler unusableFilter = {};
        // Whether learned places of noise are left out; none: as kv.ini says.
        std::optional<bool> learnedNoise = std::nullopt;
    };

    // Pages come from pages, which may fetch them ahead of the pass.
    ScanPass(store::SiteListFile& sites, PageSource& pages, HasherSource hasher, ChangeLog& log,
             ScanObserver& observer, Settings settings);
    // Each page is fetched by fetch at its site's turn.
    ScanPass(store::SiteListFile& sites, FetchFunction fetch, HasherSource hasher, ChangeLog& log,
             ScanObserver& observer, Settings settings);
    ~ScanPass(); // stores what is still pending

    ScanPass(const ScanPass&) = delete;
    ScanPass& operator=(const ScanPass&) = delete;

    PassSummary run();

    // Stores the records still pending. Called on the thread that runs the pass.
    void flush();

    // What judges this pass's changes; none without a history.
    ChangeJudge* judge() { return m_judge ? &*m_judge : nullptr; }

    // Stores what is pending and ends the pass: nothing it finds afterwards is stored or logged.
    // Safe to call from any thread (a signal watcher); the observer hears nothing of it.
    void storePendingAndStop();

    // Ends the pass once the site in hand is through (a page still awaited is given up by the
    // page source's wait, and that site is left as it was): what the pass found is stored on its
    // own thread, the page history first, then the list and the log, so that no change is logged
    // without its kept version. Safe to call from any thread (a signal watcher).
    void stopBeforeNextSite();

private:
    struct Pending {
        int number;
        store::SiteRecord record;
        bool reported = true; // false: a change of markup alone, stored but not logged
        // A change a filter hid, reported now that the filter was edited: its check value is
        // already stored, and it is logged all the same.
        bool rejudged = false;
        // The summary of the compared text that decided the change; empty: its digest did.
        std::string comparedSummary = {};
    };
    // What a write found that the observer must hear on the pass's own thread.
    struct Notice {
        enum class Kind { KeyReused, LogFailed, NotStored };
        Kind kind = Kind::LogFailed;
        int number = 0;      // KeyReused; NotStored: how many changes
        std::string address; // KeyReused
        store::Failure why;  // NotStored, LogFailed
    };

    // Whether the pass goes on to the next site after one site's turn.
    enum class Turn { Next, Ended };

    // One site's turn once its page is in and judged: what is left to tell, store and log, which
    // waits while an earlier site's second copy is awaited.
    struct Found {
        enum class Kind { NotModified, Missed, Fetched };
        Kind kind = Kind::Fetched;
        int number = 0;
        store::SiteRecord site;
        net::FetchResult page;
        SkipReason skipReason = SkipReason::NoContent; // Missed
        std::string digest;
        bool changed = false; // its digest is new, or its hidden change is judged again
        bool rejudged = false;
        ChangeJudge::Verdict verdict;
        // The second copy is awaited: from the page source by its ticket, or (0) by refetch
        // once due.
        bool awaitingCopy = false;
        std::chrono::steady_clock::time_point due;
        std::uint64_t ticket = 0;
        // The copy was given up for a stop: the site stays as it was, for the next pass.
        bool givenUp = false;
    };

    // One site's turn: its page fetched, digested and compared; what it found is applied at once,
    // or queued behind a site that awaits its second copy.
    Turn checkSite(int number, const store::SiteRecord& site);
    // Applies the found turns at the front of the queue whose second copy is in; with wait, waits
    // for the copies until the queue is empty.
    Turn applyFound(bool wait);
    // Takes the front turn's second copy and judges the page again with it; false when it is not
    // in yet and wait is false.
    bool settleCopy(Found& found, bool wait);
    // Tells, queues and keeps one turn's result.
    Turn apply(Found& found);
    // The turns still queued are dropped: their sites stay as they were.
    void dropFound();
    std::chrono::steady_clock::time_point now() const;
    std::size_t foundBytes() const;
    // Queues the site's new check value; false when the pass was stopped meanwhile.
    bool queueChange(int number, const store::SiteRecord& site, const std::string& digest,
                     bool reported, bool rejudged = false, const std::string& comparedSummary = {});
    // Keeps the fetch in the page history, when there is one, as verdict judged it.
    void recordFetch(const std::string& address, const net::FetchResult& page,
                     const std::string& digest, const ChangeJudge::Verdict& verdict = {},
                     bool rejudged = false, bool logPending = false);
    // Logs the changes an earlier pass stored but could not log (a full disk, a kill between
    // the two), as the page history keeps them; each once.
    void logWhatWasNotLogged();
    // Notes in the page history that these changes' log lines are written.
    void markLogged(const std::vector<history::Unlogged>& changes);
    bool stopped();
    net::FetchResult fetchStoringPending(int number, const std::string& address);
    // Runs fetch, a wait for a page, with what is pending stored meanwhile.
    net::FetchResult storingPending(const std::function<net::FetchResult()>& fetch);
    void makeJudge();
    void watch();
    void stopWatching();
    // The caller holds m_mutex.
    void writePendingLocked(bool keepNotices);
    // Whether the check value another process stored for the pending change of site number
    // stands for a page whose compared text is the one that decided this change.
    bool storedElsewhere(const std::map<int, const Pending*>& byNumber, int number,
                         const std::string& storedValue);
    void deliverNotices();
    void writeIfDue();
    // The caller holds m_mutex.
    bool batchDueLocked() const;
    void sizeBatches(int count);
    void skip(int number, const std::string& address, SkipReason reason);
    int notStored();
    // Whether the record of site number holds digest on disk by now.
    bool storedMeanwhile(int number, const store::SiteRecord& site,
                         const std::string& digest) const;

    store::SiteListFile& m_sites;
    std::unique_ptr<PageSource> m_ownPages;
    PageSource& m_pages;
    HasherSource m_hasher;
    ChangeLog& m_log;
    ScanObserver& m_observer;
    Settings m_settings;
    std::optional<ChangeJudge> m_judge; // with a history only
    PassSummary m_summary;
    std::deque<Found> m_found; // in list order

    // Shared with the helper thread and storePendingAndStop, under m_mutex. Writes go through an
    // object of their own, so they never meet the pass's reads of m_sites in one cache.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    store::SiteListFile m_writer;
    std::vector<Pending> m_pending;
    std::chrono::steady_clock::time_point m_oldestPending;
    // When a batch is due, as this pass's list size makes it.
    std::chrono::milliseconds m_batchAge{0};
    std::size_t m_batchChanges = 0;
    std::vector<Notice> m_notices;
    int m_notStored = 0; // reported changes whose record could not be written
    int m_notLogged = 0; // stored changes whose log line could not be written
    std::optional<store::Failure> m_logFailure;
    bool m_fetching = false; // the pass waits for a page
    bool m_stopped = false;
    bool m_quit = false; // the helper thread ends
    // stopBeforeNextSite was called: the helper thread writes nothing more, the pass stores.
    std::atomic<bool> m_stopBeforeNext = false;
    std::thread m_watcher;
};

} // namespace korvane::scan
