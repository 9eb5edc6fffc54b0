#pragma once

// What every benchmark measures with: elapsed time as a number, the median of several runs, and
// the process's resident memory from /proc/self/status.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace korvane::bench {

template <typename Rep, typename Period>
double seconds(std::chrono::duration<Rep, Period> duration) {
    return std::chrono::duration<double>(duration).count();
}

template <typename Rep, typename Period>
double milliseconds(std::chrono::duration<Rep, Period> duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The upper of the two middle values when the count is even, so that it is always a value that
// was measured.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A figure in KiB from /proc/self/status by its name without the colon, e.g. "VmHWM" (the peak
// resident size since the last reset) or "VmRSS" (resident now); -1 when it cannot be read.
inline long statusKiB(const char* name) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    const std::string prefix = std::string(name) + ':';
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof(line), status) != nullptr) {
        if (std::strncmp(line, prefix.c_str(), prefix.size()) == 0) {
            value = std::strtol(line + prefix.size(), nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

inline long peakKiB() {
    return statusKiB("VmHWM");
}

inline long residentKiB() {
    return statusKiB("VmRSS");
}

// Starts a new peak: writing 5 to clear_refs sets VmHWM to the resident size now. False when the
// kernel refused it, and a later peak then includes what came before.
inline bool resetPeak() {
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr) {
        return false;
    }
    const bool written = std::fputs("5", clear) >= 0;
    return std::fclose(clear) == 0 && written;
}

} // namespace korvane::bench
