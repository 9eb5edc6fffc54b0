#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

namespace korvane::scan {

// Prints the latest change kept for the site at address (matched as the scan compares it: blanks
// at both ends removed) as a unified diff of its visible text. Returns the exit status: 0 when a
// change is kept, 1 when none is (the site is unknown, has one version only, or the history
// cannot be read).
int printLatestChange(const std::filesystem::path& folder, const std::string& address,
                      std::ostream& out, std::ostream& err);

} // namespace korvane::scan
