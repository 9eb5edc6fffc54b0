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

SignalWatch::SignalWatch() {
    ::sigemptyset(&m_set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaddset(&m_set, signal);
    }
    // Blocked here, so in every thread started later too: only the watch takes them.
    ::pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    m_signals.reset(::signalfd(-1, &m_set, SFD_CLOEXEC));
    m_done.reset(::eventfd(0, EFD_CLOEXEC));
    if (m_signals.valid() && m_done.valid()) {
        m_thread = std::thread([this] { watch(); });
    } else {
        // Nobody would take them: let them act as they would have.
        ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
}

SignalWatch::~SignalWatch() {
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        while (::write(m_done.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    m_signals.reset();
    m_done.reset();
    ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}

void SignalWatch::attach(scan::ScanPass* pass) {
    const std::lock_guard lock(m_mutex);
    m_pass = pass;
}

void SignalWatch::watch() {
    pollfd fds[2] = {{m_signals.get(), POLLIN, 0}, {m_done.get(), POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    if ((fds[1].revents & POLLIN) != 0 || (fds[0].revents & POLLIN) == 0) {
        return;
    }
    signalfd_siginfo info{};
    if (::read(m_signals.get(), &info, sizeof info) != sizeof info) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        if (m_pass != nullptr) {
            m_pass->storePendingAndStop();
        }
    }
    const std::string message = std::string(ConsoleObserver::kPrefix) + "stopped by signal " +
                                std::to_string(info.ssi_signo) + " before every site was checked\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message.data(), message.size());
    // At once: the pass may be in the middle of a fetch that would take minutes to end.
    ::_exit(1);
}

} // namespace korvane::cli
