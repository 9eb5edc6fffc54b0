// Any line of log.txt: the viewer splits it into name, site and time, which put back together
// with their separators give the line, or refuses it.

#include "fuzz_support.h"
#include "windows/log_line.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString line =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<windows::LogEntry> entry = windows::splitLogLine(line);
    if (entry) {
        fuzz::check(entry->name + QLatin1Char('^') + entry->site + QLatin1Char('!') +
                            entry->updated ==
                        line,
                    "a split line's columns give the line back");
        fuzz::check(!entry->name.contains(QLatin1Char('^')) &&
                        !entry->name.contains(QLatin1Char('!')) &&
                        !entry->site.contains(QLatin1Char('!')),
                    "a line is split at its first separators");
    } else {
        const qsizetype caret = line.indexOf(QLatin1Char('^'));
        fuzz::check(line.size() > windows::kMaxLogLineLength || caret < 0 ||
                        line.indexOf(QLatin1Char('!')) < caret,
                    "only a line without its separators in order, or too long, is refused");
    }
    return 0;
}
