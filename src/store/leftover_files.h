#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace korvane::store {

// Whether name is that of a temporary file that an atomic rewrite of file makes beside it:
// file, ".", process id, "-", counter, "-", hexadecimal tick, ".tmp".
bool isTemporaryOf(std::string_view name, std::string_view file);

// Removes from folder the temporary files that rewrites of the files named left behind when their
// process was killed midway: only names of the program's own making, and only for a file whose
// lock no other process holds (a rewrite holds it for the whole life of its temporary file, so
// under the lock every such file is a leftover). Returns how many were removed.
int removeLeftoverTemporaries(const std::filesystem::path& folder,
                              const std::vector<std::string_view>& files);

} // namespace korvane::store
