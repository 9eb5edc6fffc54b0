// The streamed visible text (no tree) against gumbo's visible text on the real corpus: how much
// faster it is, the share of pages whose lines are exactly gumbo's, the share of gumbo's lines it
// gives unchanged (by a line diff), and what differs on the pages that differ most. Both are timed
// as the program calls them, charset decoding included, in paired rounds in one process.
//
// bench_streamed_text [corpus folder]   (or KORVANE_REAL_PAGES)
// KORVANE_TEXT_DIFFS=FILE writes every differing page's line diff to FILE.

#include "diff/line_diff.h"
#include "page/page_charset.h"
#include "page/streamed_text.h"
#include "page/visible_text.h"

#include "measure.h"
#include "real_pages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace bench = korvane::bench;
namespace page = korvane::page;
using Lines = std::vector<std::string>;

struct Difference {
    std::string name;
    std::size_t removed = 0; // gumbo's lines the stream does not give
    std::size_t added = 0;   // the stream's lines gumbo does not give
    std::string diff;
};

template <typename Read>
double corpusSeconds(const std::vector<bench::RealPage>& pages, Read read, std::size_t& lines) {
    const auto start = SteadyClock::now();
    lines = 0;
    for (const bench::RealPage& real : pages) {
        lines += read(real.bytes).size();
    }
    return bench::seconds(SteadyClock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    const auto pages = bench::loadRealPages(argc, argv);
    if (!pages) {
        return 2;
    }
    const double megabytes = static_cast<double>(bench::totalBytes(*pages)) / 1e6;

    std::size_t equalPages = 0;
    std::size_t gumboLines = 0;
    std::size_t removedLines = 0;
    std::size_t addedLines = 0;
    std::vector<Difference> differences;
    for (const bench::RealPage& real : *pages) {
        const Lines gumbo = page::visibleText(real.bytes, "text/html");
        const Lines streamed = page::streamedVisibleText(real.bytes, "text/html");
        gumboLines += gumbo.size();
        if (gumbo == streamed) {
            ++equalPages;
            continue;
        }
        Difference difference{real.name, 0, 0, {}};
        const auto hunks = korvane::diff::lineDiff(gumbo, streamed, 0);
        for (const auto& hunk : hunks) {
            for (const auto& line : hunk.lines) {
                difference.removed += line.kind == korvane::diff::LineKind::Removed ? 1 : 0;
                difference.added += line.kind == korvane::diff::LineKind::Added ? 1 : 0;
            }
        }
        difference.diff = korvane::diff::unifiedDiff(hunks);
        removedLines += difference.removed;
        addedLines += difference.added;
        differences.push_back(std::move(difference));
    }
    std::sort(differences.begin(), differences.end(), [](const Difference& a, const Difference& b) {
        return a.removed + a.added > b.removed + b.added;
    });

    std::printf("%zu real pages, %.1f MB\n", pages->size(), megabytes);
    std::printf("pages whose lines equal gumbo's: %zu of %zu (%.1f %%)\n", equalPages,
                pages->size(),
                100.0 * static_cast<double>(equalPages) / static_cast<double>(pages->size()));
    std::printf("gumbo's lines given unchanged:   %zu of %zu (%.2f %%); lines only the stream "
                "gives: %zu\n",
                gumboLines - removedLines, gumboLines,
                100.0 * static_cast<double>(gumboLines - removedLines) /
                    static_cast<double>(gumboLines),
                addedLines);
    for (std::size_t i = 0; i < differences.size() && i < 5; ++i) {
        const Difference& d = differences[i];
        std::printf("  %s: %zu lines only gumbo's, %zu only the stream's; first of the diff:\n",
                    d.name.c_str(), d.removed, d.added);
        std::size_t shown = 0;
        for (std::size_t at = 0; at < d.diff.size() && shown < 6; ++shown) {
            std::size_t end = d.diff.find('\n', at);
            end = end == std::string::npos ? d.diff.size() : end;
            std::printf("    %.100s\n", d.diff.substr(at, end - at).c_str());
            at = end + 1;
        }
    }
    if (const char* file = std::getenv("KORVANE_TEXT_DIFFS"); file != nullptr) {
        std::ofstream out(file);
        for (const Difference& d : differences) {
            out << "=== " << d.name << " (-" << d.removed << " +" << d.added << ")\n" << d.diff;
        }
    }

    std::vector<double> gumbo;
    std::vector<double> streamed;
    std::vector<double> decoding;
    std::vector<double> ratios;
    std::size_t lines = 0;
    for (int round = 0; round < 5; ++round) {
        // Alternating which goes first, so neither always finds the caches warm.
        for (const bool gumboFirst : {round % 2 == 0, round % 2 != 0}) {
            if (gumboFirst) {
                gumbo.push_back(corpusSeconds(
                    *pages, [](const std::string& p) { return page::visibleText(p, "text/html"); },
                    lines));
            } else {
                streamed.push_back(corpusSeconds(
                    *pages,
                    [](const std::string& p) { return page::streamedVisibleText(p, "text/html"); },
                    lines));
            }
        }
        ratios.push_back(gumbo.back() / streamed.back());
        decoding.push_back(corpusSeconds(
            *pages,
            [](const std::string& p) {
                return std::string(page::pageCharacters(p, "text/html").size() > 0 ? "x" : "");
            },
            lines));
    }
    std::printf("corpus's visible text, median of 5 paired rounds:\n");
    std::printf("  gumbo (page::visibleText):      %7.1f ms (%.1f MB/s)\n",
                bench::median(gumbo) * 1000, megabytes / bench::median(gumbo));
    std::printf("  streamed (streamedVisibleText): %7.1f ms (%.1f MB/s)\n",
                bench::median(streamed) * 1000, megabytes / bench::median(streamed));
    std::printf("  of which charset decoding:      %7.1f ms\n", bench::median(decoding) * 1000);
    std::printf("  gumbo / streamed:               %7.2f x (median of the paired ratios)\n",
                bench::median(ratios));

    // A shape no real page has: 200,000 elements nested inside one another, beside a flat page
    // of the same size. The stream must cost about the same for both.
    std::string deep = "<html><body>";
    std::string flat = "<html><body>";
    for (int i = 0; i < 200000; ++i) {
        deep += "<div><span>";
        flat += "<div><span>";
        flat += "</span></div>";
    }
    for (int i = 0; i < 200000; ++i) {
        deep += "</span></div>";
    }
    std::vector<double> deepTimes;
    std::vector<double> flatTimes;
    for (int round = 0; round < 5; ++round) {
        for (const bool isDeep : {true, false}) {
            const auto start = SteadyClock::now();
            lines += page::streamedVisibleText(isDeep ? deep : flat, "text/html").size();
            (isDeep ? deepTimes : flatTimes).push_back(bench::seconds(SteadyClock::now() - start));
        }
    }
    std::printf("%.1f MB nested 400,000 deep: %.1f ms, flat: %.1f ms (median of 5)\n",
                static_cast<double>(deep.size()) / 1e6, bench::median(deepTimes) * 1000,
                bench::median(flatTimes) * 1000);
    return 0;
}
