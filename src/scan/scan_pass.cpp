#include "scan_pass.h"

#include "store/text.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace korvane::scan {

namespace {

constexpr const char* kUpdating = "Updating";

// A batch of a list under kListPiece waits flushDelay; of a larger list, kAgePerPiece for each
// kListPiece, so a write of the list is due no more often than at some 320 KB a second. It is
// written at the latest when it holds the list's count divided by kBatchesPerList (kFewestChanges
// at least).
constexpr std::uintmax_t kListPiece = 64 * 1024;
constexpr std::chrono::milliseconds kAgePerPiece{200};
constexpr std::size_t kBatchesPerList = 16;
constexpr std::size_t kFewestChanges = 64;

} // namespace

ScanPass::ScanPass(store::SiteListFile& sites, PageSource& pages, HasherSource hasher,
                   ChangeLog& log, ScanObserver& observer, Settings settings)
    : m_sites(sites), m_pages(pages), m_hasher(std::move(hasher)), m_log(log), m_observer(observer),
      m_settings(settings), m_writer(sites.path().parent_path()) {
    makeJudge();
}

ScanPass::ScanPass(store::SiteListFile& sites, FetchFunction fetch, HasherSource hasher,
                   ChangeLog& log, ScanObserver& observer, Settings settings)
    : m_sites(sites), m_ownPages(std::make_unique<FetchAtTurn>(std::move(fetch))),
      m_pages(*m_ownPages), m_hasher(std::move(hasher)), m_log(log), m_observer(observer),
      m_settings(settings), m_writer(sites.path().parent_path()) {
    makeJudge();
}

void ScanPass::makeJudge() {
    if (m_settings.history != nullptr) {
        m_judge.emplace(m_sites.path().parent_path(), *m_settings.history,
                        ChangeJudge::Rules{m_settings.textOnly, m_settings.volatileLines,
                                           m_settings.learnedNoise},
                        m_settings.unusableFilter);
    }
}

ScanPass::~ScanPass() {
    stopWatching();
    // The observer may already be half torn down when its owner destroys the pass, so the last
    // writes are made without telling it about dropped ones.
    try {
        const std::lock_guard lock(m_mutex);
        writePendingLocked(false);
    } catch (...) {
        // Nothing may leave a destructor; the next pass reports these changes again.
    }
}

void ScanPass::flush() {
    {
        const std::lock_guard lock(m_mutex);
        writePendingLocked(true);
    }
    deliverNotices();
}

void ScanPass::storePendingAndStop() {
    const std::lock_guard lock(m_mutex);
    writePendingLocked(false);
    m_stopped = true;
}

void ScanPass::stopBeforeNextSite() {
    m_stopBeforeNext = true;
    m_wake.notify_all();
}

void ScanPass::writePendingLocked(bool keepNotices) {
    if (m_pending.empty()) {
        return;
    }
    std::vector<std::pair<int, store::SiteRecord>> records;
    records.reserve(m_pending.size());
    for (const Pending& change : m_pending) {
        records.emplace_back(change.number, change.record);
    }
    // While the pass yielded, the site list may have been edited and renumbered, here or in
    // another process: a result goes only under a key that still holds the site it was computed
    // for. A failed write leaves the old check values, so the next pass reports these sites
    // again; nothing else is lost.
    // The versions first: another process that stored the same change compares with them.
    if (m_settings.history != nullptr) {
        m_settings.history->writeOut();
    }
    std::map<int, const Pending*> byNumber;
    for (const Pending& change : m_pending) {
        byNumber[change.number] = &change;
    }
    std::vector<int> refused;
    std::vector<int> alreadyStored;
    const store::Result written = m_writer.writeRecordsOfSameSites(
        records, refused, &alreadyStored,
        [this, &byNumber](int number, const std::string& storedValue) {
            return storedElsewhere(byNumber, number, storedValue);
        });
    if (!written) {
        // Nothing of the batch is stored, so nothing of it is logged either: a log line says a
        // change was stored. A change of markup alone counts too: it was found and not stored.
        const int lost = static_cast<int>(m_pending.size());
        m_notStored += lost;
        if (keepNotices) {
            m_notices.push_back({Notice::Kind::NotStored, lost, {}, written.failure()});
        }
        m_pending.clear();
        return;
    }
    std::sort(refused.begin(), refused.end());
    std::sort(alreadyStored.begin(), alreadyStored.end());
    const auto holds = [](const std::vector<int>& numbers, int number) {
        return std::binary_search(numbers.begin(), numbers.end(), number);
    };
    if (keepNotices) {
        for (const Pending& change : m_pending) {
            if (holds(refused, change.number)) {
                m_notices.push_back(
                    {Notice::Kind::KeyReused, change.number, change.record.address, {}});
            }
        }
    }
    // Only now the log lines, so that no change is ever logged without having been stored; one
    // that another process stored first is that process's to log. Each logged one (or
    // another's) is then marked in the history, which keeps the rest for a later pass to log.
    std::vector<history::Unlogged> done;
    if (m_settings.logEnabled) {
        for (const Pending& change : m_pending) {
            if (!change.reported || holds(refused, change.number)) {
                continue;
            }
            if (holds(alreadyStored, change.number) && !change.rejudged) {
                done.push_back({change.record.address, change.record.checkValue});
                continue;
            }
            const store::Result logged = m_log.append(change.record.name, change.record.address);
            if (logged) {
                done.push_back({change.record.address, change.record.checkValue});
            } else {
                ++m_notLogged;
                if (!m_logFailure) {
                    m_logFailure = logged.failure();
                }
                if (keepNotices) {
                    m_notices.push_back(
                        {Notice::Kind::LogFailed, change.number, {}, logged.failure()});
                }
            }
        }
    }
    m_pending.clear();
    markLogged(done);
}

