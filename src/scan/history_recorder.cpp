#include "history_recorder.h"

#include "history/line_diff.h"
#include "history/visible_text.h"

namespace korvane::scan {

namespace {

// A batch is written when it holds this many sites or page bytes, or is this old: large enough
// that a pass costs few transactions, small enough that memory stays low and a version is soon
// there for the changes window.
constexpr std::size_t kBatchSites = 500;
constexpr std::size_t kBatchBytes = std::size_t{4} << 20;
constexpr std::chrono::seconds kBatchAge{1};

// A page that did not arrive whole; an empty page counts as none, as the pass treats it.
history::FetchOutcome missedOutcome(const net::FetchResult& page) {
    if (page.tooLarge) {
        return history::FetchOutcome::TooLarge;
    }
    return page.complete || page.body.empty() ? history::FetchOutcome::CouldNotFetch
                                              : history::FetchOutcome::CutOff;
}

} // namespace

HistoryRecorder::HistoryRecorder(const std::filesystem::path& folder, ProblemHandler onProblem)
    : m_file(folder / history::HistoryStore::kFileName), m_onProblem(std::move(onProblem)) {}

history::HistoryStore& HistoryRecorder::store() {
    if (!m_store) {
        m_store.emplace(m_file);
        reportOnce();
    }
    return *m_store;
}

HistoryRecorder::~HistoryRecorder() {
    try {
        flush();
    } catch (...) {
        // Nothing may leave a destructor; the history misses one batch at worst.
    }
}

void HistoryRecorder::reportOnce() {
    if (!m_reported && m_store && !m_store->problem().empty()) {
        m_reported = true;
        if (m_onProblem) {
            m_onProblem(m_store->problem());
        }
    }
}

void HistoryRecorder::record(const std::string& address, const net::FetchResult& page,
                             const std::string& digest) {
    history::SiteResult result;
    result.address = address;
    result.outcome = digest.empty() ? missedOutcome(page) : history::FetchOutcome::Fetched;
    result.reason = page.complete && page.body.empty() ? "the page is empty" : page.error;
    result.fetchedAt = history::Clock::now();
    if (!digest.empty()) {
        result.digest = digest;
        // Only a page that is not the latest kept is carried to the store; an unchanged pass
        // writes outcomes alone.
        result.pageIncluded = latestKeptDigest(address) != digest;
        if (result.pageIncluded) {
            result.page = page.body;
            m_pendingBytes += page.body.size();
        }
    }
    if (m_pending.empty()) {
        m_oldestPending = std::chrono::steady_clock::now();
    }
    m_pending.push_back(std::move(result));
    if (m_pending.size() >= kBatchSites || m_pendingBytes >= kBatchBytes ||
        std::chrono::steady_clock::now() - m_oldestPending >= kBatchAge) {
        flush();
    }
}

void HistoryRecorder::flush() {
    if (m_pending.empty()) {
        return;
    }
    store().write(m_pending);
    m_pending.clear();
    m_pendingBytes = 0;
    reportOnce();
}

std::optional<std::string> HistoryRecorder::latestKeptDigest(const std::string& address) {
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        if (it->address == address && it->pageIncluded && !it->digest.empty()) {
            return it->digest;
        }
    }
    std::optional<std::string> digest = store().latestDigest(address);
    reportOnce();
    return digest;
}

std::optional<history::Version> HistoryRecorder::latestKept(const std::string& address) {
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        if (it->address == address && it->pageIncluded && !it->digest.empty()) {
            return history::Version{it->digest, it->fetchedAt, it->page};
        }
    }
    std::vector<history::Version> versions = store().latestVersions(address, 1);
    reportOnce();
    if (versions.empty()) {
        return std::nullopt;
    }
    return std::move(versions.front());
}

bool HistoryRecorder::sameVisibleText(const std::string& address, const std::string& page) {
    const std::optional<history::Version> latest = latestKept(address);
    if (!latest) {
        return false;
    }
    const auto [kept, now] = history::visibleTexts(latest->page, page);
    return kept == now;
}

history::LatestChange HistoryRecorder::changeTo(const std::string& address,
                                                const std::string& page) {
    history::LatestChange change;
    const std::optional<history::Version> latest = latestKept(address);
    change.newerFetchedAt = history::Clock::now();
    if (!latest) {
        change.state = history::LatestChange::State::NoEarlier;
        return change;
    }
    change.olderFetchedAt = latest->fetchedAt;
    const auto [kept, now] = history::visibleTexts(latest->page, page);
    change.hunks = history::lineDiff(kept, now);
    change.state = change.hunks.empty() ? history::LatestChange::State::MarkupOnly
                                        : history::LatestChange::State::TextChanged;
    return change;
}

} // namespace korvane::scan
