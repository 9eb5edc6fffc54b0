/*
 * Catches SIGTERM, SIGINT and SIGHUP as data rather than as handlers: the constructor blocks them,
 * opens a signal descriptor and two event counters, and starts a watch thread that polls them. The
 * first signal asks the attached pass to stop at its next site. From then on each progress() call
 * restarts a wait of kPatience, and a second signal or a wait that runs out ends the process with
 * status 1. The destructor wakes the thread through the done counter, joins it, closes the
 * descriptors and restores the old signal mask.
 */
#include "signal_watch.h"

#include "cli/console_observer.h"
#include "scan/scan_pass.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace korvane::cli {

namespace {

// Adds 1 to the event counter, which makes it readable to poll; the write is retried when a signal
// interrupts it.
void notify(const store::UniqueFd& event) {
    const std::uint64_t one = 1;
    while (::write(event.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Reads the counter back to zero, so poll waits for a new notify. On the nonblocking progress
// counter a read at zero fails at once instead of waiting.
void drain(const store::UniqueFd& event) {
    std::uint64_t count = 0;
    while (::read(event.get(), &count, sizeof count) < 0 && errno == EINTR) {
    }
}

} // namespace

SignalWatch::SignalWatch() {
    ::sigemptyset(&m_set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaddset(&m_set, signal);
    }
    // Blocked here, so in every thread started later too: only the watch takes them.
    ::pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    m_signals.reset(::signalfd(-1, &m_set, SFD_CLOEXEC));
    m_done.reset(::eventfd(0, EFD_CLOEXEC));
    // Nonblocking so that draining when no progress came cannot hang the watch thread.
    m_progress.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (m_signals.valid() && m_done.valid() && m_progress.valid()) {
        m_thread = std::thread([this] { watch(); });
    } else {
        // Nobody would take them: let them act as they would have.
        ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
}

// The thread is woken and joined before the descriptors close, because it is still polling them.
SignalWatch::~SignalWatch() {
    if (m_thread.joinable()) {
        notify(m_done);
        m_thread.join();
    }
    m_signals.reset();
    m_done.reset();
    m_progress.reset();
    ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}

// Takes the mutex that watch() holds while stopping m_pass. watch() sets m_caught before taking
// that lock, so a signal just before attach is still seen here and the pass is stopped.
void SignalWatch::attach(scan::ScanPass* pass) {
    const std::lock_guard lock(m_mutex);
    m_pass = pass;
    if (m_pass != nullptr && m_caught != 0) {
        m_pass->stopBeforeNextSite();
    }
}

void SignalWatch::progress() {
    if (m_progress.valid()) {
        notify(m_progress);
    }
}

bool SignalWatch::takeSignal(int& signal) {
    signalfd_siginfo info{};
    if (::read(m_signals.get(), &info, sizeof info) != sizeof info) {
        return false;
    }
    signal = static_cast<int>(info.ssi_signo);
    return true;
}

void SignalWatch::endAtOnce(const std::string& why) {
    const std::string message = std::string(ConsoleObserver::kPrefix) + why +
                                "; what was not stored yet is neither stored nor logged\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message.data(), message.size());
    ::_exit(1);
}

void SignalWatch::watch() {
    pollfd fds[3] = {
        {m_signals.get(), POLLIN, 0}, {m_done.get(), POLLIN, 0}, {m_progress.get(), POLLIN, 0}};
    // Until the first signal, progress is of no interest.
    while (true) {
        // Only the signal and done descriptors: a progress notify before any signal would
        // otherwise wake the loop for nothing.
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        int signal = 0;
        if ((fds[0].revents & POLLIN) != 0 && takeSignal(signal)) {
            m_caught = signal;
            break;
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        if (m_pass != nullptr) {
            m_pass->stopBeforeNextSite();
        }
    }
    // Progress notified before the signal does not count towards the patience.
    drain(m_progress);
    // Poll takes milliseconds: a kPatience of 10 s gives 10000.
    const int patience = static_cast<int>(std::chrono::milliseconds(kPatience).count());
    while (true) {
        int ready = 0;
        while ((ready = ::poll(fds, 3, patience)) < 0 && errno == EINTR) {
        }
        // Zero ready descriptors means the whole patience passed with no progress, no signal and
        // no end.
        if (ready == 0) {
            endAtOnce("ended: the scan made no progress towards its end for " +
                      std::to_string(kPatience.count()) + " s after the signal");
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        int signal = 0;
        if ((fds[0].revents & POLLIN) != 0 && takeSignal(signal)) {
            endAtOnce("ended at once by a second signal");
        }
        if ((fds[2].revents & POLLIN) != 0) {
            // Each progress empties the counter, and the next poll starts a full patience again.
            drain(m_progress);
        }
    }
}

} // namespace korvane::cli
