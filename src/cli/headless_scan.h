#pragma once

#include "scan/page_source.h"

#include <filesystem>
#include <iosfwd>

namespace korvane::cli {

// One pass without a display: changed addresses go to out, one a line; sites that could not be
// fetched and other problems go to err. Reads the logging choice and the fetch settings from
// kv.ini in folder; pages are fetched ahead of the pass on a fetch engine.
// Returns the exit status: 0 after a pass, 1 when the pass did not check every site (the hasher
// failed, or out was closed, which ends the pass early with what is stored), or when a file of the
// folder cannot be read (scan::unusableFile: no site is checked then). The caller sets the
// time locale (setlocale) beforehand.
// Every fetch is kept in the page history; with printDiffs each changed address is followed by
// the unified diff of its visible text against the version kept before.
int runHeadlessScan(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
                    bool printDiffs = false);

// The same with another fetch function in place of the fetch engine: each page is fetched at its
// site's turn (to measure or wrap the fetch).
int runHeadlessScan(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
                    const scan::FetchFunction& fetch, bool printDiffs = false);

// `korvane --scan`: runHeadlessScan on standard output and standard error, made to end cleanly
// however it is ended. SIGPIPE is ignored, so a closed standard output ends the pass early with
// what is stored; SIGTERM, SIGINT and SIGHUP end the pass at its next site boundary (a page still
// awaited is given up), after storing what it found, page history first, with exit status 1; a
// second signal, or SignalWatch::kPatience without getting there, ends the process at once.
// Call it before the process starts any thread.
int runCommandLineScan(const std::filesystem::path& folder, bool printDiffs = false);

} // namespace korvane::cli
