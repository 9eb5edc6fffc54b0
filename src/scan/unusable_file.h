#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvane::scan {

// A file of the program folder that cannot be used as it is on disk, and why.
struct UnusableFile {
    std::filesystem::path file;
    std::string reason;
};

// The first of sites.ini, kv.ini and filters.ini in folder that exists yet cannot be read (no
// permission, a folder or a named pipe in its place), or, for sites.ini, that holds no list of
// sites; none when all of them can be used. A missing or empty file can: it is the empty list,
// the default settings, no filters. Taking an unreadable file for an empty one would scan no site,
// or compare whole pages and report every filtered site as changed, while saying nothing.
std::optional<UnusableFile> unusableFile(const std::filesystem::path& folder);

} // namespace korvane::scan
