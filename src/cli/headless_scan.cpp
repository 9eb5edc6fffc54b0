#include "headless_scan.h"

#include "cli/console_observer.h"
#include "cli/signal_watch.h"
#include "scan/pass_builder.h"
#include "store/last_pass_file.h"
#include "store/terminal_text.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

namespace korvane::cli {

namespace {

int runPass(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
            scan::PassBuilder::Hooks hooks, SignalWatch* signals, bool printDiffs) {
    if (ConsoleObserver::refuseUnusableFile(folder, err)) {
        return 1;
    }
    ConsoleObserver observer(out, err);
    hooks.historyProblem = [&err](const std::string& problem) {
        err << ConsoleObserver::kPrefix << "the page history is not kept ("
            << store::terminalText(problem) << "); the scan goes on without it\n";
    };
    // Said once per site and run, when a new digest first makes the pass look at the filter;
    // scripts read stdout and the exit status, which a broken filter leaves as they are.
    hooks.unusableFilter = [&err](std::string_view address, const std::string& problem) {
        err << ConsoleObserver::unusableFilterLine(address, problem);
    };
    if (signals != nullptr && !hooks.fetch) {
        // After a signal the page awaited is given up, so the pass ends at once with what it has.
        hooks.whileWaiting = [signals] {
            return signals->caught() == 0;
        };
    }
    scan::PassBuilder built(folder, observer, std::move(hooks));
    if (printDiffs) {
        observer.printDiffs(*built.pass().judge());
    }

    if (signals != nullptr) {
        signals->attach(&built.pass());
    }
    const scan::PassSummary summary = built.run();
    if (signals != nullptr) {
        signals->attach(nullptr);
        // The pass has stored what it found; only closing down is left.
        signals->progress();
        if (const int signal = signals->caught(); signal != 0) {
            err << ConsoleObserver::kPrefix << "stopped by signal " << signal
                << "; what the scan found until then is stored\n";
            return 1;
        }
    }
    // A pass that a hash error or a closed output ended did not check every site, and one that
    // could not store what it found did not do its work: neither must look like a pass that did.
    if (summary.notLogged > 0 && summary.logFailure) {
        err << ConsoleObserver::kPrefix << summary.notLogged
            << (summary.notLogged == 1 ? " change was" : " changes were")
            << " stored but not logged (" << store::terminalText(summary.logFailure->detail)
            << "). " << store::describe(*summary.logFailure) << '\n';
    }
    if (summary.hashFailed || summary.notStored > 0 || summary.notLogged > 0 || !out) {
        return 1;
    }
    // The window started later counts its interval from this pass.
    if (const store::Result kept =
            store::LastPassFile(folder).write(std::chrono::system_clock::now());
        !kept) {
        err << ConsoleObserver::kPrefix << "the time of this pass is not kept ("
            << store::terminalText(kept.failure().detail) << ")\n";
    }
    return 0;
}

} // namespace

int runHeadlessScan(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
                    bool printDiffs) {
    return runPass(folder, out, err, {}, nullptr, printDiffs);
}

int runHeadlessScan(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
                    const scan::FetchFunction& fetch, bool printDiffs) {
    scan::PassBuilder::Hooks hooks;
    hooks.fetch = fetch;
    return runPass(folder, out, err, std::move(hooks), nullptr, printDiffs);
}

int runCommandLineScan(const std::filesystem::path& folder, bool printDiffs) {
    // A write to a closed pipe then fails with EPIPE instead of killing the process unasked.
    std::signal(SIGPIPE, SIG_IGN);
    // Before the engine: its resolver threads inherit the blocked signals.
    SignalWatch signals;
    return runPass(folder, std::cout, std::cerr, {}, &signals, printDiffs);
}

} // namespace korvane::cli
