// The quick tree must be gumbo's tree whenever it builds one: every page here is parsed both ways
// and the trees compared node by node. Plain pages must be built quickly (a decline there would
// only cost time, but the time is the point); markup whose handling is left to gumbo must decline.

#include "page/markup_depth.h"
#include "page/quick_html_tree.h"

#include <gtest/gtest.h>

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace korvane::page {
namespace {

// Plain heap memory, freed with the test's arena.
class TestArena {
public:
    // Has the callback shape quickHtmlTree takes, with the arena handed back as void*. The size is
    // rounded up to whole max_align_t units plus one spare, so every block is aligned for any
    // type. With a 16-byte max_align_t, a request of 10 bytes gives (10 + 15) / 16 + 1 = 2 units,
    // which is 32 bytes. make_unique value-initialises the array, so blocks start zeroed.
    static void* allocate(void* arena, std::size_t size) {
        auto& blocks = static_cast<TestArena*>(arena)->m_blocks;
        blocks.push_back(std::make_unique<std::max_align_t[]>(
            (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1));
        return blocks.back().get();
    }

private:
    // Owns every block handed out; none is freed before the arena itself, so the quick tree stays
    // valid for as long as the arena lives.
    std::vector<std::unique_ptr<std::max_align_t[]>> m_blocks;
};

// Labels a node for paths and messages: known elements by gumbo's normalised tag name, comments in
// their markup, whitespace quoted, and every remaining node type read through v.text as text.
std::string describe(const GumboNode* node) {
    switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
        return "#document";
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        if (node->v.element.tag != GUMBO_TAG_UNKNOWN) {
            return gumbo_normalized_tagname(node->v.element.tag);
        }
        // Unknown tags all share GUMBO_TAG_UNKNOWN, so their name comes from the original tag
        // text, which gumbo_tag_from_original_text narrows to the name alone; this is what lets
        // x-a and x-b be told apart.
        GumboStringPiece piece = node->v.element.original_tag;
        gumbo_tag_from_original_text(&piece);
        return std::string(piece.data, piece.length);
    }
    case GUMBO_NODE_COMMENT:
        return std::string("<!--") + node->v.text.text + "-->";
    case GUMBO_NODE_WHITESPACE:
        return "whitespace '" + std::string(node->v.text.text) + "'";
    default:
        return "text '" + std::string(node->v.text.text) + "'";
    }
}

// The first difference between the two trees, as a path; empty when they are the same.
std::string difference(const GumboNode* quick, const GumboNode* gumbo, const std::string& path) {
    // The path is built from gumbo's side with one label per level, e.g. /#document/html/body/p,
    // so a message points to the node as it sits in gumbo's tree.
    const std::string here = path + "/" + describe(gumbo);
    if (quick->type != gumbo->type) {
        return here + ": quick has " + describe(quick);
    }
    const GumboVector* quickChildren = nullptr;
    const GumboVector* gumboChildren = nullptr;
    switch (gumbo->type) {
    case GUMBO_NODE_DOCUMENT:
        // Quirks mode changes the tree (a table does not close an open paragraph in quirks mode),
        // so both flags must match before the children are worth comparing.
        if (quick->v.document.has_doctype != gumbo->v.document.has_doctype ||
            quick->v.document.doc_type_quirks_mode != gumbo->v.document.doc_type_quirks_mode) {
            return here + ": doctype differs";
        }
        quickChildren = &quick->v.document.children;
        gumboChildren = &gumbo->v.document.children;
        break;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        const GumboElement& q = quick->v.element;
        const GumboElement& g = gumbo->v.element;
        // Comparing labels as well as tags catches two unknown elements with different written
        // names, whose tag values are equal.
        if (describe(quick) != describe(gumbo) || q.tag != g.tag ||
            q.tag_namespace != g.tag_namespace) {
            return here + ": quick has " + describe(quick);
        }
        // Attributes are compared by position, so the count is checked first to keep index i valid
        // on both sides; their order must match as well as their set.
        if (q.attributes.length != g.attributes.length) {
            return here + ": attribute count differs";
        }
        for (unsigned int i = 0; i < g.attributes.length; ++i) {
            const auto* qa = static_cast<const GumboAttribute*>(q.attributes.data[i]);
            const auto* ga = static_cast<const GumboAttribute*>(g.attributes.data[i]);
            if (std::string(qa->name) != ga->name || std::string(qa->value) != ga->value) {
                return here + ": attribute " + ga->name + "='" + ga->value + "', quick has " +
                       qa->name + "='" + qa->value + "'";
            }
        }
        quickChildren = &q.children;
        gumboChildren = &g.children;
        break;
    }
    // Text-like nodes have no children, so the comparison ends with their text.
    default:
        if (std::string(quick->v.text.text) != gumbo->v.text.text) {
            return here + ": quick has " + describe(quick);
        }
        return {};
    }
    // Only the shared prefix is walked, so both indexes stay valid; a difference in count is
    // reported after it.
    for (unsigned int i = 0; i < std::min(quickChildren->length, gumboChildren->length); ++i) {
        const auto* q = static_cast<const GumboNode*>(quickChildren->data[i]);
        const auto* g = static_cast<const GumboNode*>(gumboChildren->data[i]);
        // Beyond matching gumbo, each quick child must point back to its parent and hold its own
        // index, as gumbo's nodes do.
        if (q->parent != quick || q->index_within_parent != i) {
            return here + ": child " + std::to_string(i) + " is not linked to its parent";
        }
        // The first difference in document order is returned at once; nothing deeper or later is
        // searched.
        if (std::string d = difference(q, g, here); !d.empty()) {
            return d;
        }
    }
    // E.g. with 3 quick children and 2 of gumbo's, both pairs match, then the message names
    // quick's child at index 2 as the first extra one.
    if (quickChildren->length != gumboChildren->length) {
        const bool quickLonger = quickChildren->length > gumboChildren->length;
        const GumboVector* longer = quickLonger ? quickChildren : gumboChildren;
        return here + ": " + (quickLonger ? "quick" : "gumbo") + " has more children, first " +
               describe(static_cast<const GumboNode*>(
                   longer->data[std::min(quickChildren->length, gumboChildren->length)]));
    }
    return {};
}

