#pragma once

#include "filter/site_filters.h"
#include "history/history_store.h"
#include "history/latest_change.h"
#include "net/page_fetcher.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace korvane::scan {

// Keeps what a scan pass sees in the page history (history.sqlite in the program folder): each
// site's latest outcome, and a version of each page whose digest differs from the latest kept.
// Results are written in batches, one transaction for many sites, never one per site, on a thread
// of the recorder's own: compressing and writing pages overlaps the fetches instead of adding to
// them. At most two batches wait for that thread, so memory stays bounded.
//
// The history is a help, never a condition: when the file is damaged or cannot be written the
// pass goes on, and the problem is handed to onProblem once, on the thread that runs the pass.
class HistoryRecorder {
public:
    using ProblemHandler = std::function<void(const std::string& problem)>;

    // onUnusableFilter hears, once per site, of a page filter that cannot be used; the whole
    // page is compared for that site meanwhile. learnedNoise: as SiteFilters takes it.
    HistoryRecorder(const std::filesystem::path& folder, ProblemHandler onProblem,
                    filter::SiteFilters::UnusableHandler onUnusableFilter = {},
                    std::optional<bool> learnedNoise = std::nullopt);
    ~HistoryRecorder(); // writes what is pending and waits for it
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    // One site's fetch; digest is empty when the page did not arrive whole. comparedSummary: the
    // summary that sameComparedText made of this very page, kept with it when the page becomes a
    // new version; empty for a site without a filter or a page that was not compared.
    // reported: false when a filter or learned noise made a new page count as no change; the
    // next comparison is then still with the version last reported. rejudged: the page is the
    // latest kept version, judged again under an edited filter (see hiddenChangeToJudge).
    void record(const std::string& address, const net::FetchResult& page, const std::string& digest,
                const std::string& comparedSummary, bool reported = true, bool rejudged = false);

    // Whether the latest kept version of the site holds a change its filter hid, and the filter
    // has been edited since (a rule, the selector or a learned place changed, or the filter
    // went; a change of markup alone hidden by the text-only comparison is not judged again):
    // then the page is compared again with the version last reported, although its
    // digest is the check value, so that what the old filter hid is reported now.
    bool hiddenChangeToJudge(const std::string& address);

    // Whether a version of the site is kept.
    bool keeps(const std::string& address) { return latestKeptValidators(address) != nullptr; }

    // What the site's next request may send to be answered "not modified": the validators kept
    // with its latest version, if its check value is still that version's digest. Otherwise (an
    // edited list, a lost history, another address) none, and the request is a plain one.
    net::Validators validatorsFor(const std::string& address, const std::string& checkValue);

    struct ComparedVerdict {
        bool same = false;   // a version is kept and its compared text equals the page's
        std::string summary; // of the page's compared text, for record() to keep with it
    };
    // Whether a version of the site is kept and the page's visible text equals that of the
    // version last reported, with the summary of the page's visible text for record() to keep.
    // The summary kept with the latest version stands for the reported one's text, so a kept
    // page is read (and its text made) only when it was kept without one.
    // contentType: the page's Content-Type header, whose charset decodes its text.
    ComparedVerdict sameVisibleText(const std::string& address, const std::string& page,
                                    const std::string& contentType = {});

    // For a site with a page filter, whether a version of it is kept and the page's compared
    // text equals that version's; nothing for a site without a filter. filters.ini is read once
    // per recorder, so once per pass.
    // contentType: the page's Content-Type header, whose charset decodes its text.
    std::optional<ComparedVerdict> sameComparedText(const std::string& address,
                                                    const std::string& page,
                                                    const std::string& contentType = {});

    // The places whose own text differs between page and again, two copies fetched one after
    // the other, are learned as noise into the site's filter (not into one that is broken).
    // Then whether a version of the site is kept and its compared text equals the page's under
    // that filter, with the summary of the page's compared text under it; nothing when no
    // place was learned.
    std::optional<ComparedVerdict> onlyVolatileChanged(const std::string& address,
                                                       const std::string& page,
                                                       const std::string& again,
                                                       const std::string& contentType = {});

    // Noise that changes with time, the same in two copies fetched moments apart: the places of
    // the page whose own text alone differs from the site's latest kept version (the page of its
    // last pass), while the rest of its compared text is the same, are noted for record() to
    // keep. A place noted so on each of kTimeDrivenPasses passes in a row is learned into the
    // site's filter as a place of noise (as onlyVolatileChanged learns, within the same bounds),
    // and then the verdict is whether the page's compared text under it equals that of the
    // version last reported; nothing when nothing was learned.
    static constexpr int kTimeDrivenPasses = 3;
    std::optional<ComparedVerdict> timeDrivenNoise(const std::string& address,
                                                   const std::string& page,
                                                   const std::string& contentType = {});

    // The page against the latest version kept before it, as the changes window shows it: the
    // diff of the compared text for a site with a page filter.
    history::LatestChange changeTo(const std::string& address, const std::string& page,
                                   const std::string& contentType = {});

    // Writes everything recorded so far and returns when it is written.
    void flush();

private:
    using Batch = std::vector<history::SiteResult>;

    // The version last reported to the user (or first seen): what a change is judged against.
    // One still waiting to be written counts.
    std::optional<history::Version> reportedKept(const std::string& address);
    // Its digest alone, which is all an unchanged page needs.
    std::optional<std::string> latestKeptDigest(const std::string& address);
    const history::KeptValidators* latestKeptValidators(const std::string& address);
    void handOver();
    void writeBatches();
    void reportOnce();
    // Opened at the first site, so a pass without sites leaves no file behind.
    history::HistoryStore& reader();

    std::filesystem::path m_file;
    filter::SiteFilters m_filters;
    ProblemHandler m_onProblem;
    bool m_reported = false;

    // The file is waited for once per pass, not once by each of its connections.
    const std::shared_ptr<history::LockPatience> m_patience =
        std::make_shared<history::LockPatience>();

    // The pass's side.
    std::optional<history::HistoryStore> m_reader;
    // The latest kept digest of each site, read once per pass: an unchanged page then costs a
    // lookup, not a query.
    std::optional<std::unordered_map<std::string, history::KeptValidators>> m_latestDigests;
    Batch m_pending;
    std::size_t m_pendingBytes = 0;
    // The noise streaks found this pass, until record() takes them.
    std::unordered_map<std::string, std::string> m_streaks;
    std::chrono::steady_clock::time_point m_oldestPending;

    // Shared with the writing thread.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<const Batch>> m_queue; // oldest first; the front is being written
    bool m_closing = false;
    std::string m_writerProblem;
    std::thread m_writer; // started with the first batch
};

} // namespace korvane::scan
