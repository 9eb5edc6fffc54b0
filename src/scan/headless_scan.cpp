#include "scan_pass.h"

#include "history/line_diff.h"
#include "scan/fetch_ahead.h"
#include "scan/headless_diff.h"
#include "scan/history_recorder.h"
#include "store/fetch_settings.h"
#include "store/profile_file.h"
#include "store/settings_file.h"
#include "store/terminal_text.h"
#include "store/text.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <ostream>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace korvane::scan {

namespace {

constexpr const char* kPrefix = "korvane: ";

// Changed addresses are the result and go to out, one a line, so that a script can read them;
// everything else is a problem and goes to err.
class ConsoleObserver : public ScanObserver {
public:
    ConsoleObserver(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    // After each changed address, the diff of its visible text against the version kept before.
    void printDiffs(HistoryRecorder& history) { m_history = &history; }

    void pageFetched(const std::string&, const net::FetchResult& page) override {
        if (m_history != nullptr) {
            m_page = page.body;
            m_contentType = page.contentType;
        }
    }

    void siteChanged(const std::string& address) override {
        m_out << store::terminalText(address) << '\n';
        if (m_history != nullptr) {
            printDiff(address);
        }
        m_out << std::flush;
    }

    void siteSkipped(int number, const std::string& rawAddress, SkipReason reason) override {
        const std::string address = store::terminalText(rawAddress);
        switch (reason) {
        case SkipReason::BrokenRecord:
            m_err << kPrefix << "site " << number << " in the site list is missing or broken\n";
            break;
        case SkipReason::NoContent:
            m_err << kPrefix << "could not fetch " << address << '\n';
            break;
        case SkipReason::CutOff:
            m_err << kPrefix << "transfer cut off, not compared: " << address << '\n';
            break;
        case SkipReason::TooLarge:
            m_err << kPrefix << "page too large, cut off, not compared: " << address << '\n';
            break;
        case SkipReason::KeyReused:
            m_err << kPrefix << "site list changed during the scan, not stored: " << address
                  << '\n';
            break;
        }
    }

    // Once nobody reads the output any more (`korvane --scan | head -n1`), the pass ends early;
    // what it stored stays stored.
    bool stopRequested() override { return !m_out; }

    void logWriteFailed() override { m_err << "Error writing to log file!\n"; }

    void changesNotStored(int count, const std::string& reason) override {
        m_err << kPrefix << count << (count == 1 ? " change" : " changes")
              << " could not be saved in the site list (" << reason
              << "); not logged, the next scan reports " << (count == 1 ? "it" : "them")
              << " again\n";
    }

    void hashFailed(const net::HashError& error) override { reportHashError(m_err, error); }

    static void reportHashError(std::ostream& err, const net::HashError& error) {
        err << kPrefix << "error " << error.number() << " (" << error.source()
            << "): " << error.description() << '\n';
    }

private:
    void printDiff(const std::string& rawAddress) {
        const history::LatestChange change = m_history->changeTo(rawAddress, m_page, m_contentType);
        const std::string address = store::terminalText(rawAddress);
        switch (change.state) {
        case history::LatestChange::State::TextChanged:
            m_out << terminalDiff(change.hunks);
            break;
        case history::LatestChange::State::MarkupOnly:
            m_err << kPrefix << "only the markup changed, the text is the same: " << address
                  << '\n';
            break;
        case history::LatestChange::State::NothingKept:
        case history::LatestChange::State::NoEarlier:
            m_err << kPrefix << "no earlier version kept to compare with: " << address << '\n';
            break;
        }
    }

    std::ostream& m_out;
    std::ostream& m_err;
    HistoryRecorder* m_history = nullptr;
    std::string m_page;
    std::string m_contentType;
};

// Catches SIGTERM, SIGINT and SIGHUP on a thread of its own (the pass may sit in a fetch for
// minutes), stores what the attached pass holds and ends the process with status 1.
class SignalWatch {
public:
    SignalWatch() {
        ::sigemptyset(&m_set);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            ::sigaddset(&m_set, signal);
        }
        // Blocked here, so in every thread started later too: only the watch takes them.
        ::pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
        m_signals = ::signalfd(-1, &m_set, SFD_CLOEXEC);
        m_done = ::eventfd(0, EFD_CLOEXEC);
        if (m_signals >= 0 && m_done >= 0) {
            m_thread = std::thread([this] { watch(); });
        } else {
            // Nobody would take them: let them act as they would have.
            ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
        }
    }

