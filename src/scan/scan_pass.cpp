#include "scan_pass.h"

#include "store/text.h"
#include <string_view>

namespace korvane::scan {

namespace {

constexpr const char* kUpdating = "Updating";

// Digests and check values match without regard to case or surrounding blanks, so a digest that
// an older version or a hand edit stored in lower case is not reported as a change.
bool sameCheckValue(std::string_view digest, std::string_view checkValue) {
    digest = store::trimBlanks(digest);
    checkValue = store::trimBlanks(checkValue);
    if (digest.size() != checkValue.size()) {
        return false;
    }
    const auto upper = [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (upper(digest[i]) != upper(checkValue[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

ScanPass::ScanPass(store::SiteListFile& sites, FetchFunction fetch, net::MD5Hash& hasher,
                   ChangeLog& log, ScanObserver& observer, Settings settings)
    : m_sites(sites), m_fetch(std::move(fetch)), m_hasher(hasher), m_log(log), m_observer(observer),
      m_settings(settings) {}

ScanPass::~ScanPass() {
    // The observer may already be half torn down when its owner destroys the pass, so the last
    // writes are made without telling it about dropped ones.
    try {
        writePending(false);
    } catch (...) {
        // Nothing may leave a destructor; the next pass reports these changes again.
    }
}

void ScanPass::flush() {
    writePending(true);
}

void ScanPass::writePending(bool tellObserver) {
    if (m_pending.empty()) {
        return;
    }
    std::vector<std::pair<int, store::SiteRecord>> records;
    records.reserve(m_pending.size());
    for (auto& [number, record] : m_pending) {
        // While the pass yielded, the site list may have been edited and renumbered: a result
        // goes only under a key that still holds the site it was computed for.
        const store::SiteRead now = m_sites.read(number);
        if (now.state == store::RecordState::Ok && now.record.name == record.name &&
            now.record.address == record.address) {
            records.emplace_back(number, std::move(record));
        } else if (tellObserver) {
            ++m_summary.skipped;
            m_observer.siteSkipped(number, record.address, SkipReason::KeyReused);
        }
    }
    m_pending.clear();
    if (!records.empty()) {
        // A failed write leaves the old check values, so the next pass reports these sites
        // again; nothing else is lost.
        m_sites.writeRecords(records);
    }
}

void ScanPass::writeIfDue() {
    if (!m_pending.empty() &&
        std::chrono::steady_clock::now() - m_oldestPending >= m_settings.flushDelay) {
        flush();
    }
}

void ScanPass::skip(int number, const std::string& address, SkipReason reason) {
    ++m_summary.skipped;
    m_observer.siteSkipped(number, address, reason);
}

PassSummary ScanPass::run() {
    m_summary = PassSummary{};
    const int count = m_sites.count();
    m_summary.sites = count;

    for (int number = 1; number <= count; ++number) {
        const store::SiteRead read = m_sites.read(number);
        if (read.state != store::RecordState::Ok) {
            skip(number, {}, SkipReason::BrokenRecord);
            writeIfDue();
            continue;
        }
        const store::SiteRecord& site = read.record;

        m_observer.fetchStarted(site.address);
        const net::FetchResult page = m_fetch(site.address);
        m_observer.pageFetched(site.address, page);
        m_observer.statusChanged(kUpdating);

        // Without this site's own whole page there is nothing to compare: a digest of another
        // page or of a cut-off transfer must never become this site's check value.
        if (page.body.empty() || !page.complete) {
            skip(number, site.address,
                 page.body.empty() ? SkipReason::NoContent : SkipReason::CutOff);
            writeIfDue();
            continue;
        }

        std::string digest;
        try {
            // The whole page counts, zero bytes included, so a change anywhere in it is seen.
            digest = m_hasher.hashBytes(page.body);
        } catch (const net::HashError& error) {
            flush();
            m_summary.hashFailed = true;
            m_observer.hashFailed(error);
            m_observer.passFinished(m_summary);
            return m_summary;
        }
        m_observer.digestComputed(digest);

        if (!sameCheckValue(digest, site.checkValue)) {
            m_observer.siteChanged(site.address);
            ++m_summary.changed;
            m_observer.yieldOnce();
            if (m_observer.stopRequested()) {
                flush();
                return m_summary;
            }
            if (m_pending.empty()) {
                m_oldestPending = std::chrono::steady_clock::now();
            }
            m_pending.emplace_back(
                number,
                store::SiteRecord{site.name, site.address, std::string(store::trimBlanks(digest))});
            if (m_settings.logEnabled && !m_log.append(site.name, site.address)) {
                m_observer.logWriteFailed();
            }
        }
        writeIfDue();
    }

    flush();
    m_observer.passFinished(m_summary);
    return m_summary;
}

} // namespace korvane::scan
