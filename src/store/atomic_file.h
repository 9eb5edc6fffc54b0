#pragma once

#include "store/failure.h"
#include "store/unique_fd.h"

#include <filesystem>
#include <functional>
#include <string_view>

namespace korvane::store {

// Writes all of bytes to fd, going on after partial writes and interruptions.
bool writeWhole(int fd, std::string_view bytes);

// Replaces the file at path with content: a temporary file in the same folder is written,
// flushed to disk and renamed over the old one, so a crash or a full disk leaves the old file or
// the new one, never a mix. A new file gets the mode any program would give it (0666 less the
// umask); a replaced one keeps its mode. stillCurrent, when given, is asked once the new text is
// on disk, just before the rename. On success written holds the new file, still open, so that
// its stamp can be taken from the very file that was written. On failure the old file is
// untouched; the reason is the errno of the step that failed, or ChangedElsewhere when
// stillCurrent said no.
Result writeFileAtomically(const std::filesystem::path& path, std::string_view content,
                           UniqueFd* written = nullptr,
                           const std::function<bool()>& stillCurrent = {});

} // namespace korvane::store