bool ScanPass::storedElsewhere(const std::map<int, const Pending*>& byNumber, int number,
                               const std::string& storedValue) {
    const auto found = byNumber.find(number);
    if (found == byNumber.end() || found->second->comparedSummary.empty() ||
        found->second->rejudged || m_settings.history == nullptr) {
        return false;
    }
    // A page of other bytes whose compared text reads the same is the same change: its digest
    // alone would have it logged twice.
    history::HistoryStore kept(m_sites.path().parent_path() / history::HistoryStore::kFileName,
                               history::HistoryStore::Access::ReadOnly);
    const std::optional<std::string> compared =
        kept.comparedOf(found->second->record.address, storedValue);
    return compared && *compared == found->second->comparedSummary;
}

void ScanPass::deliverNotices() {
    std::vector<Notice> notices;
    {
        const std::lock_guard lock(m_mutex);
        notices.swap(m_notices);
    }
    for (const Notice& notice : notices) {
        switch (notice.kind) {
        case Notice::Kind::KeyReused:
            skip(notice.number, notice.address, SkipReason::KeyReused);
            break;
        case Notice::Kind::LogFailed:
            m_observer.logAppendFailed(notice.why);
            break;
        case Notice::Kind::NotStored:
            m_observer.changesNotStored(notice.number, notice.why);
            break;
        }
    }
}

void ScanPass::sizeBatches(int count) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(m_sites.path(), error);
    const auto pieces = static_cast<std::chrono::milliseconds::rep>(error ? 0 : bytes / kListPiece);
    const std::lock_guard lock(m_mutex);
    m_batchAge = std::max(m_settings.flushDelay, kAgePerPiece * pieces);
    m_batchChanges =
        std::max(kFewestChanges, static_cast<std::size_t>(std::max(count, 0)) / kBatchesPerList);
}

bool ScanPass::batchDueLocked() const {
    return !m_pending.empty() && (m_pending.size() >= m_batchChanges ||
                                  std::chrono::steady_clock::now() - m_oldestPending >= m_batchAge);
}

void ScanPass::writeIfDue() {
    bool due = false;
    {
        const std::lock_guard lock(m_mutex);
        due = batchDueLocked();
    }
    if (due) {
        flush();
    }
}

void ScanPass::watch() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!m_fetching || m_pending.empty() || m_stopBeforeNext) {
            m_wake.wait(lock);
            continue;
        }
        const auto due = m_oldestPending + m_batchAge;
        if (batchDueLocked()) {
            writePendingLocked(true);
        } else {
            m_wake.wait_until(lock, due);
        }
    }
}

