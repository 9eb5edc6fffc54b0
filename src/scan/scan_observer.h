#pragma once

#include "net/md5_hash.h"
#include "net/page_fetcher.h"
#include "store/failure.h"

#include <optional>
#include <string>

namespace korvane::scan {

enum class SkipReason {
    BrokenRecord, // the site's record is missing or cannot be split
    NoContent,    // the fetch brought nothing (unreachable, empty page)
    CutOff,       // the transfer ended midway: its bytes are not the page
    TooLarge,     // the page passed the size limit: treated as cut off
    KeyReused,    // the site's key holds another site by the time its result is written
};

struct PassSummary {
    int sites = 0;   // the count read at the start of the pass
    int changed = 0; // sites found changed
    int skipped = 0; // sites left alone (see SkipReason)
    // Changes found (reported or of markup alone) whose new check value could not be stored (a
    // full disk, a locked list): the next pass finds them again. None of them is logged.
    int notStored = 0;
    // Changes stored whose log line could not be written, and the first reason met.
    int notLogged = 0;
    std::optional<store::Failure> logFailure = std::nullopt;
    bool hashFailed = false;
};

// The moments of a scan pass that its owner sees. Every call is made on the thread that runs the
// pass, in the order of the pass.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;

    // The address about to be fetched, then what the fetch brought.
    virtual void fetchStarted(const std::string& address) { (void)address; }
    virtual void pageFetched(const std::string& address, const net::FetchResult& page) {
        (void)address;
        (void)page;
    }
    // The digest of the page just fetched (only for pages with content).
    virtual void digestComputed(const std::string& digest) { (void)digest; }
    // "Updating" during the pass.
    virtual void statusChanged(const std::string& text) { (void)text; }
    // A changed site's address, in list order, and the page found changed. A site's result may be
    // held back while an earlier site awaits its second copy, so other pages may have been
    // fetched since this one: the page comes with it.
    virtual void siteChanged(const std::string& address, const net::FetchResult& page) {
        (void)address;
        (void)page;
    }
    // Once per changed site, before its record is stored: let pending events run.
    virtual void yieldOnce() {}
    // After a yield: true ends the pass at once, after storing what is pending (the program is
    // closing, or nobody reads what it reports any more).
    virtual bool stopRequested() { return false; }
    virtual void siteSkipped(int number, const std::string& address, SkipReason reason) {
        (void)number;
        (void)address;
        (void)reason;
    }
    // A change could not be written to the change log.
    virtual void logWriteFailed() {}
    // The same with the reason; tells logWriteFailed unless an observer says more.
    virtual void logAppendFailed(const store::Failure& why) {
        (void)why;
        logWriteFailed();
    }
    // A batch of count changes could not be stored in the site list, for the reason why; they
    // are not logged, and the next pass reports them again.
    virtual void changesNotStored(int count, const store::Failure& why) {
        (void)count;
        (void)why;
    }
    // The hasher raised an error; the pass ends at that site.
    virtual void hashFailed(const net::HashError& error) { (void)error; }
    // The pass is over (also after a hash error, not after a stop).
    virtual void passFinished(const PassSummary& summary) { (void)summary; }
};

} // namespace korvane::scan
