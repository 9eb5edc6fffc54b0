/*
 * Turns kept page history into terminal output: printLatestChange finds the site's latest change
 * through its filter and prints it with terminalDiff, which makes each line's text terminal-safe
 * before the unified diff is built. The exit status tells a script whether a change was found.
 */
#include "headless_diff.h"

#include "cli/console_observer.h"
#include "diff/line_diff.h"
#include "filter/site_filters.h"
#include "history/history_store.h"
#include "history/latest_change.h"
#include "store/terminal_text.h"
#include "store/text.h"

#include <ostream>
#include <utility>

namespace korvane::cli {

// hunks arrives by value, so rewriting each line's text here leaves the caller's hunks untouched.
std::string terminalDiff(std::vector<diff::Hunk> hunks) {
    for (diff::Hunk& hunk : hunks) {
        for (diff::DiffLine& line : hunk.lines) {
            line.text = store::terminalText(line.text);
        }
    }
    return diff::unifiedDiff(hunks);
}

int printLatestChange(const std::filesystem::path& folder, const std::string& address,
                      std::ostream& out, std::ostream& err) {
    if (ConsoleObserver::refuseUnusableFile(folder, err)) {
        return 1;
    }
    const std::string key(store::trimBlanks(address));
    const std::string shownKey = store::terminalText(key);
    const std::filesystem::path file = folder / history::HistoryStore::kFileName;
    // The error_code overload makes a filesystem error count as a missing history instead of
    // throwing.
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        err << "korvane: no change kept for " << shownKey << " (there is no page history yet)\n";
        return 1;
    }
    history::HistoryStore kept(file, history::HistoryStore::Access::ReadOnly);
    const history::LatestChange change = filter::latestChange(folder, kept, key);
    // A broken filter is named, as --scan names it: the diff is of the whole page then.
    if (const std::optional<std::string> problem = filter::unusableFilter(folder, key)) {
        err << ConsoleObserver::unusableFilterLine(key, *problem);
    }
    // Checked after latestChange has run, so a read problem met while loading the kept pages also
    // gives status 1, whatever state the change reports.
    if (!kept.problem().empty()) {
        err << "korvane: the page history cannot be read: " << store::terminalText(kept.problem())
            << '\n';
        return 1;
    }
    switch (change.state) {
    case history::LatestChange::State::NothingKept:
    case history::LatestChange::State::NoEarlier:
        err << "korvane: no change kept for " << shownKey << '\n';
        return 1;
    // Status 0 because a change is kept, although out gets nothing.
    case history::LatestChange::State::MarkupOnly:
        err << "korvane: only the markup changed, the text is the same: " << shownKey << '\n';
        return 0;
    case history::LatestChange::State::TextChanged:
        out << terminalDiff(change.hunks) << std::flush;
        return 0;
    }
    // Reached only for a state value outside the listed cases.
    return 1;
}

} // namespace korvane::cli
