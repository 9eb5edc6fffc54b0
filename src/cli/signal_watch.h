#pragma once

#include "store/unique_fd.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

namespace korvane::scan {
class ScanPass;
} // namespace korvane::scan

namespace korvane::cli {

// Catches SIGTERM, SIGINT and SIGHUP on a thread of its own (the pass may sit in a fetch for
// minutes). The first one ends the attached pass at its next site boundary: the pass stores what
// it found, its page history first, and the process then ends with status 1. A second signal, or
// kPatience without progress(), ends the process at once with status 1: what was not stored by
// then is neither stored nor logged, and the next pass finds it again. Made before the process
// starts any other thread, which then inherit the blocked signals.
class SignalWatch {
public:
    static constexpr std::chrono::seconds kPatience{10};

    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // The pass that a signal ends; none: nothing to end. A pass attached after a signal came is
    // ended at once.
    void attach(scan::ScanPass* pass);

    // The signal that came first, 0 while none did.
    int caught() const { return m_caught; }
    // The process is still getting on with its end: the wait for kPatience starts again.
    void progress();

private:
    void watch();
    // Whether a signal came on the signal descriptor; its number in signal.
    bool takeSignal(int& signal);
    [[noreturn]] static void endAtOnce(const std::string& why);

    sigset_t m_set{};
    sigset_t m_old{};
    store::UniqueFd m_signals;
    store::UniqueFd m_done;
    store::UniqueFd m_progress;
    std::thread m_thread;
    std::mutex m_mutex;
    scan::ScanPass* m_pass = nullptr;
    std::atomic<int> m_caught = 0;
};

} // namespace korvane::cli
