#pragma once

#include "store/unique_fd.h"

#include <csignal>
#include <mutex>
#include <thread>

namespace korvane::scan {
class ScanPass;
} // namespace korvane::scan

namespace korvane::cli {

// Catches SIGTERM, SIGINT and SIGHUP on a thread of its own (the pass may sit in a fetch for
// minutes), stores what the attached pass holds and ends the process with status 1. Made before
// the process starts any other thread, which then inherit the blocked signals.
class SignalWatch {
public:
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // The pass whose pending records a signal stores first; none: nothing to store.
    void attach(scan::ScanPass* pass);

private:
    void watch();

    sigset_t m_set{};
    sigset_t m_old{};
    store::UniqueFd m_signals;
    store::UniqueFd m_done;
    std::thread m_thread;
    std::mutex m_mutex;
    scan::ScanPass* m_pass = nullptr;
};

} // namespace korvane::cli
