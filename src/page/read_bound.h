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

// The most tags a page read into text may hold, counted as its '<' characters (every tag,
// comment and doctype begins with one). A tree costs about 200 bytes for each: 16 MiB of "<p>"
// would take 1 GiB, and a comparison holds two trees at once. Real pages of 16 MiB hold fewer.
inline constexpr std::size_t kMaxReadTags = 500000;

// Why the page is compared by its digest only, as Site Status says it: larger than
// kMaxReadBytes, or more than kMaxReadTags tags. Empty for a page that is read.
std::string digestOnlyReason(std::string_view page);

// Whether the page is beyond either bound, and is compared by its digest only.
bool beyondReadBound(std::string_view page);

// The text that stands for a page beyond the bound, whatever reads it: one line naming the reason,
// the page's size and a digest of its bytes, so that two such pages have the same text exactly
// when their bytes are the same, and a change shows as that line changing.
std::vector<std::string> digestOnlyText(std::string_view page);

} // namespace korvane::page
