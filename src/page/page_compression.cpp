#include "page_compression.h"

#include <zlib.h>

#include <algorithm>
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
    // Written out piece by piece rather than into a buffer of compressBound's size: that buffer
    // is as large as the page and filled before use, so a page of 250 MiB that compresses to a
    // few hundred KiB (a page of one repeated line) would cost another 250 MiB at once.
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) {
        return {};
    }
    std::string out;
    try {
        out.reserve(std::min<std::size_t>(bytes.size() / 4 + 64, std::size_t{1} << 20));
        unsigned char piece[1 << 16];
        std::size_t fed = 0;
        int rc = Z_OK;
        while (rc == Z_OK) {
            if (stream.avail_in == 0 && fed < bytes.size()) {
                // zlib counts input in 32-bit units.
                const std::size_t now = std::min<std::size_t>(bytes.size() - fed, 1u << 30);
                stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + fed));
                stream.avail_in = static_cast<uInt>(now);
                fed += now;
            }
            stream.next_out = piece;
            stream.avail_out = sizeof piece;
            rc = deflate(&stream, fed == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<const char*>(piece), sizeof piece - stream.avail_out);
        }
        deflateEnd(&stream);
        return rc == Z_STREAM_END ? out : std::string();
    } catch (const std::bad_alloc&) {
        deflateEnd(&stream);
        return {};
    }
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
