// Whether the quick tree builder pays on real pages: the share of the corpus's pages and of its
// parsed bytes it builds itself (the rest it declines to gumbo), and the visible text of the whole
// corpus with it (quick builder first, gumbo for what it declines, as HtmlTree does) and without it
// (gumbo for every page), paired runs in one process, both through one arena as HtmlTree's.
//
// bench_quick_tree [corpus folder]   (or KORVANE_REAL_PAGES)

#include "page/markup_depth.h"
#include "page/page_charset.h"
#include "page/quick_html_tree.h"
#include "page/visible_text.h"

#include "measure.h"
#include "real_pages.h"

#include <gumbo.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace bench = korvane::bench;
namespace page = korvane::page;

// Memory handed out from large blocks and taken back all at once, kept for the next page: the
// allocation HtmlTree gives both builders.
class Arena {
public:
    static void* allocate(void* arena, std::size_t size) {
        return static_cast<Arena*>(arena)->take(size);
    }
    static void release(void*, void*) {}
    void reset() {
        m_block = 0;
        m_used = 0;
    }

private:
    void* take(std::size_t size) {
        size = (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
               alignof(std::max_align_t);
        while (m_block < m_blocks.size() && m_used + size > m_sizes[m_block]) {
            ++m_block;
            m_used = 0;
        }
        if (m_block == m_blocks.size()) {
            const std::size_t length = std::max(size, kBlock);
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(length));
            m_sizes.push_back(length);
            m_used = 0;
        }
        void* taken = m_blocks[m_block].get() + m_used;
        m_used += size;
        return taken;
    }
    static constexpr std::size_t kBlock = std::size_t{256} << 10;
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::vector<std::size_t> m_sizes;
    std::size_t m_block = 0;
    std::size_t m_used = 0;
};

// A page as HtmlTree reads it: UTF-8, carriage returns made line feeds, flattened beyond the depth
// bound where it goes deeper.
struct Prepared {
    std::string characters;
    bool html = false;
};

Prepared prepare(const bench::RealPage& real) {
    Prepared prepared;
    const std::string characters = page::pageCharacters(real.bytes, "text/html");
    prepared.html = page::looksLikeHtml(characters);
    prepared.characters = page::withoutCarriageReturns(characters);
    if (std::optional<std::string> flat = page::flattenBeyondDepth(prepared.characters)) {
        prepared.characters = std::move(*flat);
    }
    return prepared;
}

const GumboNode* gumboTree(const std::string& characters, Arena& arena) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::release;
    options.userdata = &arena;
    options.max_errors = 0;
    const GumboOutput* output =
        gumbo_parse_with_options(&options, characters.data(), characters.size());
    return output != nullptr ? output->document : nullptr;
}

const GumboNode* quickTree(const std::string& characters, Arena& arena) {
    return page::quickHtmlTree(characters, page::kMaxMarkupDepth, &Arena::allocate, &arena);
}

} // namespace

int main(int argc, char** argv) {
    const auto pages = bench::loadRealPages(argc, argv);
    if (!pages) {
        return 2;
    }
    std::vector<Prepared> prepared;
    std::size_t parsedBytes = 0;
    for (const bench::RealPage& real : *pages) {
        prepared.push_back(prepare(real));
        if (prepared.back().html) {
            parsedBytes += prepared.back().characters.size();
        }
    }

    Arena arena;
    std::size_t htmlPages = 0;
    std::size_t built = 0;
    std::size_t builtBytes = 0;
    std::size_t differing = 0;
    for (const Prepared& p : prepared) {
        if (!p.html) {
            continue;
        }
        ++htmlPages;
        arena.reset();
        const GumboNode* quick = quickTree(p.characters, arena);
        if (quick == nullptr) {
            continue;
        }
        ++built;
        builtBytes += p.characters.size();
        const std::vector<std::string> quickLines = page::visibleTextOf({quick});
        arena.reset();
        if (quickLines != page::visibleTextOf({gumboTree(p.characters, arena)})) {
            ++differing;
        }
    }
    std::printf("%zu real pages, %zu read as HTML, %.1f MB parsed\n", pages->size(), htmlPages,
                static_cast<double>(parsedBytes) / 1e6);
    std::printf(
        "quick builder builds %zu of %zu pages (%.1f %%), %.2f of %.1f MB (%.1f %% of the "
        "parsed bytes); its text differs from gumbo's on %zu\n",
        built, htmlPages, 100.0 * static_cast<double>(built) / static_cast<double>(htmlPages),
        static_cast<double>(builtBytes) / 1e6, static_cast<double>(parsedBytes) / 1e6,
        100.0 * static_cast<double>(builtBytes) / static_cast<double>(parsedBytes), differing);

    // Paired runs: each round times the corpus both ways, one right after the other.
    std::vector<double> with;
    std::vector<double> without;
    std::vector<double> ratios;
    std::size_t lines = 0;
    for (int round = 0; round < 7; ++round) {
        for (const bool quickFirst : {true, false}) {
            const auto start = SteadyClock::now();
            std::size_t counted = 0;
            for (const Prepared& p : prepared) {
                if (!p.html) {
                    continue;
                }
                arena.reset();
                const GumboNode* document = quickFirst ? quickTree(p.characters, arena) : nullptr;
                if (document == nullptr) {
                    document = gumboTree(p.characters, arena);
                }
                counted += page::visibleTextOf({document}).size();
            }
            (quickFirst ? with : without).push_back(bench::seconds(SteadyClock::now() - start));
            lines = counted;
        }
        ratios.push_back(with.back() / without.back());
    }
    std::printf("visible text of the corpus (%zu lines), median of 7 paired rounds:\n", lines);
    std::printf("  with the quick builder:    %7.1f ms (%.1f MB/s)\n", bench::median(with) * 1000,
                static_cast<double>(parsedBytes) / 1e6 / bench::median(with));
    std::printf("  gumbo for every page:      %7.1f ms (%.1f MB/s)\n",
                bench::median(without) * 1000,
                static_cast<double>(parsedBytes) / 1e6 / bench::median(without));
    std::printf("  with / without:            %7.3f (median of the paired ratios)\n",
                bench::median(ratios));

    // page::visibleText itself, charset decoding included, as the program calls it.
    std::vector<double> whole;
    for (int round = 0; round < 3; ++round) {
        const auto start = SteadyClock::now();
        for (const bench::RealPage& real : *pages) {
            lines += page::visibleText(real.bytes, "text/html").size();
        }
        whole.push_back(bench::seconds(SteadyClock::now() - start));
    }
    std::printf("page::visibleText over the corpus: %.1f ms (median of 3)\n",
                bench::median(whole) * 1000);
    return 0;
}
