#include "page_compression.h"

#include <zlib.h>

#include <limits>
#include <new>

namespace korvane::page {

namespace {

// Deflate's best case: a 258-byte match in about two bits.
constexpr std::uint64_t kMaxExpansion = 1032;
// zlib's header and check value around the deflate data.
constexpr std::uint64_t kWrapperBytes = 6;

} // namespace

std::string compressPage(std::string_view bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                             reinterpret_cast<const Bytef*>(bytes.data()),
                             static_cast<uLong>(bytes.size()), Z_BEST_SPEED);
    if (rc != Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

ExpandedPage expandPage(std::string_view compressed, std::int64_t storedSize) {
    ExpandedPage result;
    if (storedSize < 0) {
        result.problem = "its stored size is negative (" + std::to_string(storedSize) + ")";
        return result;
    }
    const auto size = static_cast<std::uint64_t>(storedSize);
    if (size > kMaxPageBytes) {
        result.problem = "its stored size, " + std::to_string(size) +
                         " bytes, is beyond the page limit of 256 MiB";
        return result;
    }
    const std::uint64_t deflated =
        compressed.size() > kWrapperBytes ? compressed.size() - kWrapperBytes : 0;
    if (size > deflated * kMaxExpansion) {
        result.problem = "its stored size, " + std::to_string(size) + " bytes, is more than " +
                         std::to_string(compressed.size()) + " compressed bytes can hold";
        return result;
    }
    if (compressed.size() > std::numeric_limits<uLong>::max()) {
        result.problem = "it is too large to read back";
        return result;
    }
    try {
        std::string out(size, '\0');
        // A buffer of at least one byte: zlib refuses a null destination even for an empty page.
        Bytef one = 0;
        Bytef* target = size == 0 ? &one : reinterpret_cast<Bytef*>(out.data());
        uLongf room = size == 0 ? 1 : static_cast<uLongf>(size);
        const int rc = uncompress(target, &room, reinterpret_cast<const Bytef*>(compressed.data()),
                                  static_cast<uLong>(compressed.size()));
        if (rc == Z_BUF_ERROR) {
            result.problem =
                "it expands to more than its stored size of " + std::to_string(size) + " bytes";
        } else if (rc != Z_OK) {
            result.problem = "its compressed bytes are damaged";
        } else if (room != size) {
            result.problem = "it expands to " + std::to_string(room) +
                             " bytes, not its stored size of " + std::to_string(size);
        } else {
            result.page = std::move(out);
        }
    } catch (const std::bad_alloc&) {
        result.problem =
            "there is not enough memory to read back " + std::to_string(size) + " bytes";
    }
    return result;
}

} // namespace korvane::page
