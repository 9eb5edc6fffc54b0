// A selector and a page, both from the input: parsing any text gives a selector or a reason with
// a position inside the text, and matching any page gives elements in document order, the
// outermost ones being those that no other match holds.

#include "filter/css_selector.h"
#include "fuzz_support.h"
#include "page/visible_text.h"

#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [selectorText, page] = fuzz::splitAtNul(fuzz::textOf(data, size));
    filter::SelectorParse parse = filter::CssSelector::parse(selectorText);
    if (!parse.ok()) {
        fuzz::check(!parse.error.empty(), "a refused selector says why");
        fuzz::check(parse.position <= selectorText.size(), "a refusal names a place in the text");
        return 0;
    }
    const page::HtmlTree tree(page);
    if (tree.document() == nullptr) {
        return 0;
    }
    const std::vector<filter::CssSelector::Match> every = parse.selector->select(tree.document());
    const std::vector<filter::CssSelector::Match> outermost =
        parse.selector->select(tree.document(), filter::CssSelector::Reach::Outermost);
    std::vector<const GumboNode*> expected;
    for (const filter::CssSelector::Match& match : every) {
        fuzz::check(match.element != nullptr && match.element->type != GUMBO_NODE_DOCUMENT,
                    "a match is an element");
        if (!match.insideMatch) {
            expected.push_back(match.element);
        }
    }
    fuzz::check(outermost.size() == expected.size(),
                "the outermost matches are those inside no other match");
    for (std::size_t i = 0; i < outermost.size(); ++i) {
        fuzz::check(outermost[i].element == expected[i] && !outermost[i].insideMatch,
                    "the outermost matches come in document order");
    }
    (void)page::visibleTextOf(expected);
    return 0;
}
