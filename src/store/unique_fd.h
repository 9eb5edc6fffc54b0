#pragma once

#include <unistd.h>
#include <utility>

namespace korvane::store {

// Owns an open file descriptor and closes it when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.m_fd, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

    // Closes the descriptor held (if any) and takes fd; returns what close said (true when
    // nothing was open).
    bool reset(int fd = -1) {
        bool closed = true;
        if (m_fd >= 0) {
            closed = ::close(m_fd) == 0;
        }
        m_fd = fd;
        return closed;
    }

private:
    int m_fd = -1;
};

} // namespace korvane::store
