#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace korvane::cli {

// `korvane --filter ADDRESS [--select SELECTOR] [--ignore REGEX]... | --clear`.
struct FilterRequest {
    std::string address;
    std::optional<std::string> select; // an empty one clears the selector
    std::vector<std::string> ignore;   // rules to add
    bool clear = false;                // the whole filter goes, learned rules included

    bool changes() const { return clear || select.has_value() || !ignore.empty(); }
};

// Prints the site's filter on out, one line for each part ("select: ...", then "ignore: ..." and
// "learned: ..." for each rule; a site without a filter prints nothing), or makes the change the
// request asks for in filters.ini in folder. The site is found in the list as the setup dialog
// finds it (blanks at either end dropped, letter case ignored).
// Returns the exit status: 0 when done; 2, with a message on err and nothing written, when the
// site is not in the list, the selector or a rule is invalid (the message names the position);
// 1 when filters.ini cannot be written, or when a file of the folder cannot be read
// (scan::unusableFile: nothing is done then).
int runFilterCommand(const std::filesystem::path& folder, const FilterRequest& request,
                     std::ostream& out, std::ostream& err);

} // namespace korvane::cli
