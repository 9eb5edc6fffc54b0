// Pages of shapes that make an HTML parser slow, each beside a flat page of its size: one element
// with a million attributes, 10 MB of tags each with as many attributes as the parser is shown,
// a million nested elements, a million siblings, 100,000 character
// references, one text node of 10 MB, 10 MB of comments. Prints the time gumbo's visible text
// (the parser with the markup bounds, on every page) and the streamed text (as the program reads
// the page: pages beyond the read bound are compared by their digest) take for each, and the
// ratio to the flat page (the bound: 5). Argument (optional): a scale, 1 for the sizes above, 0.1
// for a tenth.

#include "measure.h"

#include "page/markup_depth.h"
#include "page/read_bound.h"
#include "page/streamed_text.h"
#include "page/visible_text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace bench = korvane::bench;
namespace page = korvane::page;
using Clock = std::chrono::steady_clock;

const std::string kHead = "<!DOCTYPE html><html><head><title>t</title></head><body>";
const std::string kTail = "</body></html>";

// Paragraphs of words, as an ordinary page is mostly, of about size bytes.
std::string flatPage(std::size_t size) {
    std::string page = kHead;
    for (int n = 0; page.size() + 64 < size; ++n) {
        page += "<p>Some words of paragraph " + std::to_string(n) + " on a flat page.</p>\n";
    }
    return page + kTail;
}

std::string repeated(const std::string& open, const std::string& piece, std::size_t times,
                     const std::string& close) {
    std::string page = kHead + open;
    page.reserve(page.size() + piece.size() * times + close.size() + kTail.size());
    for (std::size_t i = 0; i < times; ++i) {
        page += piece;
    }
    return page + close + kTail;
}

std::string attributeList(std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        list += " a" + std::to_string(i);
    }
    return list;
}

std::string attributes(std::size_t count) {
    return kHead + "<div" + attributeList(count) + ">text</div>" + kTail;
}

std::string deep(std::size_t depth) {
    std::string page = kHead;
    for (std::size_t i = 0; i < depth; ++i) {
        page += "<div>";
    }
    page += "text";
    for (std::size_t i = 0; i < depth; ++i) {
        page += "</div>";
    }
    return page + kTail;
}

double timeOf(const std::function<void()>& work) {
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        work();
        runs.push_back(bench::milliseconds(Clock::now() - start));
    }
    return bench::median(runs);
}

// The parser alone, with the markup bounds, whatever the read bound says of the page.
std::size_t parsedLines(const std::string& html) {
    const page::HtmlTree tree(html);
    return tree.document() != nullptr ? page::visibleTextOf({tree.document()}).size() : 0;
}

} // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const auto n = [scale](double count) {
        return static_cast<std::size_t>(count * scale);
    };
    struct Shape {
        const char* name;
        std::string page;
    };
    const std::string wideTag = "<i" + attributeList(page::kMaxAttributes) + ">x</i>";
    const std::vector<Shape> shapes{
        {"1M attributes on one element", attributes(n(1e6))},
        {"10 MB of tags of 128 attributes", repeated("", wideTag, n(10e6) / wideTag.size(), "")},
        {"1M nested elements", deep(n(1e6))},
        {"1M sibling elements", repeated("<div>", "<b>x</b>", n(1e6), "</div>")},
        {"100k character references", repeated("<p>", "&amp;&eacute;&#233;", n(1e5) / 3, "</p>")},
        {"one text node of 10 MB", repeated("<p>", "words ", n(10e6) / 6, "</p>")},
        {"10 MB of comments", repeated("", "<!-- a comment -->", n(10e6) / 18, "")},
    };
    std::printf("%-32s %6s %10s %6s %11s %6s  %s\n", "page", "MB", "parse (ms)", "ratio",
                "stream (ms)", "ratio", "read as");
    bool within = true;
    for (const Shape& shape : shapes) {
        const std::string flat = flatPage(shape.page.size());
        std::size_t lines = 0;
        const double parse = timeOf([&] { lines += parsedLines(shape.page); });
        const double parseFlat = timeOf([&] { lines += parsedLines(flat); });
        const double stream =
            timeOf([&] { lines += page::streamedVisibleText(shape.page).size(); });
        const double streamFlat = timeOf([&] { lines += page::streamedVisibleText(flat).size(); });
        const double parseRatio = parse / parseFlat;
        const double streamRatio = stream / streamFlat;
        within = within && parseRatio <= 5 && streamRatio <= 5;
        const std::string reason = page::digestOnlyReason(shape.page);
        std::printf("%-32s %6.1f %10.1f %6.2f %11.1f %6.2f  %s\n", shape.name,
                    static_cast<double>(shape.page.size()) / 1e6, parse, parseRatio, stream,
                    streamRatio, reason.empty() ? "text" : reason.c_str());
    }
    std::printf("parse: gumbo's tree and its visible text, with the markup bounds, on every page;"
                " stream: the streamed text as the program reads the page; ratios to a flat page"
                " of the same size, bound 5: %s\n",
                within ? "every shape within" : "PAST THE BOUND");
    return within ? 0 : 1;
}
