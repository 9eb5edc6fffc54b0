#pragma once

#include <cstddef>

namespace korvane::page {

// The parse blocks (256 KiB each) that trees give back are kept, at most this many, for the next
// trees to take first.
inline constexpr std::size_t kSpareParseBlocks = 8;

// How many are kept now; only tests need to know.
std::size_t spareParseBlocks();

} // namespace korvane::page
