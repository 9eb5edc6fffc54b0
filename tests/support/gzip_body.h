#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::test {

// head, then piece times over, then tail, as one gzip stream, made piece by piece so that a body
// that unpacks to hundreds of MiB (a compression bomb) costs the test only its compressed size.
std::string gzipRepeated(std::string_view head, std::string_view piece, std::size_t times,
                         std::string_view tail);

} // namespace korvane::test
