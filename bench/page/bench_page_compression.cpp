// How the kept versions of real pages compress: zlib at levels 1 (what is stored today) and 6,
// zstd at levels 1 and 3, each page on its own as a version is kept. For each: the time to
// compress and to expand the corpus (median of paired rounds, the codecs taking turns), and the
// ratio of the corpus's bytes to the compressed bytes. Every page is checked to come back exactly.
//
// bench_page_compression [corpus folder]   (or KORVANE_REAL_PAGES)

#include "page/page_compression.h"

#include "measure.h"
#include "real_pages.h"

#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace bench = korvane::bench;

// Each codec's expand is given the original page size, so its output buffer is sized exactly. An
// empty string from either function stands for failure.
struct Codec {
    const char* name;
    std::function<std::string(std::string_view)> compress;
    std::function<std::string(std::string_view, std::size_t)> expand;
};

std::string zlibCompress(std::string_view bytes, int level) {
    // compressBound is zlib's worst-case output size. compress2 writes the actual compressed
    // length back into size, and the string is trimmed to it.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  level) != Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

std::string zlibExpand(std::string_view compressed, std::size_t size) {
    std::string out(size, '\0');
    // On the way in, room is the buffer's capacity; on the way out, it is the bytes written.
    // Trimming to it keeps a short result from comparing equal by padding.
    uLongf room = static_cast<uLongf>(size);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &room,
                   reinterpret_cast<const Bytef*>(compressed.data()),
                   static_cast<uLong>(compressed.size())) != Z_OK) {
        return {};
    }
    out.resize(room);
    return out;
}

// One context for every page, as a pass would keep one per thread.
struct ZstdContexts {
    // One compression context and one decompression context are reused across every page and
    // round. The unique_ptr deleters free them when main ends.
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> compress{ZSTD_createCCtx(), ZSTD_freeCCtx};
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> expand{ZSTD_createDCtx(), ZSTD_freeDCtx};
};

std::string zstdCompress(ZstdContexts& contexts, std::string_view bytes, int level) {
    // ZSTD_compressBound is the worst-case frame size. The call returns either the frame's length
    // or an error code, which ZSTD_isError tells apart.
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const std::size_t size = ZSTD_compressCCtx(contexts.compress.get(), out.data(), out.size(),
                                               bytes.data(), bytes.size(), level);
    if (ZSTD_isError(size) != 0) {
        return {};
    }
    out.resize(size);
    return out;
}

std::string zstdExpand(ZstdContexts& contexts, std::string_view compressed, std::size_t size) {
    std::string out(size, '\0');
    // Decompression writes into exactly the original size. A frame that expands beyond it reports
    // an error and yields an empty string.
    const std::size_t got = ZSTD_decompressDCtx(contexts.expand.get(), out.data(), out.size(),
                                                compressed.data(), compressed.size());
    if (ZSTD_isError(got) != 0) {
        return {};
    }
    out.resize(got);
    return out;
}

// Per codec, one compress time and one expand time are recorded each round. The medians are taken
// from these vectors.
struct Figures {
    std::vector<double> compress;
    std::vector<double> expand;
    std::size_t compressedBytes = 0;
    std::size_t wrong = 0; // pages that did not come back exactly
};

} // namespace

int main(int argc, char** argv) {
    const auto pages = bench::loadRealPages(argc, argv);
    if (!pages) {
        return 2;
    }
    ZstdContexts contexts;
    // The zstd lambdas capture contexts by reference, so contexts must be declared before codecs
    // and outlive them. The first codec turns expandPage's absent page into an empty string, which
    // then counts as wrong.
    const std::vector<Codec> codecs = {
        {"page::compressPage (zlib 1)",
         [](std::string_view b) { return korvane::page::compressPage(b); },
         [](std::string_view c, std::size_t size) {
             return korvane::page::expandPage(c, static_cast<std::int64_t>(size))
                 .page.value_or(std::string());
         }},
        {"zlib 6", [](std::string_view b) { return zlibCompress(b, 6); }, zlibExpand},
        {"zstd 1", [&](std::string_view b) { return zstdCompress(contexts, b, 1); },
         [&](std::string_view c, std::size_t size) {
             return zstdExpand(contexts, c, size);
         }},
        {"zstd 3", [&](std::string_view b) { return zstdCompress(contexts, b, 3); },
         [&](std::string_view c, std::size_t size) {
             return zstdExpand(contexts, c, size);
         }},
    };
    const std::size_t total = bench::totalBytes(*pages);
    std::vector<Figures> figures(codecs.size());
    // The rounds are fixed at 5, matching the "median of 5 rounds" that is printed.
    for (int round = 0; round < 5; ++round) {
        for (std::size_t c = 0; c < codecs.size(); ++c) {
            // A different codec goes first each round.
            const std::size_t at = (c + static_cast<std::size_t>(round)) % codecs.size();
            const Codec& codec = codecs[at];
            Figures& f = figures[at];
            std::vector<std::string> compressed;
            // Reserving before the clock starts keeps vector growth out of the compress time.
            compressed.reserve(pages->size());
            auto start = SteadyClock::now();
            for (const bench::RealPage& page : *pages) {
                compressed.push_back(codec.compress(page.bytes));
            }
            f.compress.push_back(bench::seconds(SteadyClock::now() - start));
            std::size_t wrong = 0;
            std::size_t bytes = 0;
            start = SteadyClock::now();
            std::vector<std::string> expanded;
            expanded.reserve(pages->size());
            // Only expansion is inside this timed loop. Sizes and equality are checked afterwards
            // so they add nothing to the expand time.
            for (std::size_t i = 0; i < pages->size(); ++i) {
                expanded.push_back(codec.expand(compressed[i], (*pages)[i].bytes.size()));
            }
            f.expand.push_back(bench::seconds(SteadyClock::now() - start));
            for (std::size_t i = 0; i < pages->size(); ++i) {
                bytes += compressed[i].size();
                // The comparison is byte-exact, so any truncation or altered byte marks the page
                // wrong.
                wrong += expanded[i] == (*pages)[i].bytes ? 0 : 1;
            }
            // This is assigned, not added, so it holds one round's compressed total rather than
            // the sum over all five.
            f.compressedBytes = bytes;
            // wrong accumulates over all rounds, so a page that fails in any single round keeps
            // the codec flagged.
            f.wrong += wrong;
        }
    }
    std::printf("%zu real pages, %.1f MB, each compressed on its own; median of 5 rounds\n",
                pages->size(), static_cast<double>(total) / 1e6);
    std::printf("%-28s %12s %12s %12s %12s %8s\n", "codec", "compress ms", "MB/s", "expand ms",
                "MB/s", "ratio");
    bool sound = true;
    for (std::size_t c = 0; c < codecs.size(); ++c) {
        const Figures& f = figures[c];
        const double compressSeconds = bench::median(f.compress);
        const double expandSeconds = bench::median(f.expand);
        std::printf("%-28s %12.1f %12.1f %12.1f %12.1f %8.2f%s\n", codecs[c].name,
                    compressSeconds * 1000, static_cast<double>(total) / 1e6 / compressSeconds,
                    expandSeconds * 1000, static_cast<double>(total) / 1e6 / expandSeconds,
                    static_cast<double>(total) / static_cast<double>(f.compressedBytes),
                    f.wrong == 0 ? "" : "  PAGES CAME BACK WRONG");
        // One codec returning any page wrong makes the program exit with 1.
        sound = sound && f.wrong == 0;
    }
    return sound ? 0 : 1;
}
