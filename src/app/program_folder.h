#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvane::app {

struct FolderChoice {
    std::filesystem::path folder; // empty when no usable folder was found
    std::string error;            // why, when empty
};

// Where sites.ini, kv.ini and log.txt live: the folder given on the command line (it must exist
// and be writable); otherwise the executable's folder when it is writable; otherwise the per-user
// data folder, created when missing. Resolved once at start-up and handed down.
FolderChoice resolveProgramFolder(const std::optional<std::string>& requested,
                                  const std::filesystem::path& executableFolder,
                                  const std::filesystem::path& userDataFolder);

// The folder of the running executable.
std::filesystem::path executableFolder();

} // namespace korvane::app
