#pragma once

#include "history/history_store.h"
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

    HistoryRecorder(const std::filesystem::path& folder, ProblemHandler onProblem);
    ~HistoryRecorder(); // writes what is pending and waits for it
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    // One site's fetch; digest is empty when the page did not arrive whole. comparedSummary: the
    // summary of this very page's compared text, kept with it when the page becomes a new
    // version; empty for a site without one. reported: false when the judge found a new page to
    // be no change; the next comparison is then still with the version last reported. rejudged:
    // the page is the latest kept version, judged again under an edited filter. noiseStreak: a
    // streak of time-driven noise going on, kept with the site; empty: it ends. logPending: the
    // page is a change whose log line the pass is still to write (see SiteResult::logPending).
    void record(const std::string& address, const net::FetchResult& page, const std::string& digest,
                const std::string& comparedSummary, bool reported = true, bool rejudged = false,
                const std::string& noiseStreak = {}, bool logPending = false);

    // Whether a version of the site is kept.
    bool keeps(const std::string& address);

    // What the site's next request may send to be answered "not modified": the validators kept
    // with its latest version, if its check value is still that version's digest. Otherwise (an
    // edited list, a lost history, another address) none, and the request is a plain one.
    net::Validators validatorsFor(const std::string& address, const std::string& checkValue);

    // The site's latest kept version as this pass left it (what record() took counts): its
    // digest, validators, compared summary and noise streak; null when none is kept. Read from
    // the file once per pass, so an unchanged page costs a lookup, not a query.
    const history::KeptValidators* latestKept(const std::string& address);

    // The version last reported to the user (or first seen): what a change is judged against.
    // One still waiting to be written counts.
    std::optional<history::Version> reportedKept(const std::string& address);

    // The site's latest version in the file, page and all.
    std::optional<history::Version> latestVersion(const std::string& address);

    // Writes everything recorded so far and returns when it is written.
    void flush();

    // The same from any thread, without telling onProblem: what the pass stores in the site list
    // has its version in the file first, so that another process can compare with it.
    void writeOut();

private:
    using Batch = std::vector<history::SiteResult>;

    // Its digest alone, which is all an unchanged page needs.
    std::optional<std::string> latestKeptDigest(const std::string& address);
    void handOver();
    void writeBatches();
    void reportOnce();
    // Opened at the first site, so a pass without sites leaves no file behind.
    history::HistoryStore& reader();

    std::filesystem::path m_file;
    ProblemHandler m_onProblem;
    bool m_reported = false;

    // The file is waited for once per pass, not once by each of its connections.
    const std::shared_ptr<history::LockPatience> m_patience =
        std::make_shared<history::LockPatience>();

    // The pass's side, taken by the pass's thread and by writeOut's.
    std::recursive_mutex m_passMutex;
    std::optional<history::HistoryStore> m_reader;
    // The latest kept digest of each site, read once per pass: an unchanged page then costs a
    // lookup, not a query.
    std::optional<std::unordered_map<std::string, history::KeptValidators>> m_latestDigests;
    Batch m_pending;
    std::size_t m_pendingBytes = 0;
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