    ~SignalWatch() {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            while (::write(m_done, &one, sizeof one) < 0 && errno == EINTR) {
            }
            m_thread.join();
        }
        for (const int fd : {m_signals, m_done}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    void attach(ScanPass* pass) {
        const std::lock_guard lock(m_mutex);
        m_pass = pass;
    }

private:
    void watch() {
        pollfd fds[2] = {{m_signals, POLLIN, 0}, {m_done, POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        if ((fds[1].revents & POLLIN) != 0 || (fds[0].revents & POLLIN) == 0) {
            return;
        }
        signalfd_siginfo info{};
        if (::read(m_signals, &info, sizeof info) != sizeof info) {
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            if (m_pass != nullptr) {
                m_pass->storePendingAndStop();
            }
        }
        const std::string message = std::string(kPrefix) + "stopped by signal " +
                                    std::to_string(info.ssi_signo) +
                                    " before every site was checked\n";
        [[maybe_unused]] const auto written =
            ::write(STDERR_FILENO, message.data(), message.size());
        // At once: the pass may be in the middle of a fetch that would take minutes to end.
        ::_exit(1);
    }

    sigset_t m_set{};
    sigset_t m_old{};
    int m_signals = -1;
    int m_done = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    ScanPass* m_pass = nullptr;
};

int runPass(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
            PageSource& pages, SignalWatch* signals, bool printDiffs) {
    ConsoleObserver observer(out, err);
    // Made at the first digest: without MD5 a pass that has nothing to digest is still sound.
    std::optional<net::MD5Hash> hasher;
    const HasherSource hasherSource = [&hasher]() -> net::MD5Hash& {
        if (!hasher) {
            hasher.emplace();
        }
        return *hasher;
    };

    store::SiteListFile sites(folder);
    ChangeLog log(folder);
    const store::Options options = store::SettingsFile(folder).read();
    ScanPass::Settings settings;
    settings.logEnabled = options.logEnabled;
    HistoryRecorder history(folder, [&err](const std::string& problem) {
        err << kPrefix << "the page history is not kept (" << store::terminalText(problem)
            << "); the scan goes on without it\n";
    });
    settings.history = &history;
    settings.textOnly = options.textOnly;
    // "Ignore parts that change on every visit": the second copy is fetched at once, on its own.
    if (store::trimBlanks(store::ProfileFile(folder / store::SettingsFile::kFileName)
                              .read("COMPARE", "VOLATILE")) == "1") {
        settings.volatileLines = true;
        settings.refetch = [](const std::string& address) {
            return net::readUrl(address);
        };
    }
    if (printDiffs) {
        observer.printDiffs(history);
    }

    ScanPass pass(sites, pages, hasherSource, log, observer, settings);
    if (signals != nullptr) {
        signals->attach(&pass);
    }
    const PassSummary summary = pass.run();
    if (signals != nullptr) {
        signals->attach(nullptr);
    }
    // A pass that a hash error or a closed output ended did not check every site, and one that
    // could not store what it found did not do its work: neither must look like a pass that did.
    return summary.hashFailed || summary.notStored > 0 || !out ? 1 : 0;
}

// A pass whose pages a fetch engine fetches ahead, as kv.ini's fetch settings allow.
int runEnginePass(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
                  SignalWatch* signals, bool printDiffs) {
    const store::SiteListFile sites(folder);
    const store::FetchOptions options = store::FetchSettings(folder).read();
    net::FetchEngine engine(net::EngineSettings{
        options.parallel, options.perHost, {}, options.compressed, options.conditional});
    FetchAhead pages(sites, engine, FetchAhead::windowFor(engine.settings()));
    return runPass(folder, out, err, pages, signals, printDiffs);
}

} // namespace

int runHeadlessScan(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
                    bool printDiffs) {
    return runEnginePass(folder, out, err, nullptr, printDiffs);
}

int runHeadlessScan(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
                    const FetchFunction& fetch, bool printDiffs) {
    FetchAtTurn pages(fetch);
    return runPass(folder, out, err, pages, nullptr, printDiffs);
}

int runCommandLineScan(const std::filesystem::path& folder, bool printDiffs) {
    // A write to a closed pipe then fails with EPIPE instead of killing the process unasked.
    std::signal(SIGPIPE, SIG_IGN);
    // Before the engine: its resolver threads inherit the blocked signals.
    SignalWatch signals;
    return runEnginePass(folder, std::cout, std::cerr, &signals, printDiffs);
}

} // namespace korvane::scan
