/*
 * Checks the CSS selector parser and matcher on pages parsed by gumbo. Helpers parse HTML, list
 * the page's elements in document order with an explicit stack, and turn each match into its index
 * in that list, so a result compares as a list of numbers. The fixture test reads its table line
 * by line: a "doc" line replaces the page and its element list, a "tags" line checks that list's
 * tag names, a "sel" line sets the selector and a "match" line compares. The other tests cover
 * selectors as browsers copy them, parse errors with their positions, the insideMatch flag and a
 * 200000-level page.
 */
#include "filter/css_selector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::filter {
namespace {

// Lets unique_ptr free gumbo's tree. parseHtml changes only max_errors from the defaults, so the
// default options carry the same deallocator as the options that built the tree.
struct OutputDeleter {
    void operator()(GumboOutput* output) const {
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};
using Output = std::unique_ptr<GumboOutput, OutputDeleter>;

Output parseHtml(const std::string& html) {
    GumboOptions options = kGumboDefaultOptions;
    // As the program parses: gumbo's error list is quadratic on deeply nested pages.
    options.max_errors = 0;
    // The length is passed explicitly, so the parse covers exactly html.size() bytes.
    return Output(gumbo_parse_with_options(&options, html.data(), html.size()));
}

// Gives the lowercase tag name to compare with a fixture's "tags" line. Known tags use gumbo's
// normalized name; unknown ones such as x-a are taken from the text written in the page.
std::string nameOf(const GumboNode* node) {
    const GumboElement& element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        return gumbo_normalized_tagname(element.tag);
    }
    GumboStringPiece piece = element.original_tag;
    // Narrows the piece from the whole original tag text to just the name, e.g. "<X-A class=x>" to
    // "X-A", which the loop below lowers to "x-a".
    gumbo_tag_from_original_text(&piece);
    std::string name(piece.data, piece.length);
    for (char& c : name) {
        // The cast to unsigned char keeps bytes above 127 a valid argument for std::tolower.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

// Every element in document order, as soupsieve lists them.
std::vector<const GumboNode*> elementsOf(const GumboNode* document) {
    // A pre-order walk without recursion, so the 200000-level page cannot overflow the stack.
    std::vector<const GumboNode*> elements;
    std::vector<const GumboNode*> stack{document};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        // The document node gives its children but is not itself listed. Text, comment and
        // whitespace nodes are skipped and have no children to follow.
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            elements.push_back(node);
            children = &node->v.element.children;
        } else {
            continue;
        }
        // Children are pushed in reverse so the first child is popped next. For a body holding div
        // then p, p is pushed first and div is taken first, so div's whole subtree lands before p.
        for (unsigned i = children->length; i > 0; --i) {
            stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
        }
    }
    return elements;
}

// The indices (into the page's elements) of what text selects.
std::vector<std::size_t> selectIndices(const std::string& text, const GumboNode* document,
                                       const std::vector<const GumboNode*>& elements) {
    const SelectorParse parse = CssSelector::parse(text);
    // A bad parse fails the test here and returns no indices, so the caller's comparison fails too
    // and names the selector again.
    EXPECT_TRUE(parse.ok()) << text << ": " << parse.error;
    std::vector<std::size_t> indices;
    if (!parse.ok()) {
        return indices;
    }
    for (const CssSelector::Match& match : parse.selector->select(document)) {
        // A linear search for each match; a match not in the list would give elements.size() as
        // its index.
        const auto at = std::find(elements.begin(), elements.end(), match.element);
        indices.push_back(static_cast<std::size_t>(at - elements.begin()));
    }
    return indices;
}

// Whether selecting the outermost matches gives exactly the matches that no other match holds.
bool outermostAreTheMatchesNotInsideOthers(const std::string& text, const GumboNode* document) {
    // Returns false on a parse error, so the caller's EXPECT_TRUE reports it.
    const SelectorParse parse = CssSelector::parse(text);
    if (!parse.ok()) {
        return false;
    }
    std::vector<const GumboNode*> expected;
    for (const CssSelector::Match& match : parse.selector->select(document)) {
        // The reference list is every match from a plain select whose insideMatch flag is false,
        // in the order select returns them.
        if (!match.insideMatch) {
            expected.push_back(match.element);
        }
    }
    std::vector<const GumboNode*> outermost;
    for (const CssSelector::Match& match :
         parse.selector->select(document, CssSelector::Reach::Outermost)) {
        // Every match that Reach::Outermost returns must itself be flagged as not inside another.
        EXPECT_FALSE(match.insideMatch);
        outermost.push_back(match.element);
    }
    // This is vector equality, so the order must agree as well as the members.
    return outermost == expected;
}

// Reads whitespace-separated counts until the first token that is not one. " 3 7" gives {3, 7},
// and an empty text gives an empty list, meaning the selector picks nothing.
std::vector<std::size_t> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::size_t> out;
    std::size_t n = 0;
    while (in >> n) {
        out.push_back(n);
    }
    return out;
}

