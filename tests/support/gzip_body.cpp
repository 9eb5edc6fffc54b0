/*
 * Builds one gzip-wrapped deflate stream of head, piece repeated times times, then tail, without
 * holding the unpacked body. The add lambda feeds each part to the same stream and drains the
 * output into the result. The last call finishes the stream, and deflateEnd frees it.
 */
#include "gzip_body.h"

#include <zlib.h>

#include <stdexcept>

namespace korvane::test {

std::string gzipRepeated(std::string_view head, std::string_view piece, std::size_t times,
                         std::string_view tail) {
    z_stream stream{};
    // 15 + 16: the gzip wrapper, as servers send Content-Encoding: gzip.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("no compressor");
    }
    std::string out;
    // Many pieces at a time: deflate's work per call is what costs, not the bytes.
    std::string chunk;
    // Pieces are copied whole, so the chunk holds a whole count. A 1000-byte piece gives 1049
    // pieces (1,049,000 bytes), just over 1 MiB.
    while (chunk.size() < (std::size_t{1} << 20) && chunk.size() < piece.size() * times) {
        chunk.append(piece);
    }
    const std::size_t perChunk = piece.empty() ? times : chunk.size() / piece.size();
    const auto add = [&stream, &out](std::string_view text, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = static_cast<uInt>(text.size());
        unsigned char buffer[1 << 16];
        // A full output buffer means more output may wait; a partly filled one means deflate took
        // all the input.
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    add(head, Z_NO_FLUSH);
    std::size_t left = piece.empty() ? 0 : times;
    while (left > 0) {
        const std::size_t now = left < perChunk ? left : perChunk;
        add(std::string_view(chunk).substr(0, now * piece.size()), Z_NO_FLUSH);
        left -= now;
    }
    add(tail, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

} // namespace korvane::test
