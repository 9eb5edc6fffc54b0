#pragma once

#include "history/site_status.h"

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::app {

struct SiteStatusReport {
    std::vector<history::SiteStatusRow> rows;
    std::string problem; // why the history could not be read, if it could not
};

// The status of every site in the folder's list; the history is only read, never created.
SiteStatusReport readSiteStatus(const std::filesystem::path& folder);

} // namespace korvane::app
