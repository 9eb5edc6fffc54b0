#pragma once

#include "history/site_status.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace korvane::cli {

struct SiteStatusReport {
    std::vector<history::SiteStatusRow> rows;
    std::string problem; // why the history could not be read, if it could not
};

// The status of every site in the folder's list; the history is only read, never created. When
// the history cannot be read, every site's outcome says so rather than "not fetched yet".
SiteStatusReport readSiteStatus(const std::filesystem::path& folder);

// `korvane --status`: the status of every site as a table on out. Returns the exit status: 0, or
// 1 with the reason on err when the page history or a file of the folder cannot be read. The caller
// sets the time locale (setlocale) beforehand.
int printSiteStatus(const std::filesystem::path& folder, std::ostream& out, std::ostream& err);

} // namespace korvane::cli