void ScanPass::stopWatching() {
    if (!m_watcher.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_watcher.join();
}

net::FetchResult ScanPass::fetchStoringPending(int number, const std::string& address) {
    return storingPending([this, number, &address] { return m_pages.take(number, address); });
}

net::FetchResult ScanPass::storingPending(const std::function<net::FetchResult()>& fetch) {
    {
        const std::lock_guard lock(m_mutex);
        if (!m_pending.empty() && !m_watcher.joinable()) {
            m_watcher = std::thread(&ScanPass::watch, this);
        }
        m_fetching = true;
    }
    m_wake.notify_all();
    struct Done {
        ScanPass& pass;
        ~Done() {
            const std::lock_guard lock(pass.m_mutex);
            pass.m_fetching = false;
        }
    };
    net::FetchResult page;
    {
        const Done done{*this};
        page = fetch();
    }
    deliverNotices();
    return page;
}

void ScanPass::skip(int number, const std::string& address, SkipReason reason) {
    ++m_summary.skipped;
    m_observer.siteSkipped(number, address, reason);
}

PassSummary ScanPass::run() {
    m_summary = PassSummary{};
    {
        const std::lock_guard lock(m_mutex);
        m_notStored = 0;
        m_notLogged = 0;
        m_logFailure.reset();
    }
    logWhatWasNotLogged();
    const int count = m_sites.count();
    m_summary.sites = count;
    sizeBatches(count);
    m_pages.passStarted(count);
    // Validators come from the history of this pass only; without one every request is plain.
    ValidatorLookup validators;
    if (m_settings.history != nullptr) {
        validators = [&history = *m_settings.history](const std::string& address,
                                                      const std::string& checkValue) {
            return history.validatorsFor(address, checkValue);
        };
    }
    m_pages.lookUpValidators(std::move(validators));

    dropFound();
    for (int number = 1; number <= count; ++number) {
        if (stopped()) {
            dropFound();
            return m_summary;
        }
        if (m_stopBeforeNext) {
            break;
        }
        const store::SiteRead read = m_sites.read(number);
        if (read.state != store::RecordState::Ok) {
            if (m_found.empty()) {
                skip(number, {}, SkipReason::BrokenRecord);
            } else {
                Found broken;
                broken.kind = Found::Kind::Missed;
                broken.number = number;
                broken.skipReason = SkipReason::BrokenRecord;
                m_found.push_back(std::move(broken));
            }
        } else if (checkSite(number, read.record) == Turn::Ended) {
            return m_summary;
        }
        writeIfDue();
    }
    if (m_stopBeforeNext) {
        // Second copies still awaited are given up: those sites stay as they were.
        std::erase_if(m_found, [this](const Found& found) {
            if (found.awaitingCopy && found.ticket != 0) {
                m_pages.dropAgain(found.ticket);
            }
            return found.awaitingCopy;
        });
    }
    if (stopped()) {
        dropFound();
        return m_summary;
    }
    if (applyFound(true) == Turn::Ended) {
        return m_summary;
    }

    if (m_stopBeforeNext && m_settings.history != nullptr) {
        // The versions of the changes first: a change logged without one would show an older
        // change in its place.
        m_settings.history->flush();
    }
    flush();
    m_summary.notStored = notStored();
    m_observer.passFinished(m_summary);
    return m_summary;
}

std::chrono::steady_clock::time_point ScanPass::now() const {
    return m_settings.clock ? m_settings.clock() : std::chrono::steady_clock::now();
}

std::size_t ScanPass::foundBytes() const {
    std::size_t bytes = 0;
    for (const Found& found : m_found) {
        bytes += found.page.body.size();
    }
    return bytes;
}

void ScanPass::dropFound() {
    for (const Found& found : m_found) {
        if (found.awaitingCopy && found.ticket != 0) {
            m_pages.dropAgain(found.ticket);
        }
    }
    m_found.clear();
}

ScanPass::Turn ScanPass::checkSite(int number, const store::SiteRecord& site) {
    m_observer.fetchStarted(site.address);
    // A page can take minutes: what is pending is stored meanwhile, not held across it.
    net::FetchResult page = fetchStoringPending(number, site.address);
    if (m_stopBeforeNext && !page.complete && page.body.empty()) {
        return Turn::Next; // given up for the stop, not failed: the site stays as it was
    }
    m_observer.pageFetched(site.address, page);
    m_observer.statusChanged(kUpdating);

    Found found;
    found.number = number;
    found.site = site;
    if (page.notModified) {
        // The server says the page is still the one whose digest is the check value.
        found.kind = Found::Kind::NotModified;
    } else if (page.body.empty() || !page.complete) {
        // Without this site's own whole page there is nothing to compare: a digest of another
        // page or of a cut-off transfer must never become this site's check value.
        found.kind = Found::Kind::Missed;
        found.skipReason = page.tooLarge                            ? SkipReason::TooLarge
                           : page.body.empty() && !page.badEncoding ? SkipReason::NoContent
                                                                    : SkipReason::CutOff;
    } else {
        try {
            // The whole page counts, zero bytes included, so a change anywhere in it is seen.
            // The hasher is made here, at the first digest: a pass without pages needs none.
            found.digest = m_hasher().hashBytes(page.body);
        } catch (const net::HashError& error) {
            // What the sites before this one found is theirs to keep.
            if (applyFound(true) == Turn::Ended) {
                return Turn::Ended;
            }
            flush();
            m_summary.hashFailed = true;
            m_summary.notStored = notStored();
            m_observer.hashFailed(error);
            m_observer.passFinished(m_summary);
            return Turn::Ended;
        }
        m_observer.digestComputed(found.digest);

        // A page whose change an edited filter no longer hides is judged again, digest or not.
        found.rejudged = store::sameCheckValue(found.digest, site.checkValue) && m_judge &&
                         m_judge->hiddenChange(site.address);
        found.changed = found.rejudged || (!store::sameCheckValue(found.digest, site.checkValue) &&
                                           !storedMeanwhile(number, site, found.digest));
        if (found.changed) {
            // The same address earlier in the list is judged against what that turn keeps.
            const bool sameAddressQueued =
                std::any_of(m_found.begin(), m_found.end(), [&site](const Found& earlier) {
                    return earlier.site.address == site.address;
                });
            if (sameAddressQueued && applyFound(true) == Turn::Ended) {
                return Turn::Ended;
            }
            if (m_judge) {
                found.verdict = m_judge->judge(site.address, page);
            }
            if (m_judge && m_judge->wantsCopy(site.address, page, found.verdict)) {
                // Fetched after a wait spent on the sites after it.
                found.awaitingCopy = true;
                found.due = now() + m_settings.volatileWait;
                found.ticket = m_pages.fetchAgain(site.address, found.due);
            }
        }
    }
    found.page = std::move(page);
    m_found.push_back(std::move(found));
    // A window of pages waits at most, so memory stays bounded however long a copy takes; wide
    // enough that on a fast network a learning pass waits out the copies' delay about once, not
    // once per few dozen sites.
    constexpr std::size_t kMostFound = 256;
    constexpr std::size_t kMostFoundBytes = std::size_t{32} << 20;
    if (m_found.size() > kMostFound || foundBytes() > kMostFoundBytes) {
        while (!m_found.empty() &&
               (m_found.size() > kMostFound || foundBytes() > kMostFoundBytes)) {
            if (!settleCopy(m_found.front(), true)) {
                break;
            }
            Found front = std::move(m_found.front());
            m_found.pop_front();
            if (apply(front) == Turn::Ended) {
                dropFound();
                return Turn::Ended;
            }
        }
    }
    return applyFound(false);
}

ScanPass::Turn ScanPass::applyFound(bool wait) {
    while (!m_found.empty()) {
        if (!settleCopy(m_found.front(), wait)) {
            return Turn::Next;
        }
        Found front = std::move(m_found.front());
        m_found.pop_front();
        if (apply(front) == Turn::Ended) {
            dropFound();
            return Turn::Ended;
        }
    }
    return Turn::Next;
}

bool ScanPass::settleCopy(Found& found, bool wait) {
    if (!found.awaitingCopy) {
        return true;
    }
    net::FetchResult again;
    if (found.ticket != 0) {
        if (!wait && !m_pages.arrived(found.ticket)) {
            return false;
        }
        again = storingPending([this, &found] { return m_pages.takeAgain(found.ticket); });
    } else {
        if (!wait && now() < found.due) {
            return false;
        }
        // Nothing fetches beside the pass: the wait is spent here, in short steps, so that a
        // clock driven by hand is followed.
        while (now() < found.due && !m_stopBeforeNext) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(found.due - now());
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(50)));
        }
        if (m_settings.refetch) {
            again =
                storingPending([this, &found] { return m_settings.refetch(found.site.address); });
        }
    }
    found.awaitingCopy = false;
    found.ticket = 0;
    if (m_stopBeforeNext && !again.complete) {
        found.givenUp = true;
        return true;
    }
    m_judge->judgeWithCopy(found.site.address, found.page, again, found.verdict);
    return true;
}

