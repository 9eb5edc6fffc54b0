#include "change_log.h"

#include "store/atomic_file.h"
#include "store/text.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace korvane::scan {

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
    const std::string_view trimmedStamp = store::trimBlanks(stamp);
    line.reserve(name.size() + address.size() + trimmedStamp.size() + 4);
    line.append(name).append("^").append(address).append("!").append(trimmedStamp).append("\r\n");

    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    // One write call for the whole line keeps the line in one piece even if another process
    // appends at the same time; the loop only matters for interrupted or partial writes.
    const bool written = store::writeWhole(fd, line);
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

} // namespace korvane::scan
