#pragma once

#include <optional>
#include <string_view>

namespace korvane::windows {

// Reads a version text such as "3.00" as a decimal number and rounds it to a whole number, halves
// to the even neighbour (3.5 -> 4, 4.5 -> 4, 3.49 -> 3). Blanks around the number and a trailing
// line end are allowed. Returns nothing for a text that is no decimal number or whose whole number
// lies outside the 16-bit signed range.
std::optional<int> versionNumber(std::string_view text);

} // namespace korvane::windows
