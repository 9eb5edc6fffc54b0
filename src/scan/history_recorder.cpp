#include "history_recorder.h"

#include "diff/line_diff.h"
#include "filter/filter_file.h"
#include "page/read_bound.h"
#include "page/streamed_text.h"
#include "page/visible_text.h"
#include "store/site_list_file.h"

#include <algorithm>
#include <future>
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

HistoryRecorder::HistoryRecorder(const std::filesystem::path& folder, ProblemHandler onProblem,
                                 filter::SiteFilters::UnusableHandler onUnusableFilter,
                                 std::optional<bool> learnedNoise)
    : m_file(folder / history::HistoryStore::kFileName),
      m_filters(folder, std::move(onUnusableFilter), learnedNoise),
      m_onProblem(std::move(onProblem)) {}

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
                             bool reported, bool rejudged) {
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
        const auto streak = m_streaks.find(address);
        if (streak != m_streaks.end()) {
            result.noiseStreak = std::move(streak->second);
            m_streaks.erase(streak);
        }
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
    handOver();
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.empty(); });
    }
    reportOnce();
}

const history::KeptValidators* HistoryRecorder::latestKeptValidators(const std::string& address) {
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
    if (const history::KeptValidators* kept = latestKeptValidators(address)) {
        return kept->digest;
    }
    return std::nullopt;
}

net::Validators HistoryRecorder::validatorsFor(const std::string& address,
                                               const std::string& checkValue) {
    const history::KeptValidators* kept = latestKeptValidators(address);
    if (kept == nullptr || !store::sameCheckValue(kept->digest, checkValue)) {
        return {};
    }
    return {kept->etag, kept->lastModified};
}

