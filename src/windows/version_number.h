#pragma once

#include <compare>
#include <optional>
#include <string_view>

namespace korvane::windows {

// Compares two versions written as decimal numbers ("3.00", "3.10", "4"), exactly as written:
// 3.10 is newer than 3.00 and 3.5 newer than 3.49, while "3", "3.0" and "3.00" are the same
// version. Blanks and line ends around a number are allowed. Nothing when either text is no
// decimal number (digits with at most one point among or after them).
std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b);

} // namespace korvane::windows
