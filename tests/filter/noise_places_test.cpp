#include "filter/css_selector.h"
#include "filter/noise_places.h"
#include "page/page_charset.h"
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

} // namespace
} // namespace korvane::filter
