/*
 * Picks the folder where the program keeps its files, checking candidates with std::filesystem
 * queries and POSIX access(). A folder named on the command line must exist, be a directory and
 * allow the requested use, and each failure gets its own message. Without one, the executable's
 * folder is taken when it is writable and not an installed location; otherwise the per-user data
 * folder is created and checked. An installed location is spotted by its first path component or
 * by a bin folder with the program's data beside it.
 */
#include "program_folder.h"

#include <system_error>
#include <unistd.h>

namespace korvane::app {

namespace {

// Creating files in a directory needs both write and search (X_OK) permission; the error_code
// overload makes a failed query return false instead of throwing.
bool isWritableFolder(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder, error) &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool isReadableFolder(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder, error) &&
           ::access(folder.c_str(), R_OK | X_OK) == 0;
}

// Whether the program can do its work in folder.
bool isUsableFolder(const std::filesystem::path& folder, FolderUse use) {
    return use == FolderUse::ReadOnly ? isReadableFolder(folder) : isWritableFolder(folder);
}

} // namespace

bool isInstalledProgramFolder(const std::filesystem::path& folder) {
    // Normalising first makes a path like "/home/x/../../usr/bin" count as /usr; begin() yields
    // the root "/", so one step reaches the first named part, e.g. "opt" for "/opt/korvane/bin".
    const std::filesystem::path normal = folder.lexically_normal();
    auto part = normal.begin();
    if (normal.has_root_directory() && part != normal.end() && ++part != normal.end() &&
        (*part == "usr" || *part == "opt")) {
        return true;
    }
    std::error_code error;
    return normal.filename() == "bin" &&
           std::filesystem::exists(normal / KORVANE_DATA_FROM_BIN / "Korvane.html", error);
}

FolderChoice resolveProgramFolder(const std::optional<std::string>& requested,
                                  const std::filesystem::path& executableFolder,
                                  const std::filesystem::path& userDataFolder, FolderUse use) {
    std::error_code error;
    if (requested) {
        // A relative name is resolved against the current working directory, and any error from
        // here or from exists() is reported as a missing folder.
        const std::filesystem::path folder = std::filesystem::absolute(*requested, error);
        if (error || !std::filesystem::exists(folder, error)) {
            return {{}, "the folder " + *requested + " does not exist"};
        }
        if (!std::filesystem::is_directory(folder, error)) {
            return {{}, *requested + " is a file, not a folder"};
        }
        if (!isUsableFolder(folder, use)) {
            return {{},
                    "the folder " + *requested +
                        (use == FolderUse::ReadOnly ? " is not readable" : " is not writable")};
        }
        return {folder, {}};
    }
    // An empty executable folder, from an unreadable /proc/self/exe, falls through to the user
    // data folder.
    if (!executableFolder.empty() && !isInstalledProgramFolder(executableFolder) &&
        isWritableFolder(executableFolder)) {
        return {executableFolder, {}};
    }
    // A failure to create is not checked here; the usability check below catches it.
    std::filesystem::create_directories(userDataFolder, error);
    if (!isUsableFolder(userDataFolder, use)) {
        return {{}, "cannot use the folder " + userDataFolder.string()};
    }
    return {userDataFolder, {}};
}

std::filesystem::path executableFolder() {
    std::error_code error;
    // On Linux this link names the running binary; if it cannot be read, the result is an empty
    // path.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

} // namespace korvane::app
