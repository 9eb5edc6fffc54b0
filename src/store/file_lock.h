#pragma once

#include "store/failure.h"
#include "store/unique_fd.h"

#include <chrono>
#include <filesystem>

namespace korvane::store {

// An advisory lock shared by every process that writes a file: flock on a separate lock file, so
// the lock survives the renames that replace the file itself, and a holder that dies releases it
// with its descriptors.
class FileLock {
public:
    // Long enough for another process to finish any rewrite of a large list, short enough that a
    // stuck holder does not freeze the window.
    static constexpr std::chrono::milliseconds kPatience{5000};

    // Waits for the lock at most patience; held() tells whether it was got.
    explicit FileLock(const std::filesystem::path& lockFile,
                      std::chrono::milliseconds patience = kPatience);

    bool held() const { return m_fd.valid(); }
    // Why the lock is not held: the lock file could not be made (a read-only or full folder), or
    // another process kept it too long.
    Failure whyNotHeld() const;

private:
    UniqueFd m_fd;   // closing it releases the lock
    int m_error = 0; // errno of a lock file that could not be opened
};

} // namespace korvane::store