// The default, with built false and an empty difference, is what a decline returns.
struct Outcome {
    bool built = false;
    std::string difference; // empty when the trees agree
};

Outcome compare(const std::string& page) {
    // Declared first so that its blocks outlive every use of the quick tree in this function.
    TestArena arena;
    // The quick tree reads the page after withoutCarriageReturns while gumbo reads the raw bytes,
    // so the two must reach the same tree from different inputs, which the line-end case tests.
    const std::string characters = withoutCarriageReturns(page);
    const GumboNode* quick =
        quickHtmlTree(characters, kMaxMarkupDepth, &TestArena::allocate, &arena);
    // A null tree is a decline; gumbo is then not run at all.
    if (quick == nullptr) {
        return {};
    }
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    // The difference is a string of its own, so destroying gumbo's output right after leaves
    // nothing pointing into it.
    Outcome outcome{true, difference(quick, output->document, "")};
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return outcome;
}

struct Case {
    const char* name;
    std::string page;
};

// Elements nested inside the implied html and body, so that depth elements are open at the text.
std::string nestedTo(std::size_t depth) {
    std::string page;
    for (std::size_t i = 2; i < depth; ++i) {
        page += "<div>";
    }
    return page + "x";
}

// Pages the quick tree builds, each showing one rule of the parsing algorithm it follows.
const std::vector<Case> kBuilt{
    {"empty page", ""},
    {"text alone", "Hello"},
    {"doctype and full skeleton",
     "<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=utf-8>\n<title>T &amp; "
     "t</title>\n</head>\n<body class=\"a b\">\n<p>One</p>\n</body>\n</html>\n"},
    {"skeleton implied", "<title>x</title><p>a<p>b"},
    {"blanks and comments around the skeleton",
     "<!-- saved -->\n<!DOCTYPE html><!-- x -->\n<html><!-- y --><head></head> <!-- z -->\n"
     "<body>t</body><!-- after body -->\n</html><!-- after html -->\n"},
    {"paragraphs closed by blocks",
     "<p>one<div>two</div><p>three<ul><li>four</ul><p>five<table><tr><td>6</table>"},
    {"paragraph not closed by a table in quirks mode", "<p>one<table><tr><td>x</td></tr></table>"},
    {"list items and definitions left open",
     "<ul><li>a<li>b<span>c<li>d</ul><dl><dt>t<dd>d<dt>u<dd>e</dl><ol><li><p>x<li>y</ol>"},
    {"a dt closes the dd open around a main", "<dl><dd>a<main><dt>b</dl>"},
    {"li inside a div inside an li", "<ul><li>a<div><p>b<li>c</ul>"},
    {"tables with implied sections and rows",
     "<table>\n<tr><td>a<td>b\n<tr><th>c</th><td>d</td></tr>\n</table>"
     "<table><thead><tr><th>h</thead><tbody><tr><td>1</td></tr></tbody><tfoot><tr><td>f"
     "</table><table><td>bare cell</table>"},
    {"nested tables", "<table><tr><td><table><tr><td>in</td></tr></table>after</td></tr></table>"},
    {"blocks and inline elements inside a cell",
     "<table><tr><td><div><p>x<b>bold</b></p></div><a href=/>l</a></td></tr></table>"},
    {"a script and a style in a table",
     "<table><script>var a = 1 < 2;</script><tr><style>td{}</style><td>x</table>"},
    {"formatting elements well nested",
     "<p><b>b <i>bi</i></b> <a href='#'>a <em>e</em></a> <strong>s</strong><u>u</u></p>"},
    {"formatting element closing ordinary elements inside it", "<div><b>x<span>y</b>z</div>"},
    {"headings", "<h1>a</h1><h2>b<span>c</span></h2><p><h3>d</h3>"},
    {"void elements and self-closing syntax",
     "<p>a<br>b<br/>c<img src=x.png alt='a picture'><input type=text disabled>"
     "<wbr><embed src=e></p><hr><div/>inside div"},
    {"pre and listing drop one leading newline", "<pre>\nline\n</pre><pre>\n\nkept</pre>"},
    {"a form, and text left in it at its end",
     "<form action=/s><input name=q><button type=submit>Go</button>left</form>after"},
    {"unknown and custom elements",
     "<my-widget data-x=1><Foo-Bar>t</foo-bar></my-widget><dialog>d</dialog><search>s</search>"},
    {"attributes in every form",
     "<div id=a class='b c' data-q=\"d &amp; e\" hidden title = spaced lang=EN ONCLICK=go()>x"
     "</div>"},
    {"character references in text",
     "<p>&lt;&gt;&amp;&quot;&apos;&nbsp;&copy;&eacute;&#233;&#xE9;&#X263a;&NotEqualTilde;"
     "&unknown; &amp &copy 2024 &notit; &notin; & x &# &#x; a&b</p>"},
    {"character references in attributes",
     "<a href='?a=1&b=2&copy=3&amp;c=4&lt&ltx&not;'>x</a><a title=\"&copy;2024&copy2024\">y</a>"},
    {"character references in a title", "<title>A &amp; B &lt;p&gt; &#169;</title><p>x</p>"},
    {"script and style content unread",
     "<script>if (a < b && c > d) { x = '</p>'; }</script><style>a > b { }</style>"
     "<p>x<script type=module>let y = \"</scrip\";</script></p>"},
    {"the end tag of an unknown element closes the nearest unknown one, as in gumbo",
     "<x-a>1<x-b>2</x-a>3</x-b>4"},
    {"an ordinary end tag closes open ordinary elements",
     "<div><span><em>x</em><span>y</div><section><label>z</section>"},
    {"blanks in the head and between head and body",
     "<html> <head> <title>t</title> \n </head> \n <body> x </body> \n </html> \n"},
    {"text after the head opens the body", "<head><meta name=a></head>text<p>p"},
    {"comments everywhere",
     "<!--a--><html><!--b--><head><!--c--></head><!--d--><body><!--e--><table><!--f--><tr>"
     "<!--g--><td><!--h-->x</td></tr></table><!----><!-- -- --></body><!--i--></html><!--j-->"},
    {"non-ASCII text and names", "<p title='Größe'>Größe 💡 日本語</p><p>x <é y</p>"},
    {"line ends of every kind", "<p>a\r\nb\rc\n</p>\r\n<pre>\r\nx</pre>"},
    {"less-than signs that start no tag", "<p>1 < 2 <3 < >x</p>"},
    {"iframe and noembed content unread", "<iframe src=x><p>not a tag</p></iframe><p>y</p>"},
    {"body attributes", "<!DOCTYPE html><html><head></head><body onload=x class=c><p>t</p>"},
    {"nested as deep as the bound", nestedTo(kMaxMarkupDepth)},
};