std::optional<history::Version> HistoryRecorder::reportedKept(const std::string& address) {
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

bool HistoryRecorder::hiddenChangeToJudge(const std::string& address) {
    const history::KeptValidators* kept = latestKeptValidators(address);
    if (kept == nullptr || kept->reported) {
        return false;
    }
    const filter::CompiledFilter* filter = m_filters.find(address);
    if (filter == nullptr) {
        // Judged again only if a filter hid it and has gone since; a change of markup alone that
        // the text-only comparison let pass is not judged on every pass.
        return !kept->compared.empty() && !filter::isVisibleTextSummary(kept->compared);
    }
    return !filter->madeUnder(kept->compared);
}

HistoryRecorder::ComparedVerdict HistoryRecorder::sameVisibleText(const std::string& address,
                                                                  const std::string& page,
                                                                  const std::string& contentType) {
    // Read without a tree: nothing but the lines is needed, and the tree is most of the cost.
    const std::vector<std::string> now = page::streamedVisibleText(page, contentType);
    std::string summary = filter::visibleTextSummary(now);
    // The latest version, reported or found to read as the one reported, holds the summary of
    // the reported version's text (one hidden by a filter holds the filter's: not this).
    const history::KeptValidators* kept = latestKeptValidators(address);
    if (kept != nullptr && filter::isVisibleTextSummary(kept->compared)) {
        const bool same = summary == kept->compared;
        return {same, std::move(summary)};
    }
    // Kept before summaries were: read once, and this page's summary is kept from now on.
    const std::optional<history::Version> reported = reportedKept(address);
    const bool same =
        reported && page::streamedVisibleText(reported->page, reported->contentType) == now;
    return {same, std::move(summary)};
}

std::optional<HistoryRecorder::ComparedVerdict>
HistoryRecorder::sameComparedText(const std::string& address, const std::string& page,
                                  const std::string& contentType) {
    const filter::CompiledFilter* filter = m_filters.find(address);
    if (filter == nullptr) {
        return std::nullopt;
    }
    // The summary of the kept version's compared text, kept with it, spares reading and parsing
    // that version again: parsing is most of a comparison's cost. A version kept under this
    // very filter and not reported has the compared text of the one last reported, so its
    // summary stands for that one's.
    const history::KeptValidators* keptSummary = latestKeptValidators(address);
    if (keptSummary != nullptr && filter->madeUnder(keptSummary->compared)) {
        const std::vector<std::string> now = filter->comparedLines(page, contentType);
        std::string summary = filter->summary(now);
        const bool same = summary == keptSummary->compared;
        return ComparedVerdict{same, std::move(summary)};
    }
    const std::optional<history::Version> reported = reportedKept(address);
    if (!reported) {
        // Summarised all the same, for the next pass to compare with.
        return ComparedVerdict{false, filter->summary(filter->comparedLines(page, contentType))};
    }
    // Kept before summaries were, or under another filter: the two pages are independent, so
    // the kept one is read on a thread of its own meanwhile.
    auto kept = std::async(std::launch::async, [filter, &reported] {
        return filter->comparedLines(reported->page, reported->contentType);
    });
    const std::vector<std::string> now = filter->comparedLines(page, contentType);
    const bool same = kept.get() == now;
    return ComparedVerdict{same, filter->summary(now)};
}

std::optional<HistoryRecorder::ComparedVerdict>
HistoryRecorder::onlyVolatileChanged(const std::string& address, const std::string& page,
                                     const std::string& again, const std::string& contentType) {
    // A broken filter is named and the whole page compared; nothing is learned into it.
    if (m_filters.broken(address)) {
        return std::nullopt;
    }
    const filter::CompiledFilter* filter = m_filters.find(address);
    const filter::CompiledFilter& scope =
        filter != nullptr ? *filter : filter::SiteFilters::wholePage();
    // The page is read into its tree once: for the places, then for its text under them.
    const filter::ParsedPage first(page, contentType);
    const std::vector<std::string> places =
        scope.differingPlaces(first, filter::ParsedPage(again, contentType));
    if (places.empty()) {
        return std::nullopt;
    }
    const filter::CompiledFilter* learned = m_filters.learn(address, places);
    if (learned == nullptr) {
        return std::nullopt;
    }
    // The kept version's text under places just learned was never made: it is read this once,
    // and the summary kept with this page stands for it from now on.
    const std::optional<history::Version> reported = reportedKept(address);
    std::vector<std::string> now = learned->comparedLines(first);
    const bool same =
        reported && learned->comparedLines(reported->page, reported->contentType) == now;
    return ComparedVerdict{same, learned->summary(now)};
}

namespace {

// A streak as the history keeps it: the count of passes, then one place a line.
struct NoiseStreak {
    int passes = 0;
    std::vector<std::string> places;
};

NoiseStreak parseStreak(const std::string& kept) {
    NoiseStreak streak;
    std::size_t at = 0;
    bool first = true;
    while (at <= kept.size() && !kept.empty()) {
        const std::size_t end = std::min(kept.find('\n', at), kept.size());
        const std::string line = kept.substr(at, end - at);
        if (first) {
            try {
                streak.passes = std::stoi(line);
            } catch (const std::exception&) {
                return {}; // not written by this program: no streak
            }
            first = false;
        } else if (!line.empty()) {
            streak.places.push_back(line);
        }
        at = end + 1;
    }
    return streak;
}

std::string streakText(const NoiseStreak& streak) {
    std::string text = std::to_string(streak.passes);
    for (const std::string& place : streak.places) {
        text += '\n' + place;
    }
    return text;
}

} // namespace

std::optional<HistoryRecorder::ComparedVerdict>
HistoryRecorder::timeDrivenNoise(const std::string& address, const std::string& page,
                                 const std::string& contentType) {
    // A broken filter is named and the whole page compared; nothing is learned into it.
    const history::KeptValidators* kept = latestKeptValidators(address);
    if (kept == nullptr || m_filters.broken(address)) {
        return std::nullopt;
    }
    std::vector<history::Version> latest = reader().latestVersions(address, 1);
    reportOnce();
    if (latest.empty() || latest.front().digest != kept->digest) {
        return std::nullopt;
    }
    const history::Version& last = latest.front();
    const filter::CompiledFilter* filter = m_filters.find(address);
    const filter::CompiledFilter& scope =
        filter != nullptr ? *filter : filter::SiteFilters::wholePage();
    const filter::ParsedPage before(last.page, last.contentType);
    const filter::ParsedPage now(page, contentType);
    const std::vector<std::string> places = scope.differingPlaces(before, now);
    if (places.empty()) {
        return std::nullopt;
    }
    // The places found on the passes before, found again now; or these, from the start.
    NoiseStreak streak = parseStreak(kept->noiseStreak);
    if (streak.places.empty()) {
        streak = NoiseStreak{1, places};
    } else {
        std::vector<std::string> again;
        for (const std::string& place : streak.places) {
            if (std::find(places.begin(), places.end(), place) != places.end()) {
                again.push_back(place);
            }
        }
        // A pass counts only where nothing else changed: with those places left out, the two
        // read the same. A real change ends the streak.
        if (again.empty()) {
            return std::nullopt;
        }
        filter::PageFilter quieter = filter::FilterFile(m_file.parent_path()).read(address);
        quieter.learned.insert(quieter.learned.end(), again.begin(), again.end());
        const filter::CompiledFilter::Build build = filter::CompiledFilter::compile(quieter);
        if (!build.ok() ||
            build.filter->comparedLines(before) != build.filter->comparedLines(now)) {
            return std::nullopt;
        }
        streak = NoiseStreak{streak.passes + 1, std::move(again)};
    }
    if (streak.passes < kTimeDrivenPasses) {
        m_streaks[address] = streakText(streak);
        return std::nullopt;
    }
    const filter::CompiledFilter* learned = m_filters.learn(address, streak.places);
    if (learned == nullptr) {
        return std::nullopt;
    }
    const std::optional<history::Version> reported = reportedKept(address);
    std::vector<std::string> lines = learned->comparedLines(now);
    const bool same =
        reported && (reported->digest == last.digest
                         ? learned->comparedLines(before)
                         : learned->comparedLines(reported->page, reported->contentType)) == lines;
    return ComparedVerdict{same, learned->summary(lines)};
}

history::LatestChange HistoryRecorder::changeTo(const std::string& address, const std::string& page,
                                                const std::string& contentType) {
    history::LatestChange change;
    const std::optional<history::Version> latest = reportedKept(address);
    change.newerFetchedAt = history::Clock::now();
    if (!latest) {
        change.state = history::LatestChange::State::NoEarlier;
        return change;
    }
    change.olderFetchedAt = latest->fetchedAt;
    if (const filter::CompiledFilter* filter = m_filters.find(address)) {
        change.hunks = diff::lineDiff(filter->comparedLines(latest->page, latest->contentType),
                                      filter->comparedLines(page, contentType));
    } else {
        const auto [kept, now] =
            page::visibleTexts(latest->page, page, latest->contentType, contentType);
        change.hunks = diff::lineDiff(kept, now);
    }
    change.state = change.hunks.empty() ? history::LatestChange::State::MarkupOnly
                                        : history::LatestChange::State::TextChanged;
    return change;
}

} // namespace korvane::scan
