/*
 * Checks streamedVisibleText against visibleText, the gumbo-based reader, and holds both to the
 * same lines on each fixture. The fixtures cover the parsing rules that decide which text shows:
 * hidden content, character references, tables, foreign content, framesets and pages that are not
 * HTML. Further tests check decoding by charset and the one known difference, where the parser
 * moves text out of a table. Others check nesting far deeper than the bound, and 400 random
 * well-nested pages built by test::NestedPage. Any mismatch is reported with its seed, its first
 * differing line and the page.
 */
#include "page/streamed_text.h"
#include "page/visible_text.h"

#include "nested_page.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace korvane::page {
namespace {

using Lines = std::vector<std::string>;

// One fixture: its page and the lines that both readers must give.
struct Case {
    const char* name;
    std::string page;
    Lines text;
};

// Each page's streamed text, and gumbo's visible text of it, are the lines given.
const std::vector<Case> kCases{
    {"paragraphs, headings and line breaks",
     "<!DOCTYPE html><html><body><h1>Title</h1><p>One<br>two</p><P>Three<BR/>four</P>",
     {"Title", "One", "two", "Three", "four"}},
    {"the head, scripts, styles and comments hidden",
     "<html><head><title>Tab</title><style>p{}</style><script>var s = '</p><p>no';</script>"
     "</head><body><p>Shown<script>document.write('<p>x</p>')</script> text<!-- <p>c</p> --></p>"
     "<style>.x{}</style></body></html>",
     {"Shown text"}},
    {"a script's escaped end tag does not end it",
     "<body><script><!-- document.write('<script>x</script>'); --></script><p>after</p>",
     {"after"}},
    {"comments closed at once, and by --!>",
     "<body><p>a<!-->b<!--->c<!-- x --!>d<!-- y -- >e",
     {"abcd"}},
    {"doctypes, processing instructions and bogus comments are no text",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\"><?xml version=\"1.0\"?><body>"
     "<p>a<! bogus >b</ >c",
     {"abc"}},
    {"a quoted '>' stays inside its tag",
     "<body><p title=\"a>b\" data-x='<p>'>text</p><a href=x/y>link</a>",
     {"text", "link"}},
    {"textarea and a title in the body are read, entities decoded",
     "<body><textarea>a &amp; <b>b</b></textarea><title>T &lt; U</title>",
     {"a & <b>b</b>T < U"}},
    {"named, legacy and numeric character references",
     "<body><p>&amp; &AMP &eacute; &notit; &notin; &#233;&#xE9; &#128; &#0; &#x110000; &# "
     "&#x; &unknown; & end",
     {"& & \xC3\xA9 \xC2\xACit; \xE2\x88\x89 \xC3\xA9\xC3\xA9 \xE2\x82\xAC \xEF\xBF\xBD "
      "\xEF\xBF\xBD &# &#x; &unknown; & end"}},
    {"a noscript in the head that holds an image ends the head",
     "<html><head><noscript><img src=x></noscript><title>Shown</title></head><body><p>x</p>",
     {"Shown", "x"}},
    {"a noscript in the head that holds text ends the head",
     "<html><head><noscript>Enable scripts</noscript><meta charset=utf-8></head><p>x</p>",
     {"Enable scripts", "x"}},
    {"a noscript in the head with links only stays hidden",
     "<html><head><noscript><link rel=stylesheet href=x><style>p{}</style></noscript>"
     "<title>Hidden</title></head><body><p>x</p>",
     {"x"}},
    {"a noscript in the body hides what its end tag cannot close",
     "<body><p>a</p><noscript><form></noscript><p>hidden</p>",
     {"a"}},
    {"an end tag with nothing to close is ignored, a stray </p> is not",
     "<body><div>a</span>b</div>c</div>d</p>e",
     {"ab", "cd", "e"}},
    {"an end tag does not close past a block", "<body><span><p>a</span>b</p>c", {"ab", "c"}},
    {"SVG and MathML hidden, HTML inside them breaking out",
     "<body><p>a<svg><text>no</text><![CDATA[ x </svg> ]]></svg>b<math><mi>x</mi></math>c"
     "<svg/>d<svg><p>out</p>",
     {"abcd", "out"}},
    {"object, iframe and template content hidden",
     "<body><div>a<object><div>no</div></div>no</object>b<iframe><p>no</p></iframe>"
     "<template><p>no</p></template>c</div>",
     {"abc"}},
    {"a template in the head does not end it",
     "<html><head><template><p>no</p></template><title>no</title></head><body>yes",
     {"yes"}},
    {"list items, cells and rows",
     "<body><ul><li>one<li>two</ul><table><tr><td>a<td>b<tr><th>c</th></table><dl><dt>t<dd>d",
     {"one", "two", "a b", "c", "t", "d"}},
    {"text before the body begins it",
     "<html><head><title>t</title></head>Hello <b>world</b><p>x",
     {"Hello world", "x"}},
    {"a lone '<' and a cut-off tag", "<body><p>a < b <3</p><p>c</p><div", {"a < b <3", "c"}},
    {"plaintext takes the rest as it stands",
     "<body><p>a</p><plaintext><b>b</b> &amp;",
     {"a", "<b>b</b> &amp;"}},
    {"raw controls become U+FFFD, NUL is dropped",
     std::string("<body><p>a\x03") + std::string("b\0c", 3) + "\xC2\x85" + "d</p>",
     {"a\xEF\xBF\xBD"
      "bc\xEF\xBF\xBD"
      "d"}},
    {"unknown elements close by their written name",
     "<body><my-widget>a<p>b</p></MY-WIDGET>c<x-y>d</x-z>e",
     {"a", "b", "cde"}},
    {"a select keeps only its options",
     "<body><p>a<select><option>one<div>x</div><option>two<optgroup><option>three</select>b",
     {"a", "onex", "two", "three", "b"}},
    {"table parts outside a table are ignored", "<body><div>a<td>b<tr>c</td></tr></div>", {"abc"}},
    {"a frameset before the body shows only its noframes text",
     "<html><frameset><frame src=x><p>no<noframes>yes</noframes></frameset>no",
     {"yes"}},
    {"a frameset after text is ignored", "<body>text<frameset>more", {"textmore"}},
    {"a title in MathML does not bring HTML back, an li breaks out",
     "<body><math><title><noscript>no</noscript><li>yes",
     {"yes"}},
    {"NUL in raw text and textarea is U+FFFD",
     std::string("<body><xmp>a") + std::string("\0", 1) + "b</xmp><textarea>c" +
         std::string("\0", 1) + "d</textarea>",
     {"a\xEF\xBF\xBD"
      "bc\xEF\xBF\xBD"
      "d"}},
    {"a page that is not HTML is taken line by line",
     "plain text\r\nsecond  line\n\n  <b>not a tag</b>",
     {"plain text", "second  line", "", "  <b>not a tag</b>"}},
    {"an empty page", "", {}},
};

// Both readers are held to the fixture; the second message marks a fixture that gumbo's reader no
// longer agrees with, as opposed to a change in the stream.
TEST(StreamedText, GivesGumbosLinesOnTheFixtures) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(streamedVisibleText(c.page), c.text);
        EXPECT_EQ(visibleText(c.page), c.text) << "the fixture no longer shows gumbo's text";
    }
}

