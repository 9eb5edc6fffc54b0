#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::history {

// zlib's format at a fast level: pages are kept for reading back, not for archiving, and the pass
// must not wait on the compressor.
std::string compressPage(std::string_view bytes);

// The bytes back, or nothing when the data is damaged or does not expand to originalSize.
std::optional<std::string> expandPage(std::string_view compressed, std::size_t originalSize);

} // namespace korvane::history
