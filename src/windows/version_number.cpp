#include "version_number.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace korvane::windows {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::optional<int> versionNumber(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || !std::all_of(whole.begin(), whole.end(), isDigit) ||
        !std::all_of(fraction.begin(), fraction.end(), isDigit)) {
        return std::nullopt;
    }

    // Work on the digits themselves, so that a half is exactly a half ("2.50000000000000001" is
    // above it, which a double would not see).
    std::int64_t magnitude = 0;
    for (const char digit : whole) {
        magnitude = magnitude * 10 + (digit - '0');
        if (magnitude > 100000) {
            return std::nullopt; // far outside the range; stop before overflowing
        }
    }
    if (!fraction.empty()) {
        const char first = fraction.front();
        const bool restIsZero =
            std::all_of(fraction.begin() + 1, fraction.end(), [](char c) { return c == '0'; });
        const bool above = first > '5' || (first == '5' && !restIsZero);
        const bool half = first == '5' && restIsZero;
        if (above || (half && magnitude % 2 != 0)) {
            ++magnitude;
        }
    }

    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

} // namespace korvane::windows
