#include "version_number.h"

#include <algorithm>
#include <cstddef>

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

// A decimal number as its digits: the whole part without leading zeros, the fraction without
// trailing ones, so that equal numbers have equal digits.
struct Decimal {
    std::string_view whole;
    std::string_view fraction;
};

std::optional<Decimal> decimal(std::string_view text) {
    text = trimmed(text);
    const std::size_t point = text.find('.');
    Decimal number{text.substr(0, point),
                   point == std::string_view::npos ? std::string_view() : text.substr(point + 1)};
    if ((number.whole.empty() && number.fraction.empty()) ||
        !std::all_of(number.whole.begin(), number.whole.end(), isDigit) ||
        !std::all_of(number.fraction.begin(), number.fraction.end(), isDigit)) {
        return std::nullopt;
    }
    while (!number.whole.empty() && number.whole.front() == '0') {
        number.whole.remove_prefix(1);
    }
    while (!number.fraction.empty() && number.fraction.back() == '0') {
        number.fraction.remove_suffix(1);
    }
    return number;
}

} // namespace

std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b) {
    const std::optional<Decimal> left = decimal(a);
    const std::optional<Decimal> right = decimal(b);
    if (!left || !right) {
        return std::nullopt;
    }
    // Without leading zeros, a longer whole part is a larger number.
    if (const auto byLength = left->whole.size() <=> right->whole.size(); byLength != 0) {
        return byLength;
    }
    if (const auto byDigits = left->whole.compare(right->whole); byDigits != 0) {
        return byDigits <=> 0;
    }
    // Fractions compare digit by digit, a missing digit counting as zero: without trailing
    // zeros, the shorter one is smaller exactly where it is a prefix of the other.
    return left->fraction.compare(right->fraction) <=> 0;
}

} // namespace korvane::windows
