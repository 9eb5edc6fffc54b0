#include "filter_command.h"

#include "cli/console_observer.h"
#include "filter/css_selector.h"
#include "filter/filter_file.h"
#include "filter/ignore_rules.h"
#include "filter/site_filters.h"
#include "store/site_list_file.h"
#include "store/terminal_text.h"
#include "store/text.h"

#include <algorithm>
#include <ostream>

namespace korvane::cli {

namespace {

bool sameAddress(std::string_view a, std::string_view b) {
    return store::equalsIgnoringAsciiCase(store::trimBlanks(a), store::trimBlanks(b));
}

// The address as the list holds it, or nothing when no site of the list has it.
std::optional<std::string> listedAddress(const std::filesystem::path& folder,
                                         std::string_view address) {
    if (store::trimBlanks(address).empty()) {
        return std::nullopt;
    }
    const store::SiteListFile sites(folder);
    const int count = sites.count();
    for (int number = 1; number <= count; ++number) {
        const store::SiteRead read = sites.read(number);
        if (read.state == store::RecordState::Ok && sameAddress(read.record.address, address)) {
            return read.record.address;
        }
    }
    return std::nullopt;
}

} // namespace

int runFilterCommand(const std::filesystem::path& folder, const FilterRequest& request,
                     std::ostream& out, std::ostream& err) {
    if (ConsoleObserver::refuseUnusableFile(folder, err)) {
        return 1;
    }
    const std::string shown = store::terminalText(store::trimBlanks(request.address));
    const std::optional<std::string> address = listedAddress(folder, request.address);
    if (!address) {
        err << "korvane: " << shown << " is not in the list of sites\n";
        return 2;
    }
    // Everything is checked before anything is written: a refused call changes nothing.
    if (request.select && !store::trimBlanks(*request.select).empty()) {
        const filter::SelectorParse parse = filter::CssSelector::parse(*request.select);
        if (!parse.ok()) {
            err << "korvane: invalid selector \"" << store::terminalText(*request.select)
                << "\": " << store::terminalText(parse.error) << '\n';
            return 2;
        }
    }
    for (const std::string& rule : request.ignore) {
        if (rule.empty()) {
            // It would drop every line.
            err << "korvane: invalid regular expression \"\": an empty rule would ignore every "
                   "line\n";
            return 2;
        }
        if (const std::optional<filter::RuleError> problem = filter::checkRule(rule)) {
            err << "korvane: invalid regular expression \"" << store::terminalText(rule)
                << "\": " << store::terminalText(problem->message) << '\n';
            return 2;
        }
    }

    filter::FilterFile file(folder);
    if (!request.changes()) {
        const filter::PageFilter filter = file.read(*address);
        if (!filter.select.empty()) {
            out << "select: " << store::terminalText(filter.select) << '\n';
        }
        for (const std::string& rule : filter.ignore) {
            out << "ignore: " << store::terminalText(rule) << '\n';
        }
        for (const std::string& rule : filter.learned) {
            out << "learned: " << store::terminalText(rule) << '\n';
        }
        // A hand edit may have broken it; the scan then compares the whole page, and says so.
        if (const std::optional<std::string> problem = filter::unusableFilter(folder, *address)) {
            err << ConsoleObserver::unusableFilterLine(*address, *problem);
        }
        out << std::flush;
        return out ? 0 : 1;
    }

    bool written = false;
    if (request.clear) {
        written = file.clear(*address);
    } else {
        filter::FilterFile::Change change;
        change.select = request.select;
        change.addIgnore = request.ignore;
        written = file.apply(*address, change);
    }
    if (!written) {
        // The file could not be written, or a value would not come back whole (a line break, or
        // longer than a value of the file may be); either way the file is as it was.
        err << "korvane: the filter of " << shown << " cannot be written to "
            << store::terminalText(file.path().string()) << '\n';
        return 1;
    }
    return 0;
}

} // namespace korvane::cli
