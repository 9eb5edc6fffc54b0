#include "filter_command.h"

#include "cli/console_observer.h"
#include "filter/compared_text.h"
#include "filter/filter_check.h"
#include "filter/filter_file.h"
#include "filter/site_filters.h"
#include "history/history_store.h"
#include "render/browser.h"
#include "store/site_list_file.h"
#include "store/terminal_text.h"
#include "store/text.h"

#include <algorithm>
#include <ostream>

namespace korvane::cli {

namespace {

// Whether a selector finds nothing in the site's latest kept version (none kept: no warning).
bool matchesNothingKept(const std::filesystem::path& folder, const std::string& address,
                        const std::string& selector) {
    const std::filesystem::path file = folder / history::HistoryStore::kFileName;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return false;
    }
    history::HistoryStore store(file, history::HistoryStore::Access::ReadOnly);
    const std::vector<history::Version> latest = store.latestVersions(address, 1);
    filter::PageFilter only;
    only.select = selector;
    const filter::CompiledFilter::Build build = filter::CompiledFilter::compile(only);
    return !latest.empty() && build.ok() &&
           build.filter->comparedText(latest.front().page, latest.front().contentType).matched == 0;
}

// The site's address as the list holds it; for --clear also one the list no longer holds while
// filters.ini keeps a section for it.
std::optional<std::string> siteAddress(const std::filesystem::path& folder,
                                       const FilterRequest& request,
                                       const filter::FilterFile& file) {
    std::optional<std::string> address = store::findListedAddress(folder, request.address);
    if (!address && request.clear && !store::trimBlanks(request.address).empty() &&
        !file.read(request.address).empty()) {
        // A site removed from the list leaves no filter behind that cannot be cleared.
        address = std::string(store::trimBlanks(request.address));
    }
    return address;
}

// Whether the selector or a rule given cannot be used; the first problem is said on err.
bool refuseGiven(const FilterRequest& request, std::ostream& err) {
    filter::PageFilter given;
    given.select = request.select.value_or(std::string());
    given.ignore = request.ignore;
    given.strip = request.strip;
    const std::vector<filter::FilterProblem> problems = filter::checkFilter(given);
    if (problems.empty()) {
        return false;
    }
    const filter::FilterProblem& problem = problems.front();
    const bool selector = problem.part == filter::FilterProblem::Part::Select;
    const std::string& value = selector ? given.select
                                        : (problem.part == filter::FilterProblem::Part::Ignore
                                               ? given.ignore
                                               : given.strip)[problem.index];
    err << "korvane: invalid " << (selector ? "selector" : "regular expression") << " \""
        << store::terminalText(value) << "\": " << store::terminalText(problem.message) << '\n';
    return true;
}

// Whether a rule to remove is not in the filter; the first such is said on err.
bool refuseRemoval(const FilterRequest& request, const filter::PageFilter& before,
                   const std::string& shown, std::ostream& err) {
    for (const std::string& rule : request.remove) {
        const auto holds = [&rule](const std::vector<std::string>& rules) {
            return std::find(rules.begin(), rules.end(), rule) != rules.end();
        };
        if (!holds(before.ignore) && !holds(before.strip) && !holds(before.learned)) {
            err << "korvane: the filter of " << shown << " has no rule or learned place \""
                << store::terminalText(rule) << "\"\n";
            return true;
        }
    }
    return false;
}

int printFilter(const std::filesystem::path& folder, const std::string& address,
                const filter::PageFilter& filter, bool renders, std::ostream& out,
                std::ostream& err) {
    if (!filter.select.empty()) {
        out << "select: " << store::terminalText(filter.select) << '\n';
    }
    for (const std::string& rule : filter.ignore) {
        out << "ignore: " << store::terminalText(rule) << '\n';
    }
    for (const std::string& rule : filter.strip) {
        out << "strip: " << store::terminalText(rule) << '\n';
    }
    if (filter.anyOrder) {
        out << "order: any\n";
    }
    if (renders) {
        out << "render: on\n";
    }
    for (const std::string& place : filter.learned) {
        out << "learned: " << store::terminalText(place) << '\n';
    }
    // A hand edit may have broken it; the scan then compares the whole page, and says so.
    if (const std::optional<std::string> problem = filter::unusableFilter(folder, address)) {
        err << ConsoleObserver::unusableFilterLine(address, *problem);
    }
    if (const std::optional<std::string> repeated = filter::repeatedSections(folder, address)) {
        err << "korvane: warning: " << *repeated << '\n';
    }
    out << std::flush;
    return out ? 0 : 1;
}

int writeChange(const std::filesystem::path& folder, const std::string& address,
                const FilterRequest& request, filter::FilterFile& file, const std::string& shown,
                std::ostream& err) {
    store::Result written;
    if (request.clear) {
        written = file.clear(address);
    } else {
        filter::FilterFile::Change change;
        change.select = request.select;
        change.addIgnore = request.ignore;
        change.addStrip = request.strip;
        change.anyOrder = request.anyOrder;
        change.render = request.render;
        change.remove = request.remove;
        written = file.apply(address, change);
    }
    if (!written) {
        // The file is as it was. A value the file refused is the caller's to mend (status 2, as
        // for the checks made before it), a write that failed is not.
        const bool refused = written.failure().reason == store::Reason::Refused;
        err << "korvane: the filter of " << shown
            << (refused
                    ? " was not changed: "
                    : " cannot be written to " + store::terminalText(file.path().string()) + ": ")
            << store::terminalText(refused ? written.failure().detail
                                           : store::describe(written.failure()))
            << '\n';
        return refused ? 2 : 1;
    }
    if (request.render.value_or(false) && render::findOnPath("chromium").empty()) {
        err << "korvane: warning: " << render::kNeedsChromium
            << "; until then the site is not compared\n";
    }
    // Rules added to a filter that a hand edit broke elsewhere still do nothing until it is
    // mended: said, as the scan says it.
    if (!request.clear) {
        if (const std::optional<std::string> problem = filter::unusableFilter(folder, address)) {
            err << ConsoleObserver::unusableFilterLine(address, *problem);
        }
    }
    if (request.select && !store::trimBlanks(*request.select).empty() &&
        matchesNothingKept(folder, address, *request.select)) {
        err << "korvane: warning: the selector \"" << store::terminalText(*request.select)
            << "\" matches nothing in the latest kept version of " << shown
            << ", so nothing of it is compared until it does\n";
    }
    return 0;
}

} // namespace

int runFilterCommand(const std::filesystem::path& folder, const FilterRequest& request,
                     std::ostream& out, std::ostream& err) {
    if (ConsoleObserver::refuseUnusableFile(folder, err)) {
        return 1;
    }
    const std::string shown = store::terminalText(store::trimBlanks(request.address));
    filter::FilterFile file(folder);
    const std::optional<std::string> address = siteAddress(folder, request, file);
    if (!address) {
        err << "korvane: " << shown << " is not in the list of sites\n";
        return 2;
    }
    // Everything is checked before anything is written: a refused call changes nothing.
    if (refuseGiven(request, err)) {
        return 2;
    }
    const filter::PageFilter before = file.read(*address);
    if (refuseRemoval(request, before, shown, err)) {
        return 2;
    }
    if (!request.changes()) {
        return printFilter(folder, *address, before, file.renders(*address), out, err);
    }
    return writeChange(folder, *address, request, file, shown, err);
}

} // namespace korvane::cli
