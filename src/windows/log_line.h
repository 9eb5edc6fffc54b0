#pragma once

#include <QString>

#include <optional>

namespace korvane::windows {

// One line of log.txt split into the three columns of the log viewer.
struct LogEntry {
    QString name;
    QString site;
    QString updated;
};

// Longest line the viewer accepts; its positions were 16-bit once, and a longer line is not a
// line this program wrote.
constexpr qsizetype kMaxLogLineLength = 32767;

// Splits at the first "^" and at the first "!" of the whole line (not the first "!" after the
// "^", so a "!" in a name makes the line unreadable). Returns nothing for a line the viewer must
// stop at: no "^", no "!" after the "^", or longer than kMaxLogLineLength.
std::optional<LogEntry> splitLogLine(const QString& line);

} // namespace korvane::windows
