#include "filter/compared_text.h"
#include "filter/css_selector.h"
#include "filter/noise_places.h"
#include "page/page_charset.h"
#include "page/streamed_text.h"
#include "page/visible_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::filter {
namespace {

// The elements of the page that a selector matches.
std::vector<const GumboNode*> matchesOf(const page::HtmlTree& tree, const std::string& selector) {
    const SelectorParse parse = CssSelector::parse(selector);
    EXPECT_TRUE(parse.ok()) << selector << ": " << parse.error;
    std::vector<const GumboNode*> found;
    if (parse.ok()) {
        for (const CssSelector::Match& match : parse.selector->select(tree.document())) {
            found.push_back(match.element);
        }
    }
    return found;
}

// A place names its element again on the next visit, whatever its id and classes hold: a place
// that did not parse would break the site's whole filter, one that matched elsewhere would hide
// other text.
TEST(NoisePlaces, APlaceFindsItsOwnElementAndNoOther) {
    const std::vector<std::string> attributes = {
        R"(class="md:flex w-1/2 2xl")",
        R"(id="a.b#c" class="x")",
        R"(id="9lives")",
        R"(class="-5 _u \ quote&quot;")",
        R"(class="caf\xC3\xA9 \xE2\x82\xAC")",
        R"(id="-")",
    };
    for (const std::string& attribute : attributes) {
        SCOPED_TRACE(attribute);
        const std::string html = "<html><body><div><span>one</span><span " + attribute +
                                 ">two</span><span " + attribute +
                                 ">three</span></div></body>"
                                 "</html>";
        const page::HtmlTree first(page::pageCharacters(html, "text/html"));
        const std::string changed =
            html.substr(0, html.find("three")) + "four" + html.substr(html.find("three") + 5);
        const page::HtmlTree second(page::pageCharacters(changed, "text/html"));
        const std::vector<std::string> places =
            differingPlaces({first.document()}, {second.document()});
        ASSERT_EQ(places.size(), 1u);
        const std::vector<const GumboNode*> found = matchesOf(first, places.front());
        ASSERT_EQ(found.size(), 1u) << places.front();
        EXPECT_EQ(page::visibleTextOf({found.front()}), std::vector<std::string>{"three"})
            << places.front();
    }
}

// Only the element's own text is its place's: a change in a child element is the child's place,
// and an element found in one copy only is no place at all.
TEST(NoisePlaces, OnlyOwnTextThatChangedWhereItStandsIsNoise) {
    const auto placesBetween = [](const std::string& a, const std::string& b) {
        const page::HtmlTree one(page::pageCharacters(a, "text/html"));
        const page::HtmlTree two(page::pageCharacters(b, "text/html"));
        return differingPlaces({one.document()}, {two.document()});
    };
    EXPECT_EQ(placesBetween("<body><p>Left: 40 <b>17</b> looking</p>",
                            "<body><p>Left: 40 <b>23</b> looking</p>"),
              std::vector<std::string>{"html > body > p:nth-child(1) > b:nth-child(1)"});
    EXPECT_TRUE(
        placesBetween("<body><ul><li>a</li></ul>", "<body><ul><li>a</li><li>b</li></ul>").empty());
    EXPECT_TRUE(
        placesBetween("<body><p>same</p><script>1</script>", "<body><p>same</p><script>2</script>")
            .empty());
}

// Learning and leaving out read the page's tokens as they stream when the site has no selector,
// and the tree where it has one: the two name the same places and leave out the same text. Each
// page holds NOISE where a copy and the next differ.
TEST(NoisePlaces, TheStreamedTextNamesAndLeavesOutPlacesAsTheTreeDoes) {
    struct Case {
        const char* name;
        const char* page;
    };
    const Case cases[] = {
        {"ids and classes of html, body and the element",
         "<html class='no-js' lang=en><head><title>t</title></head><body id=top class='home "
         "page'><div id=main><p>Text</p><p class='live c2'>NOISE</p></div></body></html>"},
        {"void, script and style siblings take positions",
         "<body><img src=a><br><script>var a='<p>';</script><style>p{}</style><input>"
         "<p>a</p><span>NOISE</span><hr><p>b</p>"},
        {"the parser's own table section and row",
         "<table><tr><td>Price</td><td>NOISE</td></tr></table><table><td>x</td></table>"},
        {"elements left open",
         "<ul><li>one<li>NOISE<li>three</ul><p>first<p>second <b>NOISE</b><p>third"},
        {"a title and a textarea in the body",
         "<body><p>a</p><title>NOISE</title><textarea>NOISE</textarea><p>z</p></body>"},
        {"escaped identifiers and references in attributes",
         "<div id='1x'><p class='a:b w-1/2 a&amp;b'>NOISE</p></div>"},
        {"text a table holds stands before it",
         "<div><table>NOISE<tr><td>cell</td></tr></table></div>"},
        {"own text around a child element", "<p>Tickets left: NOISE <span>Sold</span> today</p>"},
        {"an end tag of p where none is open", "<div></p><span>NOISE</span></div>"},
        {"head elements in the body", "<body><meta charset=x><link rel=x><p>NOISE</p>"},
        {"tag names a selector would read otherwise",
         "<body><esi:include><p>a</p><p>NOISE</p></esi:include><x.y>NOISE</x.y></body>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = [&c](const std::string& noise) {
            std::string page = c.page;
            for (std::size_t at = page.find("NOISE"); at != std::string::npos;
                 at = page.find("NOISE", at)) {
                page.replace(at, 5, noise);
            }
            return page;
        };
        const std::string first = copy("17");
        const std::string second = copy("42");
        const page::HtmlTree one(page::pageCharacters(first, "text/html"));
        const page::HtmlTree two(page::pageCharacters(second, "text/html"));
        const std::vector<std::string> byTree = differingPlaces({one.document()}, {two.document()});
        const std::vector<std::string> streamed =
            differingPlaces(page::streamedPlacedTexts(first, "text/html"),
                            page::streamedPlacedTexts(second, "text/html"));
        ASSERT_FALSE(byTree.empty());
        EXPECT_EQ(streamed, byTree);

        // Left out: streamed with the places as they are, by the tree when a selector of
        // another kind among them (matching nothing) asks for one.
        PageFilter learned;
        learned.learned = byTree;
        const CompiledFilter::Build streaming = CompiledFilter::compile(learned);
        learned.learned.push_back("body nothing");
        const CompiledFilter::Build treeOnly = CompiledFilter::compile(learned);
        ASSERT_TRUE(streaming.ok() && treeOnly.ok());
        ASSERT_TRUE(streaming.filter->streams());
        ASSERT_FALSE(treeOnly.filter->streams());
        const std::vector<std::string> lines = streaming.filter->comparedLines(first, "text/html");
        EXPECT_EQ(lines, treeOnly.filter->comparedLines(first, "text/html"));
        EXPECT_EQ(lines, streaming.filter->comparedLines(second, "text/html"));
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("17"), std::string::npos) << line;
        }
    }
}

// A place is read back as written, escapes and all; a selector of another kind is not taken for
// one, and the tree is used for it.
TEST(NoisePlaces, OnlyPathsAsThePlacesAreWrittenAreReadAsPlaces) {
    struct Case {
        const char* text;
        bool place;
    };
    const Case cases[] = {
        {"html > body > div#main.a.b:nth-child(2) > p", true},
        {"html.no-js > body#top > p.\\31 0x:nth-child(3)", true},
        {"html > body > div#\\31 x > p.a\\3a b", true},
        {"body > p", false},
        {"html body p", false},
        {"html > body > p:first-child", false},
        {"html > body > p:nth-child(0)", false},
        {"html > body > p, html > body > div", false},
        {"html > body > p[title]", false},
        {"html > ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page::parsePlace(c.text).has_value(), c.place) << c.text;
    }
    const std::optional<page::Place> escaped =
        page::parsePlace("html > body > div#\\31 x > p.a\\3a b");
    ASSERT_TRUE(escaped.has_value());
    EXPECT_EQ((*escaped)[2].id, "1x");
    EXPECT_EQ((*escaped)[3].classes, std::vector<std::string>{"a:b"});
}

} // namespace
} // namespace korvane::filter
