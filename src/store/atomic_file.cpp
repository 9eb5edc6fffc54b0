#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::store {

namespace {

// Makes the rename itself durable; a folder that cannot be synced is not worth failing for.
void syncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Creates a temporary file beside path. Unlike mkstemp, which makes 0600, the file gets 0666 less
// the umask (and any default ACL of the folder), as the file it replaces would have been made.
UniqueFd createTemporary(const std::filesystem::path& path, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto tick = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%d-%u-%llx.tmp", static_cast<int>(::getpid()),
                      counter++, tick & 0xffffffULL);
        name = path.string() + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return UniqueFd(fd);
        }
    }
    return UniqueFd();
}

} // namespace

bool writeWhole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = 0; // no reason given: a stale errno would name the wrong one
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

Result writeFileAtomically(const std::filesystem::path& path, std::string_view content,
                           UniqueFd* written, const std::function<bool()>& stillCurrent) {
    std::string temp;
    UniqueFd fd = createTemporary(path, temp);
    if (!fd.valid()) {
        return failureOfErrno(errno);
    }
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) {
        ::fchmod(fd.get(), old.st_mode & 07777);
    }
    if (!writeWhole(fd.get(), content) || ::fsync(fd.get()) != 0) {
        // Taken before the clean-up, which may set errno of its own.
        const int error = errno;
        ::unlink(temp.c_str());
        return failureOfErrno(error);
    }
    if (stillCurrent && !stillCurrent()) {
        ::unlink(temp.c_str());
        return Failure{Reason::ChangedElsewhere, "the file was changed by another program"};
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return failureOfErrno(error);
    }
    syncFolder(path.parent_path());
    if (written != nullptr) {
        *written = std::move(fd);
    }
    return {};
}

} // namespace korvane::store
