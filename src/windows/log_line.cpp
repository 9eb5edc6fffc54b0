/*
 * Splits a log line into three parts at its first "^" and first "!".
 */
#include "log_line.h"

namespace korvane::windows {

std::optional<LogEntry> splitLogLine(const QString& line) {
    if (line.size() > kMaxLogLineLength) {
        return std::nullopt;
    }
    const qsizetype caret = line.indexOf(QLatin1Char('^'));
    const qsizetype bang = line.indexOf(QLatin1Char('!'));
    // A missing "!" (index −1) also fails here. "a^b!c" splits into "a", "b" and "c".
    if (caret < 0 || bang < caret) {
        return std::nullopt;
    }
    return LogEntry{line.left(caret), line.mid(caret + 1, bang - caret - 1), line.mid(bang + 1)};
}

} // namespace korvane::windows