// The table written by make_selector_cases.py: random documents and selectors, the matches
// soupsieve found in the same documents parsed by html5lib.
TEST(CssSelector, MatchesWhatSoupsieveMatches) {
    // The fixture folder comes from a macro and is joined to the file name as adjacent string
    // literals.
    std::ifstream in(KORVANE_FILTER_FIXTURES "/selector_cases.txt");
    ASSERT_TRUE(in) << "missing selector_cases.txt";
    std::string line;
    Output page;
    std::vector<const GumboNode*> elements;
    std::string document;
    std::string selector;
    int compared = 0;
    while (std::getline(in, line)) {
        // rfind at position 0 only tests whether the line starts with the prefix.
        if (line.rfind("doc ", 0) == 0) {
            document = line.substr(4);
            // Assigning frees the previous tree, so the element list must be rebuilt at once; its
            // old pointers point into freed memory.
            page = parseHtml(document);
            elements = elementsOf(page->document);
        } else if (line.rfind("tags ", 0) == 0) {
            std::string names;
            for (const GumboNode* element : elements) {
                // Builds space-joined names in document order, the same form the "tags" line
                // carries after its prefix.
                names += (names.empty() ? "" : " ") + nameOf(element);
            }
            // Both parsers must build the same tree, or the indices mean nothing.
            ASSERT_EQ(names, line.substr(5)) << document;
        } else if (line.rfind("sel ", 0) == 0) {
            selector = line.substr(4);
        } else if (line.rfind("match", 0) == 0) {
            // The prefix is tested without a space, so a bare "match" line expects no matches.
            // substr(5) keeps the leading blank, which numbers skips.
            const std::vector<std::size_t> expected = numbers(line.substr(5));
            // Compares using the selector from the latest "sel" line on the current page.
            EXPECT_EQ(selectIndices(selector, page->document, elements), expected)
                << "selector: " << selector << "\ndocument: " << document;
            EXPECT_TRUE(outermostAreTheMatchesNotInsideOthers(selector, page->document))
                << "selector: " << selector << "\ndocument: " << document;
            ++compared;
        }
    }
    // Keeps an empty or cut-short fixture from passing with nothing compared.
    EXPECT_GT(compared, 1000);
}

