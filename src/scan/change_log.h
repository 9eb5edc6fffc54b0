#pragma once

#include "store/failure.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace korvane::scan {

// "Sat, 05 Dec 2009 09:07:03 GMT": weekday, day, month and year of the given moment, then its
// local time. Weekday and month names follow the C library's time locale. The time is local time
// despite the fixed " GMT" ending, which files written by earlier versions also carry.
std::string timeStamp(std::time_t moment);

// log.txt in the program folder: one line name "^" address "!" timestamp text per change,
// oldest first, CRLF line ends. Only ever appended to.
class ChangeLog {
public:
    static constexpr std::string_view kFileName = "log.txt";

    explicit ChangeLog(const std::filesystem::path& folder);

    const std::filesystem::path& path() const { return m_path; }

    // Appends one line stamped with the present moment, opening and closing the file for it.
    // Fails, with the system's reason, when the line could not be written; no part of it stays
    // in the file then.
    store::Result append(std::string_view name, std::string_view address);

private:
    // Writes line at the end of fd, which was start long; takes back whatever part of it got
    // there when the whole could not be written, and gives the errno that stopped it (0: none).
    static int writeLine(int fd, std::string_view line, off_t start);

    std::filesystem::path m_path;
};

} // namespace korvane::scan
