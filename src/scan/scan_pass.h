#pragma once

#include "net/md5_hash.h"
#include "net/page_fetcher.h"
#include "scan/change_log.h"
#include "scan/scan_observer.h"
#include "store/site_list_file.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace korvane::scan {

using FetchFunction = std::function<net::FetchResult(const std::string& address)>;

// One pass over every watched site in list order: fetch, digest, compare with the stored check
// value (without regard to case and surrounding blanks) and report, store and log each change.
//
// Records of changed sites are stored in batches: a batch is written once it is older than
// flushDelay, and at the end of the pass, so a pass over thousands of changed sites does not
// rewrite the whole list once per site. A crash may at worst report again the changes of the
// last fraction of a second.
class ScanPass {
public:
    struct Settings {
        bool logEnabled = true;
        std::chrono::milliseconds flushDelay{200};
    };

    ScanPass(store::SiteListFile& sites, FetchFunction fetch, net::MD5Hash& hasher, ChangeLog& log,
             ScanObserver& observer, Settings settings);
    ~ScanPass(); // stores what is still pending

    ScanPass(const ScanPass&) = delete;
    ScanPass& operator=(const ScanPass&) = delete;

    PassSummary run();

    // Stores the records still pending. Safe to call at any time.
    void flush();

private:
    void writePending(bool tellObserver);
    void writeIfDue();
    void skip(int number, const std::string& address, SkipReason reason);

    store::SiteListFile& m_sites;
    FetchFunction m_fetch;
    net::MD5Hash& m_hasher;
    ChangeLog& m_log;
    ScanObserver& m_observer;
    Settings m_settings;
    std::vector<std::pair<int, store::SiteRecord>> m_pending;
    std::chrono::steady_clock::time_point m_oldestPending;
    PassSummary m_summary;
};

// One pass without a display: changed addresses go to out, one a line; sites that could not be
// fetched and other problems go to err. Reads the logging choice from kv.ini in folder.
// Returns the exit status: 0 after a pass, 1 when the hasher failed (the pass did not check
// every site). The caller sets the time locale (setlocale) beforehand.
int runHeadlessScan(const std::filesystem::path& folder, std::ostream& out, std::ostream& err);

// The same with another fetch function in place of net::readUrl (to measure or wrap it).
int runHeadlessScan(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
                    const FetchFunction& fetch);

} // namespace korvane::scan
