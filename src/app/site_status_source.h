#pragma once

#include "windows/site_status_window.h"

#include <filesystem>

namespace korvane::app {

// What the Site Status window shows of the folder, read afresh at each call.
windows::SiteStatusWindow::Reader siteStatusReader(std::filesystem::path folder);

} // namespace korvane::app