TEST(CssSelector, ReadsWhatBrowsersCopy) {
    const std::string html =
        "<!DOCTYPE html><html><body><div id='123'><p class='a:b'>one</p><p>two</p></div>"
        "<div id='root'><ul class='list items'><li>x</li><li data-k='v]w'>y</li></ul></div>"
        "</body></html>";
    const Output page = parseHtml(html);
    const auto elements = elementsOf(page->document);
    struct Case {
        const char* selector;
        std::vector<std::size_t> indices; // of html head body div p p div ul li li
    };
    // "\31 " is the CSS escape for the digit 1 ended by a blank, so the id is "123". "\:" keeps
    // the colon inside a class name, and "\5d " stands for the ] inside the value v]w. Blanks
    // around combinators and commas are skipped. A selector list's matches come back in document
    // order (4, 5, 8). Tag and pseudo-class names ignore case.
    const std::vector<Case> cases = {
        {"#\\31 23 > p:nth-child(1)", {4}},
        {"#\\31 23 > p.a\\:b", {4}},
        {"body > div:nth-child(2) > ul > li:nth-child(2)", {9}},
        {"#root > ul.list.items > li:last-child", {9}},
        {"li[data-k=\"v]w\"]", {9}},
        {"li[data-k='v\\5d w']", {9}},
        {"  div   >   p  ,  li:first-child  ", {4, 5, 8}},
        {"DIV>P:NTH-CHILD(2)", {5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selectIndices(c.selector, page->document, elements), c.indices) << c.selector;
    }
}

TEST(CssSelector, RefusesWhatItDoesNotSupportByNameAndPosition) {
    struct Case {
        const char* selector;
        const char* error;
    };
    // Positions count from 0; in "div a:hover" the colon of ":hover" is at 5. Where a selector is
    // missing, the position is where one should begin, after any blanks, so "   " gives 3. An id
    // may not start with an unescaped digit, which is why the copied selectors write #\31 23. The
    // last case expects position 1, so é counts as a single position.
    const std::vector<Case> cases = {
        {"div a:hover", "unsupported pseudo-class :hover at position 5"},
        {"p::before", "unsupported pseudo-element ::before at position 1"},
        {"li:has(a)", "unsupported pseudo-class :has() at position 2"},
        {":is(a, b)", "unsupported pseudo-class :is() at position 0"},
        {"a:nth-child(2 of .x)", "unsupported 'of' in :nth-child() at position 12"},
        {"a:nth-child(2n+)", "invalid argument of :nth-child() at position 12"},
        {"a:nth-child", "pseudo-class :nth-child needs an argument at position 1"},
        {"div:not(p a)", "unsupported combinator inside :not() at position 10"},
        {"div:not(p > a)", "unsupported combinator inside :not() at position 10"},
        {"svg|rect", "unsupported namespace prefix at position 0"},
        {"[xlink|href]", "unsupported namespace prefix at position 1"},
        {"", "expected a selector at position 0"},
        {"   ", "expected a selector at position 3"},
        {"div >", "expected a selector at position 5"},
        {"> div", "expected a selector at position 0"},
        {"a,,b", "expected a selector at position 2"},
        {"a,", "expected a selector at position 2"},
        {"a >> b", "unsupported combinator >> at position 2"},
        {"a[href", "unclosed attribute selector at position 1"},
        {"a[href=\"x]", "unclosed string at position 7"},
        {"a[href=x y]", "unexpected character 'y' at position 9"},
        {"a[href%=x]", "expected an attribute operator or ] at position 6"},
        {"a[=x]", "expected an attribute name at position 2"},
        {"a[href=]", "expected an attribute value at position 7"},
        {"#", "expected an id after # at position 0"},
        {"div.", "expected a class name after . at position 3"},
        {"#1a", "expected an id after # at position 0"},
        {"a % b", "unexpected character '%' at position 2"},
        {"a)", "unexpected character ')' at position 1"},
        {"a:not(b", "unclosed :not() at position 6"},
        {"a:not()", "expected a selector at position 6"},
        {"é:hover", "unsupported pseudo-class :hover at position 1"},
    };
    for (const Case& c : cases) {
        const SelectorParse parse = CssSelector::parse(c.selector);
        EXPECT_FALSE(parse.ok()) << c.selector;
        EXPECT_EQ(parse.error, c.error) << c.selector;
    }
    // Builds "a" followed by 40 nested ":not(" groups around "b". The parse must fail with a
    // message containing the phrase; the exact limit is not checked.
    std::string deep = "a";
    for (int i = 0; i < 40; ++i) {
        deep += ":not(";
    }
    deep += "b";
    for (int i = 0; i < 40; ++i) {
        deep += ")";
    }
    const SelectorParse parse = CssSelector::parse(deep);
    EXPECT_FALSE(parse.ok());
    EXPECT_NE(parse.error.find("nested too deeply"), std::string::npos) << parse.error;
}

TEST(CssSelector, TellsMatchesInsideOtherMatches) {
    // #a holds #b, and #c follows them. Matches come in document order a, b, c, and only b lies
    // inside another match.
    const Output page =
        parseHtml("<html><body><div id=a><div id=b></div></div><div id=c></div></body></html>");
    const SelectorParse parse = CssSelector::parse("div");
    ASSERT_TRUE(parse.ok());
    const auto matches = parse.selector->select(page->document);
    ASSERT_EQ(matches.size(), 3U);
    EXPECT_FALSE(matches[0].insideMatch);
    EXPECT_TRUE(matches[1].insideMatch);
    EXPECT_FALSE(matches[2].insideMatch);
}

// A page nested far deeper than any thread's stack: the matcher must neither recurse per level
// nor go back up the ancestors per element (that would be quadratic here).
TEST(CssSelector, DeeplyNestedPageIsMatchedWithoutRecursionInLinearTime) {
    // No opened element is closed, so each nests inside the one before it. 100000 x-a and 100000
    // span elements alternate, with b inside the last span.
    constexpr int kDepth = 200000;
    std::string html = "<html><body>";
    for (int i = 0; i < kDepth; ++i) {
        // Elements that close no paragraph: gumbo itself would take quadratic time over divs.
        html += i % 2 == 0 ? "<x-a class=x>" : "<span>";
    }
    html += "<b>deep</b>";
    const Output page = parseHtml(html);
    // b is the only child of the innermost span and has no siblings, so the list with ~ and +
    // matches nothing. Each x-a is the only x-a among its parent's children, so :nth-of-type(1)
    // holds at every level.
    for (const char* selector : {"x-a span x-a span b", "x-a > span > x-a > span > b",
                                 "x-a.x ~ b, span:not(.x) + b", "body x-a:nth-of-type(1) b"}) {
        const SelectorParse parse = CssSelector::parse(selector);
        ASSERT_TRUE(parse.ok()) << selector;
        const auto matches = parse.selector->select(page->document);
        // Only the third selector contains ~, so this test picks the expected result for each
        // selector.
        if (std::string(selector).find('~') == std::string::npos) {
            ASSERT_EQ(matches.size(), 1U) << selector;
            EXPECT_EQ(matches[0].element->v.element.tag, GUMBO_TAG_B);
        } else {
            EXPECT_TRUE(matches.empty()) << selector;
        }
    }
    const SelectorParse all = CssSelector::parse("x-a x-a");
    ASSERT_TRUE(all.ok());
    const auto matches = all.selector->select(page->document);
    // "x-a x-a" picks every x-a that has an x-a ancestor, which is all but the outermost: 200000 /
    // 2 - 1 = 99999.
    EXPECT_EQ(matches.size(), static_cast<std::size_t>(kDepth / 2 - 1));
}

} // namespace
} // namespace korvane::filter