ScanPass::Turn ScanPass::apply(Found& found) {
    if (found.givenUp) {
        return Turn::Next;
    }
    const store::SiteRecord& site = found.site;
    const net::FetchResult& page = found.page;
    switch (found.kind) {
    case Found::Kind::NotModified:
        recordFetch(site.address, page, {});
        return Turn::Next;
    case Found::Kind::Missed:
        if (found.skipReason == SkipReason::BrokenRecord) {
            skip(found.number, {}, SkipReason::BrokenRecord);
            return Turn::Next;
        }
        recordFetch(site.address, page, {});
        skip(found.number, site.address, found.skipReason);
        return Turn::Next;
    case Found::Kind::Fetched:
        break;
    }
    if (found.changed) {
        const bool reported = found.verdict.reported;
        if (reported) {
            m_observer.siteChanged(site.address, page);
            ++m_summary.changed;
            m_observer.yieldOnce();
            if (m_observer.stopRequested()) {
                flush();
                m_summary.notStored = notStored();
                return Turn::Ended;
            }
        }
        if ((!found.rejudged || reported) &&
            !queueChange(found.number, site, found.digest, reported, found.rejudged,
                         found.verdict.comparedSummary)) {
            return Turn::Ended;
        }
    }
    // After the comparison, which looks at the version kept before this page.
    recordFetch(site.address, page, found.digest, found.verdict, found.rejudged,
                found.changed && found.verdict.reported && !found.rejudged &&
                    m_settings.logEnabled);
    return Turn::Next;
}

