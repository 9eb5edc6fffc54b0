#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::page {

// The largest page kept, as the fetcher takes at most this much of an answer: a stored size
// beyond it can only come from a damaged file.
inline constexpr std::uint64_t kMaxPageBytes = std::uint64_t{256} << 20;

// zlib's format at a fast level: pages are kept for reading back, not for archiving, and the pass
// must not wait on the compressor.
std::string compressPage(std::string_view bytes);

// A page read back, or why it cannot be.
struct ExpandedPage {
    std::optional<std::string> page;
    std::string problem; // in plain words, when page is empty
};

// The bytes back. The stored size is checked before anything is allocated: against the page
// limit and against what the compressed bytes can hold at all (deflate expands at most 1032
// times), so a damaged size costs nothing. Data that is damaged or does not expand to exactly
// storedSize gives the problem instead.
ExpandedPage expandPage(std::string_view compressed, std::int64_t storedSize);

} // namespace korvane::page
