#pragma once

#include "net/page_fetcher.h"
#include "scan/scan_observer.h"
#include "scan/unusable_file.h"

#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <string>

namespace korvane::app {

class ScanHost;

// Runs one scan pass for the main window: the pages come from a fetch engine that runs ahead of
// the pass on this thread, while the window keeps painting (its input guard drops input aimed at
// it, so nothing slips in where the pass does not yield), and shows each moment of the pass in the
// window's controls.
class WindowScan : public scan::ScanObserver {
public:
    // How much of a page the hidden page box shows; the digest always covers the whole page.
    static constexpr std::size_t kPageBoxLimit = 16 * 1024;
    // The window paints at this steady rate during a pass, not once per site.
    static constexpr std::chrono::milliseconds kPaintInterval{20};

    explicit WindowScan(ScanHost& window) : m_window(window) {}

    // The whole pass; returns when it is over.
    void run();

    // Fetches one page without blocking the window's painting. When abandon says so while the
    // page is awaited, the page is given up and an empty result comes back at once.
    static net::FetchResult fetchWhileWaiting(const std::string& address,
                                              const std::function<bool()>& abandon = {});

    void fetchStarted(const std::string& address) override;
    void pageFetched(const std::string& address, const net::FetchResult& page) override;
    void digestComputed(const std::string& digest) override;
    void statusChanged(const std::string& text) override;
    void siteChanged(const std::string& address, const net::FetchResult& page) override;
    void siteSkipped(int number, const std::string& address, scan::SkipReason reason) override;
    void yieldOnce() override;
    bool stopRequested() override;
    void logWriteFailed() override;
    void changesNotStored(int count, const store::Failure& why) override;
    void hashFailed(const net::HashError& error) override;
    void passFinished(const scan::PassSummary& summary) override;

private:
    // Lets the window's events run (it paints there), at most once per interval.
    void paintIfDue();
    // Puts the latest site's address, page and digest into the page check panel.
    void showPending();
    // Repaints the whole window when a yield held its painting back.
    void settlePaint();
    void historyProblem(const std::string& problem);
    // Ends a pass that cannot begin because a file of the folder cannot be used.
    void refuse(const scan::UnusableFile& unusable);

    ScanHost& m_window;
    QElapsedTimer m_sincePaint;
    std::string m_address;
    std::string m_page; // the part of the page the page box shows
    std::string m_digest;
    bool m_pending = false;
    bool m_digestPending = false;
    bool m_paintOwed = false; // a yield ran events with the window's updates off
    bool m_historyProblemShown = false;
    // The unusable file and reason last told in a message; empty once the files can be used.
    std::string m_unusableShown;
    bool m_notStoredShown = false; // in this pass
    bool m_logFailedShown = false; // in this pass
    bool m_historyLocked = false;  // in this pass, by another program
    int m_brokenFilters = 0;       // sites of this pass whose filter cannot be used
    int m_failed = 0;              // sites of this pass whose page did not arrive
};

} // namespace korvane::app
