#pragma once

#include "diff/line_diff.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace korvane::cli {

// Prints the latest change kept for the site at address (matched as the scan compares it: blanks
// at both ends removed) as a unified diff of its visible text. Returns the exit status: 0 when a
// change is kept, 1 when none is (the site is unknown, has one version only, or the history
// cannot be read, a kept page of the site included, or a file of the folder cannot be read:
// scan::unusableFile).
int printLatestChange(const std::filesystem::path& folder, const std::string& address,
                      std::ostream& out, std::ostream& err);

// The unified diff of hunks as a terminal may show it: the page's text is a stranger's, and its
// control characters are made visible (store::terminalText) instead of reaching the terminal.
std::string terminalDiff(std::vector<diff::Hunk> hunks);

} // namespace korvane::cli
