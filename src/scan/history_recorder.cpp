#include "history_recorder.h"

#include "page/read_bound.h"
#include "store/site_list_file.h"

#include <algorithm>
#include <utility>

namespace korvane::scan {

namespace {

// A batch is handed to the writing thread when it holds this many sites or page bytes, or is this
// old: large enough that a pass costs few transactions, small enough that memory stays low and a
// version is soon there for the changes window.
constexpr std::size_t kBatchSites = 500;
constexpr std::size_t kBatchBytes = std::size_t{4} << 20;
constexpr std::chrono::seconds kBatchAge{1};
constexpr std::size_t kBatchesWaiting = 2;

// A page that did not arrive whole; an empty page counts as none, as the pass treats it.
history::FetchOutcome missedOutcome(const net::FetchResult& page) {
    if (page.tooLarge) {
        return history::FetchOutcome::TooLarge;
    }
    if (page.badEncoding) {
        return history::FetchOutcome::CutOff;
    }
    return page.complete || page.body.empty() ? history::FetchOutcome::CouldNotFetch
                                              : history::FetchOutcome::CutOff;
}

// The newest result in batch that carries a reported page of the address.
const history::SiteResult* newestReportedPage(const std::vector<history::SiteResult>& batch,
                                              const std::string& address) {
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        if (it->address == address && !it->digest.empty() &&
            ((it->pageIncluded && it->reported) || (it->rejudged && it->reported))) {
            return &*it;
        }
    }
    return nullptr;
}

} // namespace

HistoryRecorder::HistoryRecorder(const std::filesystem::path& folder, ProblemHandler onProblem)
    : m_file(folder / history::HistoryStore::kFileName), m_onProblem(std::move(onProblem)) {}

HistoryRecorder::~HistoryRecorder() {
    try {
        flush();
    } catch (...) {
        // Nothing may leave a destructor; the history misses one batch at worst.
    }
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    if (m_writer.joinable()) {
        m_writer.join();
    }
}

history::HistoryStore& HistoryRecorder::reader() {
    if (!m_reader) {
        m_reader.emplace(m_file, m_patience);
    }
    return *m_reader;
}

void HistoryRecorder::reportOnce() {
    if (m_reported) {
        return;
    }
    std::string problem = m_reader ? m_reader->problem() : std::string();
    if (problem.empty()) {
        const std::lock_guard lock(m_mutex);
        problem = m_writerProblem;
    }
    if (!problem.empty()) {
        m_reported = true;
        if (m_onProblem) {
            m_onProblem(problem);
        }
    }
}

void HistoryRecorder::record(const std::string& address, const net::FetchResult& page,
                             const std::string& digest, const std::string& comparedSummary,
                             bool reported, bool rejudged, const std::string& noiseStreak,
                             bool logPending) {
    const std::lock_guard passLock(m_passMutex);
    history::SiteResult result;
    result.address = address;
    result.outcome = page.notModified ? history::FetchOutcome::NotModified
                     : digest.empty() ? missedOutcome(page)
                                      : history::FetchOutcome::Fetched;
    if (page.notModified) {
        // Nothing else: the kept version and its validators stay as they are.
    } else if (page.complete && page.body.empty()) {
        result.reason = page.status >= 400 ? "server error " + std::to_string(page.status)
                                           : std::string("the page is empty");
    } else if (page.complete) {
        result.reason = page::digestOnlyReason(page.body);
    } else {
        result.reason = page.error;
    }
    result.httpStatus = page.status;
    result.fetchedAt = history::Clock::now();
    if (!digest.empty()) {
        result.digest = digest;
        result.etag = page.etag;
        result.lastModified = page.lastModified;
        // Only a page that is not the latest kept is carried to the store; an unchanged pass
        // writes outcomes alone (and the validators, where the server sent new ones).
        const std::optional<std::string> latestDigest = latestKeptDigest(address);
        result.pageIncluded = latestDigest != digest;
        result.logPending = logPending && result.pageIncluded;
        // The first version seen of a site is what its next change is judged against.
        result.reported = reported || !latestDigest;
        history::KeptValidators& kept = (*m_latestDigests)[address];
        if (result.pageIncluded) {
            // An unchanged page keeps the summary of its version.
            kept.compared = comparedSummary;
            kept.reported = result.reported;
            result.compared = kept.compared;
        } else if (rejudged) {
            result.rejudged = true;
            kept.compared = comparedSummary;
            kept.reported = kept.reported || reported;
            result.compared = kept.compared;
            result.reported = reported;
        } else if (kept.compared.empty() && !comparedSummary.empty()) {
            // A version kept before its text was summarised gets the summary made of it now,
            // so that its page is not read again; whether it was reported stays as it is.
            result.rejudged = true;
            kept.compared = comparedSummary;
            result.compared = kept.compared;
            result.reported = kept.reported;
        }
        kept.digest = digest;
        // A streak of time-driven noise goes on only on the passes that find it again.
        result.noiseStreak = noiseStreak;
        kept.noiseStreak = result.noiseStreak;
        kept.etag = page.etag;
        kept.lastModified = page.lastModified;
        if (result.pageIncluded) {
            result.page = page.body;
            result.contentType = page.contentType;
            m_pendingBytes += page.body.size();
        }
    }
    if (m_pending.empty()) {
        m_oldestPending = std::chrono::steady_clock::now();
    }
    m_pending.push_back(std::move(result));
    if (m_pending.size() >= kBatchSites || m_pendingBytes >= kBatchBytes ||
        std::chrono::steady_clock::now() - m_oldestPending >= kBatchAge) {
        handOver();
    }
    reportOnce();
}

