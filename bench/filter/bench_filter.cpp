// Page filters over a 1 MiB HTML page, beside the plain visible-text extraction of the same page
// (what "Ignore changes in markup only" costs), as ratios: the selector alone, the rules alone
// (20 written rules and 300 learned ones), both together, and a selector that makes a matcher that
// walks up the ancestors of every element do the most work.

#include "filter/compared_text.h"
#include "filter/css_selector.h"
#include "filter/ignore_rules.h"
#include "page/visible_text.h"

#include "measure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gumbo.h>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace filter = korvane::filter;

// A news-like page: nested sections and lists, tables of prices, counters and times that change.
std::string page(std::size_t size) {
    // The ten words are picked by (state >> 16) % 10.
    static const char* const kWords[] = {"the",   "page",  "river", "market", "report",
                                         "price", "offer", "city",  "train",  "delay"};
    // A fixed seed, so every run builds the same page byte for byte.
    unsigned state = 20;
    const auto word = [&] {
        // A linear congruential step. Unsigned arithmetic wraps modulo 2^32, so the overflow is
        // well defined.
        state = state * 1103515245u + 12345u;
        std::string w = kWords[(state >> 16) % 10];
        // About one word in six gets a number from 0 to 999 appended to it.
        if ((state >> 8) % 6 == 0) {
            w += std::to_string((state >> 4) % 1000);
        }
        return w;
    };
    std::string html = "<!DOCTYPE html><html><head><title>News</title>"
                       "<script>var t=1;</script></head><body><div id=root>";
    int n = 0;
    // Whole sections are appended until the size is reached, so the page ends up slightly larger
    // than `size` before the closing tags are added.
    while (html.size() < size) {
        ++n;
        // The header and footer text ("Updated N minutes ago", "Views: N", "Generated at", "token
        // N") is exactly what the first four written rules match.
        html += "<div class=\"section s" + std::to_string(n % 7) + "\"><header>Updated " +
                std::to_string(n % 60) + " minutes ago. Views: " + std::to_string(n * 37) +
                "</header><div class=body><div class=inner>";
        for (int p = 0; p < 4; ++p) {
            html += "<p class=text>";
            for (int w = 0; w < 14; ++w) {
                // For w = 4 and w = 9 a bold word follows, so each paragraph has two <b> elements.
                html += word() + (w % 5 == 4 ? " <b>" + word() + "</b> " : " ");
            }
            html += "</p>";
        }
        html += "<ul class=links>";
        for (int i = 0; i < 4; ++i) {
            html += "<li><a href=\"/a/" + std::to_string(n * 4 + i) + "\">" + word() + " " +
                    word() + "</a></li>";
        }
        html += "</ul><table class=prices><tr><th>Item</th><th>Price</th></tr>";
        for (int i = 0; i < 3; ++i) {
            html +=
                "<tr><td>" + word() + "</td><td>" + std::to_string(n % 90 + i) + ".50</td></tr>";
        }
        html += "</table></div></div><footer>Generated at 12:" + std::to_string(n % 60) +
                " token " + std::to_string(n * 7919) + "</footer></div>";
    }
    return html + "</div></body></html>";
}

// The fastest of several runs: the machine's other work only ever adds time.
template <typename F> double fastestMs(F&& f, int runs = 11) {
    // One timing per run, 11 runs unless a count is given. Only the smallest one is returned.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = SteadyClock::now();
        f();
        times.push_back(korvane::bench::milliseconds(SteadyClock::now() - start));
    }
    return *std::min_element(times.begin(), times.end());
}

// Compiles a filter, or prints the problem and ends the program with status 1, so a filter that
// fails to compile is never timed.
filter::CompiledFilter compile(const filter::PageFilter& f) {
    filter::CompiledFilter::Build build = filter::CompiledFilter::compile(f);
    if (!build.ok()) {
        std::fprintf(stderr, "%s\n", build.problem.message.c_str());
        std::exit(1);
    }
    return std::move(*build.filter);
}

} // namespace