TEST(StreamedText, DecodesThePageByItsCharset) {
    // The lone byte after caf is not valid UTF-8, so with no header the page falls back to
    // Windows-1252 and gives the same lines as with the header.
    const std::string page = "<html><body><p>caf\xE9 \x80</p>";
    const Lines expected{"caf\xC3\xA9 \xE2\x82\xAC"};
    EXPECT_EQ(streamedVisibleText(page, "text/html; charset=windows-1252"), expected);
    EXPECT_EQ(streamedVisibleText(page), expected); // not UTF-8: read as Windows-1252
}

// Where the parser moves text out of a table, the stream keeps it where it stands: a known and
// deterministic difference.
TEST(StreamedText, TextATableMovesStaysWhereItIsWritten) {
    const std::string page = "<body>x<table>junk<tr><td>a</td></tr></table>";
    // Gumbo's tree moves junk out in front of the table, where it joins x on one line; the stream
    // keeps it between them as a line of its own.
    EXPECT_EQ(visibleText(page), (Lines{"xjunk", "a"}));
    EXPECT_EQ(streamedVisibleText(page), (Lines{"x", "junk", "a"}));
}

TEST(StreamedText, NestingFarBeyondTheBoundStillGivesTheText) {
    // Builds 100000 pairs of div and span, 200000 open elements in all; the stream must still give
    // the deep text and the paragraph after it, each as its own line.
    const std::size_t depth = 100000;
    std::string page = "<html><body>";
    for (std::size_t i = 0; i < depth; ++i) {
        page += "<div><span>";
    }
    page += "deep";
    for (std::size_t i = 0; i < depth; ++i) {
        page += "</span></div>";
    }
    page += "<p>after</p>";
    EXPECT_EQ(streamedVisibleText(page), (Lines{"deep", "after"}));
}

// A page of nested_page.h's shapes from a seed.
std::string randomPage(unsigned seed) {
    // Every choice NestedPage makes among n options is drawn uniformly from 0 to n - 1 by a
    // generator seeded with seed, the seed that a failure reports.
    std::mt19937 random(seed);
    return test::NestedPage({[&random](std::size_t n) {
               return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
           }})
        .page();
}

TEST(StreamedText, GivesGumbosLinesOnRandomWellNestedPages) {
    // Seeds 1 to 400, one page each.
    for (unsigned seed = 1; seed <= 400; ++seed) {
        const std::string page = randomPage(seed);
        const Lines streamed = streamedVisibleText(page);
        const Lines gumbo = visibleText(page);
        if (streamed != gumbo) {
            // Finds the first line where the two lists differ, or where the shorter one ends; a
            // missing line is shown as (none).
            std::size_t line = 0;
            while (line < streamed.size() && line < gumbo.size() && streamed[line] == gumbo[line]) {
                ++line;
            }
            // Reports the seed so the page can be rebuilt, and prints the page whole.
            FAIL() << "seed " << seed << ", line " << line << ": streamed \""
                   << (line < streamed.size() ? streamed[line] : "(none)") << "\", gumbo \""
                   << (line < gumbo.size() ? gumbo[line] : "(none)") << "\"\n"
                   << page;
        }
    }
}

} // namespace
} // namespace korvane::page
