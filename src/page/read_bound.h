#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::page {

// The largest page read into text: parsed into a tree, matched by a selector, or streamed. The
// tree of a page costs many times its size in memory (gumbo keeps a node, with its vectors, for
// each tag and piece of text), so a page of 250 MiB, which the fetcher still takes, would take
// gigabytes. Real pages stay far below this; a larger one is compared by its digest only.
inline constexpr std::size_t kMaxReadBytes = std::size_t{16} << 20;

// Whether the page is beyond kMaxReadBytes, and is compared by its digest only.
bool beyondReadBound(std::string_view page);

// Why such a page is compared by its digest only, as Site Status says it.
std::string digestOnlyReason();

// The text that stands for a page beyond the bound, whatever reads it: one line naming the reason,
// the page's size and a digest of its bytes, so that two such pages have the same text exactly
// when their bytes are the same, and a change shows as that line changing.
std::vector<std::string> digestOnlyText(std::string_view page);

} // namespace korvane::page
