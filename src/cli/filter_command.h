#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace korvane::cli {

// `korvane --filter ADDRESS [--select SELECTOR] [--ignore REGEX]... [--strip REGEX]...
// [--order any|page] [--render on|off] [--remove RULE]... | --clear`.
struct FilterRequest {
    std::string address;
    std::optional<std::string> select; // an empty one clears the selector
    std::vector<std::string> ignore;   // rules to add
    std::vector<std::string> strip;    // rules to add
    std::optional<bool> anyOrder;
    std::optional<bool> render;      // the page is drawn by a browser, its scripts run
    std::vector<std::string> remove; // written rules or learned places, by their exact text
    bool clear = false;              // the whole filter goes, learned places included

    bool changes() const {
        return clear || select.has_value() || !ignore.empty() || !strip.empty() ||
               anyOrder.has_value() || render.has_value() || !remove.empty();
    }
};

// Prints the site's filter on out, one line for each part ("select: ...", then "ignore: ..." and
// "strip: ..." for each rule, "order: any", "render: on", "learned: ..." for each learned place; a
// site without a filter prints nothing), or makes the change the request asks for in filters.ini in
// folder. The site is found in the list as the setup dialog finds it (blanks at either end
// dropped, letter case ignored); --clear also takes an address the list no longer holds, when
// filters.ini has a section for it.
// Returns the exit status: 0 when done; 2, with a message on err and nothing written, when the
// site is not in the list, the selector or a rule is refused (the message names the problem),
// or a rule to remove is not there; 1 when filters.ini cannot be written, or when a file of the
// folder cannot be read (scan::unusableFile: nothing is done then).
int runFilterCommand(const std::filesystem::path& folder, const FilterRequest& request,
                     std::ostream& out, std::ostream& err);

} // namespace korvane::cli
