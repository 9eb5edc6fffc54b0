#pragma once

#include "history/site_status.h"
#include "windows/site_status_window.h"

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::app {

struct SiteStatusReport {
    std::vector<history::SiteStatusRow> rows;
    std::string problem; // why the history could not be read, if it could not
};

// The status of every site in the folder's list; the history is only read, never created. When
// the history cannot be read, every site's outcome says so rather than "not fetched yet".
SiteStatusReport readSiteStatus(const std::filesystem::path& folder);

// What the Site Status window shows of the folder, read afresh at each call.
windows::SiteStatusWindow::Reader siteStatusReader(std::filesystem::path folder);

} // namespace korvane::app