void HistoryRecorder::handOver() {
    if (m_pending.empty()) {
        return;
    }
    auto batch = std::make_shared<const Batch>(std::move(m_pending));
    m_pending.clear();
    m_pendingBytes = 0;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < kBatchesWaiting; });
    m_queue.push_back(std::move(batch));
    if (!m_writer.joinable()) {
        m_writer = std::thread([this] { writeBatches(); });
    }
    lock.unlock();
    m_changed.notify_all();
}

void HistoryRecorder::writeBatches() {
    // A connection of the thread's own: SQLite connections are not shared between threads here.
    std::optional<history::HistoryStore> store;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || !m_queue.empty(); });
        if (m_queue.empty()) {
            return;
        }
        const std::shared_ptr<const Batch> batch = m_queue.front();
        lock.unlock();
        if (!store) {
            store.emplace(m_file, m_patience);
        }
        const store::Result written = store->write(*batch);
        lock.lock();
        if (m_writerProblem.empty()) {
            m_writerProblem = written ? store->problem() : written.failure().detail;
        }
        // Taken off only once written, so a reader finds the batch either here or in the file.
        m_queue.pop_front();
        m_changed.notify_all();
    }
}

void HistoryRecorder::flush() {
    const std::lock_guard passLock(m_passMutex);
    writeOut();
    reportOnce();
}

void HistoryRecorder::writeOut() {
    const std::lock_guard passLock(m_passMutex);
    handOver();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty(); });
}

bool HistoryRecorder::keeps(const std::string& address) {
    const std::lock_guard passLock(m_passMutex);
    return latestKept(address) != nullptr;
}

const history::KeptValidators* HistoryRecorder::latestKept(const std::string& address) {
    const std::lock_guard passLock(m_passMutex);
    if (!m_latestDigests) {
        // Batches of an earlier pass of this recorder are in the file before it is read.
        flush();
        m_latestDigests = reader().latestValidators();
        reportOnce();
    }
    const auto found = m_latestDigests->find(address);
    return found == m_latestDigests->end() ? nullptr : &found->second;
}

std::optional<std::string> HistoryRecorder::latestKeptDigest(const std::string& address) {
    if (const history::KeptValidators* kept = latestKept(address)) {
        return kept->digest;
    }
    return std::nullopt;
}

net::Validators HistoryRecorder::validatorsFor(const std::string& address,
                                               const std::string& checkValue) {
    const std::lock_guard passLock(m_passMutex);
    const history::KeptValidators* kept = latestKept(address);
    if (kept == nullptr || !store::sameCheckValue(kept->digest, checkValue)) {
        return {};
    }
    return {kept->etag, kept->lastModified};
}

std::optional<history::Version> HistoryRecorder::reportedKept(const std::string& address) {
    const std::lock_guard passLock(m_passMutex);
    // A rejudged result names a version whose page is already kept, so the page is read there.
    const auto fromResult = [this, &address](const history::SiteResult& r) {
        if (r.pageIncluded) {
            return std::optional<history::Version>(
                history::Version{r.digest, r.fetchedAt, r.page, r.contentType, true, 0});
        }
        std::vector<history::Version> latest = reader().latestVersions(address, 1);
        return latest.empty() ? std::nullopt
                              : std::optional<history::Version>(std::move(latest.front()));
    };
    if (const history::SiteResult* r = newestReportedPage(m_pending, address)) {
        return fromResult(*r);
    }
    {
        std::unique_lock lock(m_mutex);
        for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
            if (const history::SiteResult* r = newestReportedPage(**it, address)) {
                const history::SiteResult found = *r;
                lock.unlock();
                return fromResult(found);
            }
        }
    }
    // Batches still being written hold no reported version of the site, so the file's newest
    // reported one is it, whether or not they are in yet.
    std::optional<history::Version> version = reader().reportedVersion(address);
    reportOnce();
    return version;
}

std::optional<history::Version> HistoryRecorder::latestVersion(const std::string& address) {
    const std::lock_guard passLock(m_passMutex);
    std::vector<history::Version> latest = reader().latestVersions(address, 1);
    reportOnce();
    if (latest.empty()) {
        return std::nullopt;
    }
    return std::move(latest.front());
}

} // namespace korvane::scan
