/*
 * Tests that visibleText turns a page into its lines of visible text, and that flattenBeyondDepth
 * rewrites a page only when its tags would nest beyond a depth bound or carry too many attributes.
 * A fixture table pairs raw pages with the exact lines expected, in order. Other cases check that
 * script and attribute churn leaves the text alone, and that extreme nesting or a million
 * attributes still yields the right text. The last test follows the program-wide pool of spare
 * parse blocks through HtmlTree lifetimes: a tree takes every spare block first, and destroying it
 * refills the pool to kSpareParseBlocks, so the expected pool counts depend on which trees are
 * alive.
 */
#include "page/markup_depth.h"
#include "page/spare_parse_blocks.h"
#include "page/visible_text.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::page {
namespace {

using Lines = std::vector<std::string>;

// One table row: name is passed to SCOPED_TRACE so a failure shows which row broke, and text is
// the full list of lines in order.
struct Fixture {
    const char* name;
    std::string page;
    Lines text;
};

// HTML pages collapse blanks and drop empty blocks, while a page with no markup is split on line
// ends as it stands, keeping the blank line as "" and inner runs of spaces.
const std::vector<Fixture> kFixtures{
    {"paragraphs and headings",
     "<!DOCTYPE html><html><body><h1>Title</h1><p>First.</p><p>Second.</p></body></html>",
     {"Title", "First.", "Second."}},
    {"nested blocks and inline elements",
     "<html><body><div><p>One <b>bold</b> <a href='x'>link</a></p><div>Two<div>Three</div>"
     "after three</div></div></body></html>",
     {"One bold link", "Two", "Three", "after three"}},
    {"scripts, styles, comments and the head dropped",
     "<html><head><title>Tab text</title><style>p { color: red }</style>"
     "<script>var t = '<p>not shown</p>';</script></head><body><p>Shown<script>document.write("
     "Date.now())</script> text<!-- a comment --></p><noscript>Enable scripts</noscript>"
     "<style>.x{}</style></body></html>",
     {"Shown text"}},
    {"entities decoded",
     "<html><body><p>Fish &amp; Chips &lt;3 &eacute;t&#233; &#x263A; &quot;q&quot;</p>",
     {"Fish & Chips <3 \xC3\xA9t\xC3\xA9 \xE2\x98\xBA \"q\""}},
    {"runs of blanks collapsed",
     "<html><body><p>  a \n\t b   </p>\n\n<p>\r\n   c</p> <p> </p></body></html>",
     {"a b", "c"}},
    {"list items, table rows and line breaks",
     "<html><body><ul><li>one<li>two</ul><table><tr><td>a<td>b<tr><th>c</th></table>"
     "<p>line1<br>line2<br/><br>line3</p></body></html>",
     {"one", "two", "a b", "c", "line1", "line2", "line3"}},
    {"broken markup read as a browser would",
     "<html><body><p>open <b>bold <i>both</p>after</b> end<div>unclosed",
     {"open bold both", "after end", "unclosed"}},
    {"a tag cut off at the end", "<html><body><div>text</div><p", {"text"}},
    {"plain text taken as it stands",
     "plain text\r\nsecond  line\n\n  indented <b>not a tag</b>",
     {"plain text", "second  line", "", "  indented <b>not a tag</b>"}},
    {"text that begins with a bracket but is no HTML", "<- back\nnext", {"<- back", "next"}},
    {"JSON is text", "{\"a\": \"<p>\"}\n", {"{\"a\": \"<p>\"}"}},
    {"an empty page", "", {}},
    {"a fragment without html or body",
     "  <div>Just <em>a</em> fragment</div>",
     {"Just a fragment"}},
};

// All rows run in one test, so the trace is the only way to tell which page failed.
TEST(VisibleText, FixtureTable) {
    for (const Fixture& fixture : kFixtures) {
        SCOPED_TRACE(fixture.name);
        EXPECT_EQ(visibleText(fixture.page), fixture.text);
    }
}

// The two pages differ only in attribute values, script bodies and an image address, so equal
// output shows that none of these reach the text.
TEST(VisibleText, AChangeInAScriptOrAttributeLeavesTheTextAlone) {
    const std::string before = "<html><body class='a1'><p id='x1'>Same</p><script>var t=1;"
                               "</script><img src='ad?r=123'></body></html>";
    const std::string after = "<html><body class='b2'><p id='x2'>Same</p><script>var t=2;"
                              "</script><img src='ad?r=456'></body></html>";
    EXPECT_EQ(visibleText(before), visibleText(after));
    // Guards against visibleText returning the same lines for every page, which would make the
    // check above pass trivially.
    EXPECT_NE(visibleText(before), visibleText("<html><body><p>Other</p></body></html>"));
}

// 200,000 unclosed spans: a walk that recursed once per level would run out of stack here, while
// the expected result is the single word.
TEST(VisibleText, DeeplyNestedMarkupDoesNotExhaustTheStack) {
    std::string page = "<html><body>";
    for (int i = 0; i < 200000; ++i) {
        page += "<span>";
    }
    page += "deep";
    EXPECT_EQ(visibleText(page), Lines{"deep"});
}

// Every line inside the 60,000 nested divs must still come out as its own line and in order. The
// tail, parsed after all divs close, must still decode the entity and drop the script.
TEST(VisibleText, APageNestedFarBeyondTheBoundStillYieldsItsTextLineByLine) {
    // 60,000 nested blocks, each with a line of its own, then the page's own end.
    std::string page = "<!DOCTYPE html><html><body><h1>Top</h1>";
    Lines expected{"Top"};
    for (int i = 0; i < 60000; ++i) {
        page += "<div>line " + std::to_string(i);
        expected.push_back("line " + std::to_string(i));
    }
    for (int i = 0; i < 60000; ++i) {
        page += "</div>";
    }
    page += "<p>after &amp; <b>all</b></p><script>hidden()</script></body></html>";
    expected.push_back("after & all");
    EXPECT_EQ(visibleText(page), expected);
}

TEST(MarkupDepth, LeavesPagesWithinTheBoundAsTheyAre) {
    std::string nested;
    // Stops one short of the bound, e.g. four divs if kMaxMarkupDepth were 5.
    for (std::size_t i = 0; i + 1 < kMaxMarkupDepth; ++i) {
        nested += "<div>";
    }
    const std::vector<std::string> pages{
        "<html><body><p>a<p>b<ul><li>1<li>2</ul></body></html>",
        nested + "text",
        // Many siblings, elements that close themselves, void and self-closing elements, and
        // tags inside comments, scripts and attribute values, none of them nesting.
        [] {
            // Cells, paragraphs and items that close each other implicitly, void and self-closing
            // tags, a '>' inside a quoted value, and tags inside comments and scripts. A depth
            // counter that took any of these as an opening tag would pass the bound within 5,000
            // rows.
            std::string page = "<table>";
            for (int i = 0; i < 5000; ++i) {
                page += "<tr><td>cell<td><p>para<li>item<br><img src='a>b'><!-- <div> -->"
                        "<script>'<div><div>'</script><svg><path/><path/></svg>";
            }
            return page + "</table>";
        }(),
    };
    for (const std::string& page : pages) {
        // nullopt means no rewrite was needed.
        EXPECT_FALSE(flattenBeyondDepth(page).has_value()) << page.substr(0, 80);
    }
}

TEST(MarkupDepth, TakesOutTheTagsThatWouldNestBeyondTheBound) {
    struct Case {
        const char* name;
        std::string page;
    };
    // Concatenates piece count times.
    const auto repeat = [](const std::string& piece, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += piece;
        }
        return out;
    };
    const std::vector<Case> cases{
        {"nested blocks", repeat("<div>", 1000)},
        {"self-closing syntax nests in HTML", repeat("<div/>", 1000)},
        {"stray end tags close nothing", repeat("<div></span>", 1000)},
        {"formatting closed by an outer end tag is reopened by the parser",
         [] {
             std::string out;
             for (int i = 0; i < 400; ++i) {
                 out += "<div><b id=" + std::to_string(i) + "></div>x";
             }
             return out;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> flat = flattenBeyondDepth(c.page, 100);
        ASSERT_TRUE(flat.has_value());
        // Only checks that something was taken out, not the exact output.
        EXPECT_LT(flat->size(), c.page.size());
    }
}

// The third argument caps attributes per tag. The cut drops everything after the last kept
// attribute and leaves a blank before '>' or '/', e.g. "<div a b c d e>" becomes "<div a b c >".
TEST(MarkupDepth, CutsEveryTagAfterItsLastAttributeWithinTheBound) {
    struct Case {
        const char* name;
        std::string page;
        std::optional<std::string> bounded; // with three attributes a tag at most
    };
    const std::vector<Case> cases{
        {"within the bound, nothing changes", "<div a b c>t</div><p x=1 y=2 z=3>", std::nullopt},
        {"the fourth and later go", "<div a b c d e>text</div>", "<div a b c >text</div>"},
        {"quoted values may hold blanks and '>'", "<p x=\"1 > 2\" y='a b' z=c w=\"gone\">t</p>",
         "<p x=\"1 > 2\" y='a b' z=c >t</p>"},
        {"a self-closing tag stays self-closing", "<svg><path a b c d e/></svg>after",
         "<svg><path a b c /></svg>after"},
        {"a '/' before the cut closes nothing", "<svg><g a b c/d>in</g></svg>",
         "<svg><g a b c/ >in</g></svg>"},
        {"an end tag's attributes too", "<div>t</div a b c d>", "<div>t</div a b c >"},
        {"a script's text stays raw text", "<script a b c d>if (a<b) x()</script><p>t",
         "<script a b c >if (a<b) x()</script><p>t"},
        {"names that begin with '=' or hold '/' are attributes too", "<div =a b/c d e f>t",
         "<div =a b/c >t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The depth stays at kMaxMarkupDepth, so only the attribute cap can cause a rewrite.
        EXPECT_EQ(flattenBeyondDepth(c.page, kMaxMarkupDepth, 3), c.bounded);
    }
}

TEST(MarkupDepth, APageOfAMillionAttributesKeepsItsTextAndTheFirstAttributes) {
    std::string page = "<html><body><p>before</p><div id=kept";
    for (int i = 0; i < 1000000; ++i) {
        page += " a" + std::to_string(i);
    }
    page += ">inside <b>bold</b></div><p>after</p></body></html>";
    // The text is unchanged by the cut.
    EXPECT_EQ(visibleText(page), (Lines{"before", "inside bold", "after"}));

    // Parses again to inspect the raw Gumbo nodes of the div that was cut.
    const HtmlTree tree(page);
    ASSERT_NE(tree.document(), nullptr);
    // html > body > div, the body's second child.
    const GumboNode* html =
        static_cast<const GumboNode*>(tree.document()->v.document.children.data[0]);
    // The html element's first child is the head that the parser inserts, so the body is at index
    // 1.
    const GumboNode* body = static_cast<const GumboNode*>(html->v.element.children.data[1]);
    const GumboNode* div = static_cast<const GumboNode*>(body->v.element.children.data[1]);
    ASSERT_EQ(div->v.element.tag, GUMBO_TAG_DIV);
    const GumboVector& attributes = div->v.element.attributes;
    // The div keeps id plus a0 onward, so its last kept name is a(kMaxAttributes − 2), e.g. "a2"
    // if the cap were 4.
    ASSERT_EQ(attributes.length, kMaxAttributes);
    EXPECT_STREQ(static_cast<const GumboAttribute*>(attributes.data[0])->name, "id");
    EXPECT_STREQ(static_cast<const GumboAttribute*>(attributes.data[kMaxAttributes - 1])->name,
                 ("a" + std::to_string(kMaxAttributes - 2)).c_str());
}

// A page whose tree takes many more parse blocks than are kept spare, and its visible text.
struct LargePage {
    std::string page;
    Lines text;
};

// Each of the 4,000 rows adds two lines, the paragraph and the custom element's text. The word
// makes each page's text differ, so nodes left over from an earlier tree in reused blocks would
// show up as wrong lines.
LargePage largePage(const std::string& word, bool misnested) {
    LargePage large;
    large.page = "<!DOCTYPE html><html><head><title>Rows</title></head><body>";
    if (misnested) {
        // Misnested formatting: the parser rebuilds the formatting elements around it.
        large.page += "<p><b>a<i>b</b>c</i></p>";
        large.text.push_back("abc");
    }
    for (int row = 0; row < 4000; ++row) {
        const std::string n = std::to_string(row);
        large.page += "<div class=row id=r" + n + "><p>" + word + " " + n +
                      " <b>bold</b></p><my-widget>w" + n + "</my-widget></div>";
        large.text.push_back(word + " " + n + " bold");
        large.text.push_back("w" + n);
    }
    large.page += "</body></html>";
    return large;
}

// An empty list for a missing document makes a failed parse show as a mismatch instead of a null
// dereference.
Lines textOf(const HtmlTree& tree) {
    return tree.document() != nullptr ? visibleTextOf({tree.document()}) : Lines{};
}

// A tree takes the blocks an earlier tree gave back before fresh ones, and those blocks still
// hold the earlier tree's nodes: a tree built in them must read as the first tree did. The pool
// is shared by the whole program, so it never holds more than kSpareParseBlocks.
TEST(HtmlTree, TreesInReusedParseBlocksReadAsTheFirstTree) {
    const std::vector<LargePage> pages = {largePage("plain", false), largePage("other", false),
                                          largePage("misnested", true)};
    Lines first;
    {
        // The scope ends here so the tree's blocks are handed back before the pool is counted.
        const HtmlTree tree(pages[0].page);
        first = textOf(tree);
    }
    EXPECT_EQ(first, pages[0].text);
    // It held more blocks than are kept.
    EXPECT_EQ(spareParseBlocks(), kSpareParseBlocks);

    // One after another, each in the blocks the one before gave back.
    for (int round = 0; round < 2; ++round) {
        for (const LargePage& large : pages) {
            SCOPED_TRACE(large.text.back());
            {
                const HtmlTree tree(large.page);
                // Taken while the tree is alive, so the count shows that the spares were used
                // before any fresh block.
                EXPECT_EQ(spareParseBlocks(), 0u); // every spare block was taken first
                EXPECT_EQ(textOf(tree), large.text);
            }
            // Each large tree holds more blocks than the pool keeps, so destroying it fills the
            // pool exactly to its cap.
            EXPECT_EQ(spareParseBlocks(), kSpareParseBlocks);
        }
    }
    // The temporary tree lives until the end of the full expression, so its text is read before
    // its blocks are returned.
    EXPECT_EQ(textOf(HtmlTree(pages[0].page)), first);

    // Several alive at once, the first in the spare blocks and the others in fresh ones; as they
    // go, the pool fills and then keeps no more.
    std::vector<std::unique_ptr<HtmlTree>> alive;
    for (std::size_t i = 0; i < 5; ++i) {
        // i % 3 cycles the pages 0, 1, 2, 0, 1.
        alive.push_back(std::make_unique<HtmlTree>(pages[i % pages.size()].page));
        // Only the first tree finds spare blocks; the others use fresh ones, so the pool stays
        // empty.
        EXPECT_EQ(spareParseBlocks(), 0u);
    }
    for (std::size_t i = 0; i < alive.size(); ++i) {
        EXPECT_EQ(textOf(*alive[i]), pages[i % pages.size()].text) << i;
    }
    while (!alive.empty()) {
        // The first destroyed tree already fills the pool, and each later one leaves it at the
        // cap.
        alive.pop_back();
        EXPECT_EQ(spareParseBlocks(), kSpareParseBlocks);
    }

    // Two pages read on two threads at once, as a comparison reads them.
    const auto [plain, misnested] = visibleTexts(pages[0].page, pages[2].page);
    EXPECT_EQ(plain, first);
    EXPECT_EQ(misnested, pages[2].text);
    EXPECT_EQ(spareParseBlocks(), kSpareParseBlocks);
}

} // namespace
} // namespace korvane::page
