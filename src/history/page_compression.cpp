/*
 * Packs a page with zlib at its fastest level, and unpacks it into a buffer of exactly the length
 * recorded for it, refusing data that expands to any other length.
 */
#include "page_compression.h"

#include <zlib.h>

#include <limits>

namespace korvane::history {

std::string compressPage(std::string_view bytes) {
    // compressBound is zlib's worst case, so compress2 never runs short of room; size then comes
    // back as the real length.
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

std::optional<std::string> expandPage(std::string_view compressed, std::size_t originalSize) {
    // uLong may be narrower than size_t, so a larger length could not be handed to zlib.
    if (originalSize > std::numeric_limits<uLong>::max()) {
        return std::nullopt;
    }
    std::string out(originalSize, '\0');
    uLongf size = static_cast<uLongf>(originalSize);
    // A buffer of at least one byte: zlib refuses a null destination even for an empty page.
    Bytef one = 0;
    Bytef* target = originalSize == 0 ? &one : reinterpret_cast<Bytef*>(out.data());
    uLongf room = originalSize == 0 ? 1 : size;
    const int rc = uncompress(target, &room, reinterpret_cast<const Bytef*>(compressed.data()),
                              static_cast<uLong>(compressed.size()));
    // Fewer bytes than expected shows in room; a stream that expands to more than expected fails
    // with a full buffer instead.
    if (rc != Z_OK || room != size) {
        return std::nullopt;
    }
    return out;
}

} // namespace korvane::history