int main() {
    const std::string html = page(1 << 20);
    // The first four rules match the page's header and footer lines. The sixteen "never seen"
    // rules search for text the page never contains, which brings the written rules to 20.
    std::vector<std::string> written = {"^Updated \\d+ minutes? ago", "Views: \\d+$",
                                        "^Generated at", "token \\d+"};
    for (int i = 0; i < 16; ++i) {
        written.push_back("(?i)never seen " + std::to_string(i) + " [a-z]+ \\d+");
    }
    std::vector<std::string> learned;
    for (int i = 0; i < 300; ++i) {
        // The learned rules are made from lines of the form "Counter N of the day: 12", which the
        // generated page never contains.
        learned.push_back(filter::learnedRule("Counter " + std::to_string(i) + " of the day: 12"));
    }
    // nth-child(2n+1) picks the 1st, 3rd, 5th and further odd children counted from 1. So only
    // every other section under #root is matched.
    const std::string copied = "#root > div:nth-child(2n+1) > div.body > div.inner > p.text";
    // Descendant combinators and :not() make the matcher check the ancestors of each candidate
    // element instead of only its parent.
    const std::string heavy = "div div div p b, body :not(table) td:last-child";

    std::size_t lines = 0;
    // Every ratio printed below divides by this baseline. `lines` records how many visible-text
    // lines it produced.
    const double plain = fastestMs([&] { lines = korvane::page::visibleText(html).size(); });
    struct Case {
        const char* name;
        filter::PageFilter filter;
    };
    // Each PageFilter is written as {selector, written rules, learned rules}, the same order used
    // when compiling on the last timed line.
    const std::vector<Case> cases = {
        {"no filter parts (the visible text)", {}},
        {"selector as copied from a browser", {copied, {}, {}}},
        {"selector with descendants and :not()", {heavy, {}, {}}},
        {"20 written + 300 learned rules", {"", written, learned}},
        {"copied selector + all rules", {copied, written, learned}},
    };
    std::printf("page %zu bytes, %zu lines of visible text\n", html.size(), lines);
    std::printf("visible text alone: %.1f ms\n", plain);
    for (const Case& c : cases) {
        const filter::CompiledFilter compiled = compile(c.filter);
        filter::ComparedText text;
        const double time = fastestMs([&] { text = compiled.comparedText(html); });
        std::printf("%-40s %7.1f ms  %.2f x the visible text  (%zu lines, %zu matched)\n", c.name,
                    time, time / plain, text.lines.size(), text.matched);
    }
    // The matching alone, on a page parsed once.
    GumboOptions options = kGumboDefaultOptions;
    // This limits how many parse errors gumbo records while parsing.
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    // The page is parsed once, outside the timed lambda, so only the selector's matching is
    // measured.
    for (const std::string& text : {copied, heavy}) {
        const filter::SelectorParse parse = filter::CssSelector::parse(text);
        std::size_t found = 0;
        const double time =
            fastestMs([&] { found = parse.selector->select(output->document).size(); });
        std::printf("matching alone, %-24.24s %7.1f ms  %.2f x the visible text  (%zu matched)\n",
                    text.c_str(), time, time / plain, found);
    }
    const filter::IgnoreRules::Build rules = filter::IgnoreRules::build(written, learned);
    std::vector<std::string> textLines = korvane::page::visibleText(html);
    const double rulesTime = fastestMs([&] {
        // apply changes the vector it is given, so every run works on a fresh copy. The time of
        // copying is included in the figure.
        std::vector<std::string> copy = textLines;
        rules.rules->apply(copy);
    });
    std::printf("rules alone on the visible text:        %7.1f ms  %.2f x the visible text\n",
                rulesTime, rulesTime / plain);
    // The tree is freed only after the last selector has been matched against it.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    // Compiling is timed on its own. The compiled filter is thrown away each run.
    const double compileTime = fastestMs([&] { compile({copied, written, learned}); });
    std::printf("compiling the selector and all rules: %.2f ms\n", compileTime);
    return 0;
}