bool ScanPass::queueChange(int number, const store::SiteRecord& site, const std::string& digest,
                           bool reported, bool rejudged, const std::string& comparedSummary) {
    const std::lock_guard lock(m_mutex);
    if (m_stopped) {
        return false;
    }
    if (m_pending.empty()) {
        m_oldestPending = std::chrono::steady_clock::now();
    }
    m_pending.push_back({number,
                         {site.name, site.address, std::string(store::trimBlanks(digest))},
                         reported,
                         rejudged,
                         comparedSummary});
    return true;
}

void ScanPass::recordFetch(const std::string& address, const net::FetchResult& page,
                           const std::string& digest, const ChangeJudge::Verdict& verdict,
                           bool rejudged, bool logPending) {
    if (m_settings.history != nullptr) {
        m_settings.history->record(address, page, digest, verdict.comparedSummary, verdict.reported,
                                   rejudged, verdict.noiseStreak, logPending);
    }
}

void ScanPass::markLogged(const std::vector<history::Unlogged>& changes) {
    if (m_settings.history == nullptr || changes.empty()) {
        return;
    }
    // A connection of this call's own: it may run on the helper thread. A mark that cannot be
    // written leaves the change to be logged again; the history's own problems are told by it.
    history::HistoryStore kept(m_sites.path().parent_path() / history::HistoryStore::kFileName);
    (void)kept.markLogged(changes);
}

void ScanPass::logWhatWasNotLogged() {
    const std::filesystem::path file =
        m_sites.path().parent_path() / history::HistoryStore::kFileName;
    std::error_code error;
    if (m_settings.history == nullptr || !m_settings.logEnabled ||
        !std::filesystem::exists(file, error)) {
        return;
    }
    std::vector<history::Unlogged> unlogged;
    {
        history::HistoryStore kept(file);
        unlogged = kept.unlogged();
    }
    if (unlogged.empty()) {
        return;
    }
    std::map<std::string, store::SiteRecord> listed;
    const int count = m_sites.count();
    for (int number = 1; number <= count; ++number) {
        const store::SiteRead read = m_sites.read(number);
        if (read.state == store::RecordState::Ok) {
            listed.emplace(std::string(store::trimBlanks(read.record.address)), read.record);
        }
    }
    std::vector<history::Unlogged> logged;
    {
        const std::lock_guard lock(m_mutex);
        for (const history::Unlogged& change : unlogged) {
            // Only a change the list holds was stored; one it does not hold was never told.
            const auto site = listed.find(change.address);
            if (site == listed.end() ||
                !store::sameCheckValue(site->second.checkValue, change.digest)) {
                continue;
            }
            const store::Result appended = m_log.append(site->second.name, site->second.address);
            if (!appended) {
                ++m_notLogged;
                if (!m_logFailure) {
                    m_logFailure = appended.failure();
                }
                m_notices.push_back({Notice::Kind::LogFailed, 0, {}, appended.failure()});
                break;
            }
            logged.push_back(change);
        }
    }
    markLogged(logged);
    deliverNotices();
}

bool ScanPass::stopped() {
    const std::lock_guard lock(m_mutex);
    return m_stopped;
}

int ScanPass::notStored() {
    const std::lock_guard lock(m_mutex);
    // The log's figures go into the summary beside it.
    m_summary.notLogged = m_notLogged;
    m_summary.logFailure = m_logFailure;
    return m_notStored;
}

bool ScanPass::storedMeanwhile(int number, const store::SiteRecord& site,
                               const std::string& digest) const {
    // The page may have taken a while, and another process scanning this folder may have stored
    // the same result meanwhile: then it is that process's change to report.
    const store::SiteRead now = m_sites.read(number);
    return now.state == store::RecordState::Ok && now.record.name == site.name &&
           now.record.address == site.address &&
           store::sameCheckValue(digest, now.record.checkValue);
}

} // namespace korvane::scan
