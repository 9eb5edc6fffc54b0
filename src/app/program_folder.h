#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvane::app {

struct FolderChoice {
    std::filesystem::path folder; // empty when no usable folder was found
    std::string error;            // why, when empty
};

// What the program does with its folder: a window or a scan writes there; --status and
// --diff ADDRESS only read, and work on a read-only folder (a backup, a read-only mount).
enum class FolderUse { ReadWrite, ReadOnly };

// Where sites.ini, kv.ini and log.txt live: the folder given on the command line (it must exist
// and be writable, or readable for FolderUse::ReadOnly); otherwise the executable's folder when
// it is writable and not an installed program's; otherwise the per-user data folder, created
// when missing. Resolved once at start-up and handed down.
FolderChoice resolveProgramFolder(const std::optional<std::string>& requested,
                                  const std::filesystem::path& executableFolder,
                                  const std::filesystem::path& userDataFolder,
                                  FolderUse use = FolderUse::ReadWrite);

// Whether an executable in folder is an installed program, whose folder is shared and must not
// collect one user's files even where it is writable (run as root, /usr/bin is): anything under
// /usr or /opt, and a bin folder with the program's data installed beside it in any prefix.
bool isInstalledProgramFolder(const std::filesystem::path& folder);

// The folder of the running executable.
std::filesystem::path executableFolder();

} // namespace korvane::app
