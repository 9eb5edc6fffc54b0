#pragma once

#include <filesystem>
#include <string_view>

namespace korvane::store {

// Writes all of bytes to fd, going on after partial writes and interruptions.
bool writeWhole(int fd, std::string_view bytes);

// Replaces the file at path with content: a temporary file in the same folder is written,
// flushed to disk and renamed over the old one. On failure the old file is left untouched and
// false is returned.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view content);

} // namespace korvane::store