// A declined page also yields an empty difference, so the built check is what catches a page that
// should have been built.
TEST(QuickHtmlTree, BuildsGumbosTreeForPlainPages) {
    for (const Case& c : kBuilt) {
        const Outcome outcome = compare(c.page);
        EXPECT_TRUE(outcome.built) << c.name << ": declined";
        EXPECT_EQ(outcome.difference, "") << c.name;
    }
}

// Markup the algorithm handles in ways the quick tree leaves to gumbo. It must decline them: a
// tree built the plain way would differ from gumbo's.
const std::vector<Case> kDeclined{
    {"misnested formatting", "<p><b>one<i>two</b>three</i></p>"},
    {"formatting element left open across a paragraph", "<p><b>bold<p>still bold"},
    {"text moved out of a table", "<table>loose text<tr><td>x</table>"},
    {"element moved out of a table", "<table><div>x</div><tr><td>y</table>"},
    {"select and options", "<select><option>a<option>b</select>"},
    {"svg", "<p><svg><circle r=1 /></svg></p>"},
    {"end tag of nothing open", "<p>a</span>b</p>"},
    {"a stray </p>", "<div>a</p>b</div>"},
    {"old doctype", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><p>x"},
    {"duplicate attribute", "<p id=a id=b>x</p>"},
    {"NUL byte", std::string("<p>a\0b</p>", 10)},
    // Controls inside long runs of plain text, which are read eight bytes at a time.
    {"DEL among plain text", "<p>abcdefghijklmno\x7Fpqrstuvwxyz</p>"},
    {"vertical tab among plain text", "<p>abcdefghijklmnop\vqrstuvwxyz</p>"},
    {"invalid UTF-8", "<p>caf\xE9</p>"},
    {"byte order mark", "\xEF\xBB\xBF<p>x</p>"},
    {"numeric reference the parser replaces", "<p>&#128;&#0;</p>"},
    {"comment-like text in a script", "<script><!-- document.write('</script>') --></script>"},
    {"a second body tag", "<body><p>x<body class=late>"},
    {"unterminated script", "<p>x<script>var a"},
    {"textarea", "<textarea>\nx</textarea>"},
    {"nested a", "<a href=1>one<a href=2>two</a>"},
    {"a second form", "<form></form><ol><form>x</form></ol>"},
    {"head content after the head", "<head></head><script>x</script><body>y"},
    // Left to be flattened first, so that no page costs the parser much more than a flat one.
    {"nested deeper than the bound", nestedTo(kMaxMarkupDepth + 1)},
};

// Only the decline is checked: a declined page has no quick tree to compare.
TEST(QuickHtmlTree, LeavesSpecialMarkupToGumbo) {
    for (const Case& c : kDeclined) {
        EXPECT_FALSE(compare(c.page).built) << c.name;
    }
}

// Random pages from a grammar of the markup real pages use, correct and broken: whatever the
// quick tree builds must be gumbo's tree.
std::string randomPage(std::mt19937& random) {
    // Opening tags, some with attributes; only the name before the first space is remembered, for
    // the end tag.
    static const std::vector<std::string> kContainers{"p",
                                                      "div",
                                                      "span",
                                                      "b",
                                                      "i",
                                                      "a href=x",
                                                      "ul",
                                                      "li",
                                                      "table",
                                                      "h2",
                                                      "section",
                                                      "pre",
                                                      "form",
                                                      "dl",
                                                      "dt",
                                                      "dd",
                                                      "em",
                                                      "label",
                                                      "x-y",
                                                      "button",
                                                      "strong",
                                                      "code",
                                                      "nav",
                                                      "td",
                                                      "tr",
                                                      "tbody",
                                                      "th",
                                                      "ol",
                                                      "font color=red",
                                                      "thead",
                                                      "tfoot",
                                                      "div class='a b' id=c",
                                                      "p data-x=\"1&amp;2\"",
                                                      "a href=\"?a=1&b=2&copy=3\"",
                                                      "span title=&quot;q&quot;",
                                                      "main",
                                                      "article",
                                                      "header",
                                                      "footer",
                                                      "h1",
                                                      "blockquote",
                                                      "small",
                                                      "u",
                                                      "s",
                                                      "center"};
    // Pieces that leave nothing open, among them whole small tables and lists, references with and
    // without their semicolon, and a CR LF pair.
    static const std::vector<std::string> kLeaves{"text",
                                                  " ",
                                                  "\n",
                                                  "&amp;",
                                                  "&copy",
                                                  "<br>",
                                                  "<img src=i>",
                                                  "<hr>",
                                                  "<!--c-->",
                                                  "<script>s<t</script>",
                                                  "<style>a{}</style>",
                                                  "<title>t</title>",
                                                  "<meta a=b>",
                                                  "<input name=n>",
                                                  "a < b",
                                                  "&nbsp;",
                                                  "&#233;",
                                                  "&#x263A;",
                                                  "&lt;tag&gt;",
                                                  "\t",
                                                  "<!-- a -- b -->",
                                                  "<wbr>",
                                                  "<br/>",
                                                  "<link rel=x>",
                                                  "<iframe src=f></iframe>",
                                                  "Größe",
                                                  "<table><tr><td>c</td></tr></table>",
                                                  "<ul><li>i<li>j</ul>",
                                                  "\r\n",
                                                  "&notin; &not"};
    // Markup that breaks the nesting or that the quick tree leaves to gumbo, now and then.
    static const std::vector<std::string> kBroken{
        "</p>",    "</div>",   "</span>",  "</b>",    "</li>",   "</table>",
        "</td>",   "</tr>",    "<body>",   "</body>", "</html>", "<head>",
        "</head>", "<option>", "<select>", "</i>",    "</a>"};
    // Returns a reference into the static vectors; the modulo gives each entry near-even odds.
    const auto pick = [&random](const std::vector<std::string>& from) -> const std::string& {
        return from[random() % from.size()];
    };
    // A doctype half the time and, drawn apart from it, a written skeleton up to an open body half
    // the time, so that implied and written skeletons both occur.
    std::string page = random() % 2 == 0 ? "<!DOCTYPE html>" : "";
    if (random() % 2 == 0) {
        page += "<html><head><title>t</title></head><body>";
    }
    std::vector<std::string> open;
    // Takes between 0 and 59 steps. A roll below 35 opens a container, below 65 closes the
    // innermost open one, and below 95 adds a leaf; the rest add broken markup. With nothing open,
    // rolls from 35 to 64 add a leaf instead.
    for (int i = static_cast<int>(random() % 60); i > 0; --i) {
        const unsigned int roll = random() % 100;
        if (roll < 35) {
            const std::string& tag = pick(kContainers);
            page += "<" + tag + ">";
            // find returns npos for a bare name, and substr then keeps the whole string.
            open.push_back(tag.substr(0, tag.find(' ')));
        } else if (roll < 65 && !open.empty()) {
            // Ends that the parser implies are often left out, as pages do.
            const std::string& tag = open.back();
            // Only p, li, td and tr may lose their end tag, one time in three; the element is
            // popped either way, so later end tags follow the written nesting.
            if (random() % 3 != 0 || (tag != "p" && tag != "li" && tag != "td" && tag != "tr")) {
                page += "</" + tag + ">";
            }
            open.pop_back();
        } else if (roll < 95) {
            page += pick(kLeaves);
        } else {
            page += pick(kBroken);
        }
    }
    // Closes what is still open from the innermost out, stopping at each step with odds of one in
    // four, so many pages end with elements left open.
    while (!open.empty() && random() % 4 != 0) {
        page += "</" + open.back() + ">";
        open.pop_back();
    }
    return page;
}

TEST(QuickHtmlTree, AgreesWithGumboOnRandomPages) {
    // A fixed seed makes every run draw the same pages, so a failure repeats.
    std::mt19937 random(20261214);
    int built = 0;
    // Built pages must number more than kPages / 10, that is 2000, for the comparison to cover
    // enough trees.
    constexpr int kPages = 20000;
    for (int i = 0; i < kPages; ++i) {
        const std::string page = randomPage(random);
        const Outcome outcome = compare(page);
        built += outcome.built ? 1 : 0;
        // ASSERT stops at the first page where the trees differ and prints that page whole.
        ASSERT_EQ(outcome.difference, "") << "page: " << page;
    }
    // Broken pages are declined often; a quick tree that declined nearly all would compare
    // nothing here.
    EXPECT_GT(built, kPages / 10);
}

} // namespace
} // namespace korvane::page
