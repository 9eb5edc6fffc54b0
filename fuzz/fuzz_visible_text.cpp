// Any bytes as a page: gumbo's visible text, the streamed text and the nesting bound read them
// without a fault, and give lines as the readers promise them (no empty line, no blank at either
// end, valid UTF-8).

#include "fuzz_support.h"
#include "page/markup_depth.h"
#include "page/streamed_text.h"
#include "page/visible_text.h"

#include <string>

using namespace korvane;

namespace {

void checkLines(const std::vector<std::string>& lines, bool html) {
    for (const std::string& line : lines) {
        fuzz::check(fuzz::validUtf8(line), "a line of text is valid UTF-8");
        if (html) {
            fuzz::check(!line.empty(), "no line of a page's text is empty");
            fuzz::check(line.front() != ' ' && line.back() != ' ',
                        "no line of a page's text begins or ends with a blank");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [contentType, page] = fuzz::splitAtNul(fuzz::textOf(data, size));
    const std::string type(contentType.substr(0, 100));
    const bool html = page::looksLikeHtml(page);

    checkLines(page::visibleText(page, type), html);
    checkLines(page::streamedVisibleText(page, type), html);

    // Small bounds, so that short inputs reach them.
    if (const std::optional<std::string> flat = page::flattenBeyondDepth(page, 3, 2)) {
        fuzz::check(flat->size() <= page.size() + page.size() / 2 + 16,
                    "flattening does not grow a page much");
        checkLines(page::visibleText(*flat, type), page::looksLikeHtml(*flat));
    }
    return 0;
}
