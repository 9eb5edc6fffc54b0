#include "change_log.h"

#include "store/atomic_file.h"
#include "store/failure.h"
#include "store/text.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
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

store::Result ChangeLog::append(std::string_view name, std::string_view address) {
    std::string line;
    const std::string stamp = timeStamp(std::time(nullptr));
    const std::string_view trimmedStamp = store::trimBlanks(stamp);
    line.reserve(name.size() + address.size() + trimmedStamp.size() + 4);
    line.append(name).append("^").append(address).append("!").append(trimmedStamp).append("\r\n");

    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return store::failureOfErrno(errno);
    }
    // Appenders of this program take turns, so a line cut short can be taken back before anyone
    // else writes after it. A file system without locks still gets the line.
    const bool locked = ::flock(fd, LOCK_EX) == 0;
    const off_t start = ::lseek(fd, 0, SEEK_END);
    const int notWritten = writeLine(fd, line, start);
    if (locked) {
        ::flock(fd, LOCK_UN);
    }
    const int notClosed = ::close(fd) == 0 ? 0 : errno;
    if (notWritten != 0 || notClosed != 0) {
        return store::failureOfErrno(notWritten != 0 ? notWritten : notClosed);
    }
    return {};
}

int ChangeLog::writeLine(int fd, std::string_view line, off_t start) {
    // One write call keeps the line in one piece next to an appender that takes no turns.
    if (store::writeWhole(fd, line)) {
        return 0;
    }
    const int error = errno != 0 ? errno : EIO;
    // A full disk took part of the line: a fragment would be glued to the next line written and
    // read as a site of its own, so the log goes back to where the line began.
    if (start >= 0) {
        while (::ftruncate(fd, start) != 0 && errno == EINTR) {
        }
    }
    return error;
}

} // namespace korvane::scan
