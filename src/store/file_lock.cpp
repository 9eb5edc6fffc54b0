#include "file_lock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace korvane::store {

FileLock::FileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds patience) {
    // Read-only is enough for flock, and works on a lock file that another user created.
    UniqueFd fd(::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        m_error = errno;
        return;
    }
    // flock has no time limit of its own: ask without blocking, and wait a little longer each
    // time, so a short hold costs little and a long one little processor time.
    const auto giveUpAt = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::microseconds(200);
    while (true) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            m_fd = std::move(fd);
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return;
        }
        if (std::chrono::steady_clock::now() >= giveUpAt) {
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

Failure FileLock::whyNotHeld() const {
    const Reason reason = reasonOfErrno(m_error);
    if (reason != Reason::Other) {
        return failureOfErrno(m_error);
    }
    // Any other lock file we cannot use is as good as one held by somebody else.
    return {Reason::LockBusy, "the file is locked by another program"};
}

} // namespace korvane::store
