#include "change_log.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace korvane::scan {

namespace {

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool writeWhole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::string timeStamp(std::time_t moment) {
    std::tm local{};
    if (::localtime_r(&moment, &local) == nullptr) {
        return {};
    }
    // Long enough for any locale's abbreviated names; strftime gives 0 when the text does not fit.
    char text[128];
    const std::size_t length =
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &local);
    return std::string(text, length);
}

ChangeLog::ChangeLog(const std::filesystem::path& folder) : m_path(folder / kFileName) {}

bool ChangeLog::append(std::string_view name, std::string_view address) {
    std::string line;
    const std::string stamp = timeStamp(std::time(nullptr));
    const std::string_view trimmedStamp = trimmedBlanks(stamp);
    line.reserve(name.size() + address.size() + trimmedStamp.size() + 4);
    line.append(name).append("^").append(address).append("!").append(trimmedStamp).append("\r\n");

    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    // One write call for the whole line keeps the line in one piece even if another process
    // appends at the same time; the loop only matters for interrupted or partial writes.
    const bool written = writeWhole(fd, line);
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

} // namespace korvane::scan
