// Visible text of deeply nested pages beside a flat page of the same size: how much one page of
// hostile markup can cost a pass. Pages of 10,000, 60,000 and 1,000,000 nested <div>, a page that
// stays just within the nesting bound throughout, and (for scale) gumbo alone on 10,000 nested
// <div> without the bound.

#include "page/markup_depth.h"
#include "page/visible_text.h"

#include "measure.h"

#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace page = korvane::page;

std::string nested(int depth) {
    std::string page = "<!DOCTYPE html><html><body>";
    for (int i = 0; i < depth; ++i) {
        page += "<div>x";
    }
    return page + "</body></html>";
}

// Just within the bound all the way: every tag costs the parser the most it can.
std::string atTheBound(std::size_t size) {
    std::string page = "<!DOCTYPE html><html><body>";
    for (std::size_t i = 0; i + 4 < page::kMaxMarkupDepth; ++i) {
        page += "<div>";
    }
    while (page.size() < size) {
        page += "<div>x</div>";
    }
    return page + "</body></html>";
}

// As many elements and lines as a nested page of that depth, side by side.
std::string flatCount(int count) {
    std::string page = "<!DOCTYPE html><html><body>";
    for (int i = 0; i < count; ++i) {
        page += "<div>x</div>";
    }
    return page + "</body></html>";
}

std::string flat(std::size_t size) {
    std::string page = "<!DOCTYPE html><html><body>";
    while (page.size() < size) {
        page += "<div>x</div>";
    }
    return page + "</body></html>";
}

// The fastest of a few runs, in seconds.
template <typename F> double best(int runs, F f) {
    double fastest = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = SteadyClock::now();
        f();
        fastest = std::min(fastest, korvane::bench::seconds(SteadyClock::now() - start));
    }
    return fastest;
}

double textTime(const std::string& page, int runs, std::size_t& lines) {
    return best(runs, [&] { lines = page::visibleText(page).size(); });
}

} // namespace

int main() {
    // "flat": a page of <div>x</div> of the same size in bytes; "same count": one with as many
    // elements and lines (a nested page holds twice as many of them per byte).
    std::printf("%-26s %9s %9s %9s %9s %6s %10s %6s\n", "page", "bytes", "lines", "seconds",
                "flat (s)", "ratio", "same count", "ratio");
    const auto row = [](const char* name, const std::string& page, int count, int runs) {
        std::size_t lines = 0;
        std::size_t flatLines = 0;
        const double t = textTime(page, runs, lines);
        const double f = textTime(flat(page.size()), runs, flatLines);
        if (count == 0) {
            std::printf("%-26s %9zu %9zu %9.4f %9.4f %6.2f\n", name, page.size(), lines, t, f,
                        t / f);
            return;
        }
        const double c = textTime(flatCount(count), runs, flatLines);
        std::printf("%-26s %9zu %9zu %9.4f %9.4f %6.2f %10.4f %6.2f\n", name, page.size(), lines, t,
                    f, t / f, c, t / c);
    };
    row("nested <div> x 10,000", nested(10000), 10000, 20);
    row("nested <div> x 60,000", nested(60000), 60000, 10);
    row("nested <div> x 1,000,000", nested(1000000), 1000000, 2);
    row("at the bound, 1 MB", atTheBound(1 << 20), 0, 3);
    row("at the bound, 5 MB", atTheBound(5 << 20), 0, 2);

    // For scale: the parser alone on 10,000 nested <div>, without the bound.
    const std::string page = nested(10000);
    const double unbounded = best(3, [&page] {
        GumboOutput* output =
            gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    });
    std::size_t flatLines = 0;
    const double f = textTime(flat(page.size()), 20, flatLines);
    std::printf("%-26s %9zu %9s %9.4f %9.4f %6.2f\n", "unbounded gumbo, 10,000", page.size(), "-",
                unbounded, f, unbounded / f);
    return 0;
}
