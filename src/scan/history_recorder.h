#pragma once

#include "history/history_store.h"
#include "history/latest_change.h"
#include "net/page_fetcher.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane::scan {

// Keeps what a scan pass sees in the page history (history.sqlite in the program folder): each
// site's latest outcome, and a version of each page whose digest differs from the latest kept.
// Results are written in batches, one transaction for many sites, never one per site.
//
// The history is a help, never a condition: when the file is damaged or cannot be written the
// pass goes on, and the problem is handed to onProblem once.
class HistoryRecorder {
public:
    using ProblemHandler = std::function<void(const std::string& problem)>;

    HistoryRecorder(const std::filesystem::path& folder, ProblemHandler onProblem);
    ~HistoryRecorder(); // writes what is pending
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    // One site's fetch; digest is empty when the page did not arrive whole.
    void record(const std::string& address, const net::FetchResult& page,
                const std::string& digest);

    // Whether a version of the site is kept and the page's visible text equals its text.
    bool sameVisibleText(const std::string& address, const std::string& page);

    // The page against the latest version kept before it, as the changes window shows it.
    history::LatestChange changeTo(const std::string& address, const std::string& page);

    void flush();

private:
    // The latest kept version's page, including one still waiting to be written.
    std::optional<history::Version> latestKept(const std::string& address);
    // Its digest alone, which is all an unchanged page needs.
    std::optional<std::string> latestKeptDigest(const std::string& address);
    void reportOnce();
    // Opened at the first site, so a pass without sites leaves no file behind.
    history::HistoryStore& store();

    std::filesystem::path m_file;
    std::optional<history::HistoryStore> m_store;
    ProblemHandler m_onProblem;
    bool m_reported = false;
    std::vector<history::SiteResult> m_pending;
    std::size_t m_pendingBytes = 0;
    std::chrono::steady_clock::time_point m_oldestPending;
};

} // namespace korvane::scan
