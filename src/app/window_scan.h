#pragma once

#include "net/page_fetcher.h"
#include "scan/scan_observer.h"

#include <functional>
#include <string>

namespace korvane::app {

class MainWindow;

// Runs one scan pass for the main window: fetches on a worker thread while the window waits
// without taking input (so it keeps painting and nothing slips in where the pass does not yield),
// and shows each moment of the pass in the window's controls.
class WindowScan : public scan::ScanObserver {
public:
    // How much of a page the hidden page box keeps; the digest always covers the whole page.
    static constexpr std::size_t kPageBoxLimit = 1024 * 1024;

    explicit WindowScan(MainWindow& window) : m_window(window) {}

    // The whole pass; returns when it is over.
    void run();

    // Fetches one page without blocking the window's painting. When the wait is cut short and
    // abandon says so, the page is given up and an empty result comes back at once.
    static net::FetchResult fetchWhileWaiting(const std::string& address,
                                              const std::function<bool()>& abandon = {});

    void fetchStarted(const std::string& address) override;
    void pageFetched(const std::string& address, const net::FetchResult& page) override;
    void digestComputed(const std::string& digest) override;
    void statusChanged(const std::string& text) override;
    void siteChanged(const std::string& address) override;
    void yieldOnce() override;
    bool stopRequested() override;
    void logWriteFailed() override;
    void hashFailed(const net::HashError& error) override;
    void passFinished(const scan::PassSummary& summary) override;

private:
    MainWindow& m_window;
};

} // namespace korvane::app
