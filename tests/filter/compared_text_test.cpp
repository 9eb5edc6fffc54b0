/*
 * Checks CompiledFilter, built from a PageFilter of a selector, ignore patterns and learned
 * selectors plus optional strip and any-order rules. comparedText gives the visible text of each
 * selected element on its own line, with a count of matched elements; comparedLines gives the
 * lines as compared. The tests cover selection order and nesting, hidden content, strip and order
 * rules, and summaries tied to a filter's rules. They also cover decoding by the declared charset,
 * custom element names, very deep nesting, and which part and position a compile problem names.
 */
#include "filter/compared_text.h"

#include "page/markup_depth.h"
#include "page/visible_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace korvane::filter {
namespace {

using Lines = std::vector<std::string>;

// Fails the test on a compile problem and shows its message, then hands back the compiled filter
// itself.
CompiledFilter compiled(const PageFilter& filter) {
    CompiledFilter::Build build = CompiledFilter::compile(filter);
    EXPECT_TRUE(build.ok()) << build.problem.message;
    return std::move(*build.filter);
}

// A shop page with changing noise in its header and footer, a title, style and script, an ad block
// and a <br> that splits one item; the cases below select parts of it.
const std::string kPage =
    "<!DOCTYPE html><html><head><title>Shop</title><style>p{}</style></head><body>"
    "<header>Generated at 12:04:55 <span class=views>Views: 1234</span></header>"
    "<div id=main><h1>Price list</h1><p class=item>Tea <b>3.50</b></p>"
    "<p class=item>Coffee <i>4.20</i><br>strong</p>"
    "<div class=ad><p class=item>Ad item 9.99</p></div>"
    "<script>var t = 1;</script></div>"
    "<footer>Copyright <span>2024</span></footer></body></html>";

TEST(ComparedText, IsTheVisibleTextOfEachMatchOnItsOwnLine) {
    struct Case {
        const char* name;
        PageFilter filter;
        Lines lines;
        std::size_t matched;
    };
    // The three braces of a filter are its selector, ignore patterns and learned selectors.
    // matched counts every element the selector hits, nested ones included: "#main, p.item" counts
    // 4 although only #main's text is emitted. Ignore patterns drop whole lines and learned
    // selectors drop the named elements' text, both after counting, so "rules drop lines after
    // selecting" still counts 4. "p.item + p.item" hits only Coffee, since the third item sits
    // inside div.ad.
    const std::vector<Case> cases = {
        {"no selector: the whole page", {}, page::visibleText(kPage), 0},
        {"one block element", {"#main > h1", {}, {}}, {"Price list"}, 1},
        {"inline elements each begin a line",
         {"p.item > b, p.item > i", {}, {}},
         {"3.50", "4.20"},
         2},
        {"document order, not selector order",
         {"footer, header", {}, {}},
         {"Generated at 12:04:55 Views: 1234", "Copyright 2024"},
         2},
        {"a match inside a match is not repeated",
         {"#main, p.item", {}, {}},
         {"Price list", "Tea 3.50", "Coffee 4.20", "strong", "Ad item 9.99"},
         4},
        {"hidden content stays hidden inside a match",
         {"#main > script, title", {}, {}},
         {"Shop"},
         2},
        {"no match: no text", {"table", {}, {}}, {}, 0},
        {"rules drop lines after selecting",
         {"header, p.item", {"^Generated at"}, {"html > body > div#main > div.ad > p.item"}},
         {"Tea 3.50", "Coffee 4.20", "strong"},
         4},
        {"rules without a selector",
         {"", {"Views|Copyright"}, {}},
         {"Price list", "Tea 3.50", "Coffee 4.20", "strong", "Ad item 9.99"},
         0},
        {"the selector's neighbours are other elements, not text",
         {"p.item + p.item", {}, {}},
         {"Coffee 4.20", "strong"},
         1},
    };
    for (const Case& c : cases) {
        // Both entry points must give the same lines here, since none of these filters has strip
        // or order rules.
        const ComparedText text = compiled(c.filter).comparedText(kPage);
        EXPECT_EQ(text.lines, c.lines) << c.name;
        EXPECT_EQ(text.matched, c.matched) << c.name;
        EXPECT_EQ(compiled(c.filter).comparedLines(kPage), c.lines) << c.name;
    }
}

// Strip rules take parts out of lines (a line left empty goes); any order compares the lines as
// a multiset: the same lines shuffled are the same text, a line added, removed or doubled is not.
TEST(ComparedText, StripAndOrderRules) {
    struct Case {
        const char* name;
        PageFilter filter;
        std::string first;
        std::string second;
        bool same;
    };
    // Builds a filter whose only parts are the given strip patterns.
    const auto strip = [](std::vector<std::string> rules) {
        PageFilter filter;
        filter.strip = std::move(rules);
        return filter;
    };
    PageFilter anyOrder;
    anyOrder.anyOrder = true;
    const std::string tickets = "<p>Tickets left: 40 \xC2\xB7 <b>17</b> people are looking</p>";
    const std::vector<Case> cases = {
        {"a live count stripped", strip({" \xC2\xB7 \\d+ people are looking"}), tickets,
         "<p>Tickets left: 40 \xC2\xB7 <b>23</b> people are looking</p>", true},
        {"the content beside it still counts", strip({" \xC2\xB7 \\d+ people are looking"}),
         tickets, "<p>Tickets left: 12 \xC2\xB7 <b>17</b> people are looking</p>", false},
        {"a line left empty goes", strip({"^\\d+ people are looking$"}),
         "<p>Open</p><p>17 people are looking</p>", "<p>Open</p>", true},
        {"every match in a line goes", strip({"\\d+"}), "<p>a1 b22 c333</p>", "<p>a4 b5 c6</p>",
         true},
        {"a list served shuffled", anyOrder, "<body><ul><li>b</li><li>a</li><li>c</li></ul>",
         "<body><ul><li>c</li><li>b</li><li>a</li></ul>", true},
        {"a row added to it", anyOrder, "<body><ul><li>b</li><li>a</li></ul>",
         "<body><ul><li>a</li><li>b</li><li>d</li></ul>", false},
        {"a row doubled", anyOrder, "<body><ul><li>a</li><li>b</li></ul>",
         "<body><ul><li>a</li><li>a</li></ul>", false},
        {"in page order a shuffle counts",
         {},
         "<body><ul><li>b</li><li>a</li></ul>",
         "<body><ul><li>a</li><li>b</li></ul>",
         false},
    };
    for (const Case& c : cases) {
        const CompiledFilter filter = compiled(c.filter);
        // Two pages count as the same text exactly when their comparedLines are equal.
        EXPECT_EQ(filter.comparedLines(c.first) == filter.comparedLines(c.second), c.same)
            << c.name;
    }
    // The pattern starts with a blank, so no trailing blank is left once the count and phrase are
    // stripped.
    EXPECT_EQ(compiled(strip({" \xC2\xB7 \\d+ people are looking"})).comparedLines(tickets),
              Lines{"Tickets left: 40"});
    // A filter's mark knows its strip rules and order: a summary made before either changed
    // is not taken for one of the filter as it is now.
    const Lines lines{"x"};
    // Each compiled filter rejects a summary made under the other: any-order against none, and
    // strip "a" against strip "b".
    EXPECT_FALSE(compiled(anyOrder).madeUnder(compiled({}).summary(lines)));
    EXPECT_FALSE(compiled(strip({"a"})).madeUnder(compiled(strip({"b"})).summary(lines)));
}

TEST(ComparedText, WithoutFilterPartsIsExactlyTheVisibleText) {
    for (const std::string& page : {kPage, std::string("plain text\r\nsecond line\n\n  third"),
                                    std::string("{\"json\": [1, 2]}"), std::string()}) {
        // The pages cover markup, plain text with mixed line ends and a blank line, JSON and an
        // empty page.
        EXPECT_EQ(compiled({}).comparedText(page).lines, page::visibleText(page)) << page;
    }
}

TEST(ComparedText, NoiseOutsideTheSelectionChangesNothing) {
    const PageFilter filter{"#main", {}, {}};
    std::string other = kPage;
    // The header time and view count lie outside #main; the price changed below lies inside it.
    other.replace(other.find("12:04:55"), 8, "12:05:10");
    other.replace(other.find("1234"), 4, "1240");
    const CompiledFilter compiledFilter = compiled(filter);
    EXPECT_EQ(compiledFilter.comparedText(kPage).lines, compiledFilter.comparedText(other).lines);
    std::string changed = kPage;
    changed.replace(changed.find("3.50"), 4, "3.90");
    EXPECT_NE(compiledFilter.comparedText(kPage).lines, compiledFilter.comparedText(changed).lines);
}

TEST(ComparedText, ASelectorReadsAPageAsHtmlWhateverItLooksLike) {
    // A fragment without html, head or body tags: browsers build the same tree around it.
    const ComparedText text =
        compiled({"li", {}, {}}).comparedText("Items: <ul><li>one</li><li>two</li></ul>");
    EXPECT_EQ(text.lines, (Lines{"one", "two"}));
    EXPECT_EQ(text.matched, 2U);
}

// The tree points into the text it was read from for a custom element's name, and a selector
// reads that name: the text must live as long as the tree, even when the caller's page is a
// temporary and its decoded copy is made and dropped inside comparedText, for a plain page and for
// one whose misnested markup the parser rebuilds.
TEST(ComparedText, CustomElementsAreSelectedByTheirWrittenName) {
    // My-Widget matches the lower-case selector too, and the widget nested in the div counts,
    // giving four matches in document order.
    const std::string plain =
        "<!DOCTYPE html><html><head><title>Widgets</title></head><body>"
        "<my-widget>first</my-widget><p>between <other-widget>x</other-widget></p>"
        "<my-widget>second <b>bold</b></my-widget><div><my-widget>nested</my-widget></div>"
        "<My-Widget>third</My-Widget></body></html>";
    // The misnested b and i tags make the parser rebuild the tree; "two bij" shows that the
    // rebuilt inline elements keep all their text.
    const std::string misnested =
        "<html><body><p><b>bold <i>both</b> italic</i></p>"
        "<my-widget>one</my-widget><other-widget>x</other-widget>"
        "<MY-WIDGET>two <b>b<i>i</b>j</i></MY-WIDGET><my-widget>three</my-widget></body></html>";

    struct Case {
        const std::string* page;
        const char* select;
        Lines lines;
        std::size_t matched;
    };
    // nth-of-type counts only my-widget siblings under the same parent, so the one inside the div
    // is not second; body > ...:last-of-type finds the upper-case one.
    const std::vector<Case> cases = {
        {&plain, "my-widget", {"first", "second bold", "nested", "third"}, 4},
        {&plain, "my-widget:nth-of-type(2)", {"second bold"}, 1},
        {&plain, "body > MY-WIDGET:last-of-type", {"third"}, 1},
        {&plain, "p other-widget", {"x"}, 1},
        {&misnested, "my-widget", {"one", "two bij", "three"}, 3},
        {&misnested, "my-widget:nth-of-type(2)", {"two bij"}, 1},
        {&misnested, "other-widget + my-widget", {"two bij"}, 1},
    };
    for (const Case& c : cases) {
        // A fresh copy is passed as a temporary, so the page text is gone once the call returns.
        const ComparedText text =
            compiled({c.select, {}, {}}).comparedText(std::string(*c.page), "text/html");
        EXPECT_EQ(text.lines, c.lines) << c.select;
        EXPECT_EQ(text.matched, c.matched) << c.select;
    }
}

TEST(ComparedText, ACompileProblemNamesThePartAndPosition) {
    struct Case {
        PageFilter filter;
        FilterProblem::Part part;
        std::size_t rule;
        const char* message;
    };
    // Position 5 is where :hover begins in "div a:hover". The index is the rule's place within its
    // part, so the bad ignore pattern and the bad learned selector are both index 1.
    const std::vector<Case> cases = {
        {{"div a:hover", {}, {}},
         FilterProblem::Part::Select,
         0,
         "unsupported pseudo-class :hover at position 5"},
        {{"div", {"ok", "(x"}, {}}, FilterProblem::Part::Ignore, 1, "missing ): (x at position 0"},
        {{"", {"ok"}, {"p.ok", "div a:hover"}},
         FilterProblem::Part::Learned,
         1,
         "unsupported pseudo-class :hover at position 5"},
    };
    for (const Case& c : cases) {
        const CompiledFilter::Build build = CompiledFilter::compile(c.filter);
        ASSERT_FALSE(build.ok()) << c.message;
        EXPECT_EQ(build.problem.part, c.part) << c.message;
        EXPECT_EQ(build.problem.index, c.rule) << c.message;
        EXPECT_EQ(build.problem.message, c.message);
    }
    // Blanks alone are no selector: the whole page is compared.
    EXPECT_TRUE(CompiledFilter::compile({"   ", {}, {}}).ok());
}

TEST(ComparedText, DeeplyNestedPageWithASelector) {
    std::string page = "<html><body>";
    for (int i = 0; i < 200000; ++i) {
        page += "<span class=s>";
    }
    page += "deep";
    // The 200000 spans are never closed, yet the text still comes back as one line.
    const ComparedText text = compiled({"span.s", {}, {}}).comparedText(page);
    EXPECT_EQ(text.lines, Lines{"deep"});
    // Read as the visible text reads it: the tags beyond the nesting bound are taken out, which
    // keeps the parse from growing with the square of the depth.
    EXPECT_EQ(text.matched, page::kMaxMarkupDepth - 2); // within html and body
}

TEST(ComparedText, ASelectedPageIsDecodedByTheCharsetItDeclares) {
    struct Case {
        const char* label;
        std::string page;
        std::string contentType;
    };
    // The first two cases hold the same single-byte text, declared once by header and once by
    // meta; the third is already UTF-8. Every case must come back as the UTF-8 line.
    const std::string latin1Body = "<body><p id=p>Caf\xE9 cr\xE8me</p><p>x</p></body>";
    const std::vector<Case> cases = {
        {"header only", latin1Body, "text/html; charset=ISO-8859-1"},
        {"meta", "<meta charset=windows-1252>" + latin1Body, ""},
        {"UTF-8", "<body><p id=p>Caf\xC3\xA9 cr\xC3\xA8me</p></body>", "text/html"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compiled({"#p", {}, {}}).comparedText(c.page, c.contentType).lines,
                  Lines{"Caf\xC3\xA9 cr\xC3\xA8me"})
            << c.label;
        // Without a selector the same decoding holds.
        EXPECT_EQ(compiled({"", {}, {}}).comparedText(c.page, c.contentType).lines.front(),
                  "Caf\xC3\xA9 cr\xC3\xA8me")
            << c.label;
    }
}

} // namespace
} // namespace korvane::filter
