/*
 * Checks, over a table of pages, which charset is read from the HTTP header, a byte order mark or
 * a <meta> element, and that the visible text comes out in UTF-8 in every case. Each case names
 * the label declaredCharset must return and the lines visibleText must return. The cases expect
 * Latin-1 labels as windows-1252, a mark to beat the header, and the header to beat a <meta>. An
 * unknown or absent charset gives an empty label, yet the text is still decoded. Separate tests
 * read the charset parameter of a Content-Type alone, and check that a page rewritten in another
 * charset keeps its text.
 */
#include "page/page_charset.h"
#include "page/visible_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::page {
namespace {

using Lines = std::vector<std::string>;

// One page with its header: charset is compared with declaredCharset and text with visibleText, so
// an empty charset means no usable charset was read.
struct Case {
    const char* name;
    std::string contentType; // the server's header
    std::string page;        // the bytes as they arrive
    std::string charset;     // what the page declares, as read
    Lines text;              // its visible text, in UTF-8
};

const std::string kCafe = "caf\xC3\xA9";                             // café
const std::string kNihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"; // 日本語
// Shift_JIS bytes that the cases expect to decode to kNihongo.
const std::string kNihongoSjis = "\x93\xFA\x96\x7B\x8C\xEA";

// Wraps text in a paragraph of a minimal document whose head holds head, so the cases differ only
// in what they declare.
std::string body(const std::string& head, const std::string& text) {
    return "<!DOCTYPE html><html><head>" + head + "</head><body><p>" + text + "</p></body></html>";
}

// The UTF-16 pages are built with an explicit length, since their bytes hold NULs that the plain
// const char* constructor would stop at. In the UTF-16BE case the last four bytes are a surrogate
// pair, which must come out as one four-byte UTF-8 sequence after café.
const std::vector<Case> kCases{
    // The HTTP header.
    {"Latin-1 by the header",
     "text/html; charset=ISO-8859-1",
     body("", "caf\xE9"),
     "windows-1252",
     {kCafe}},
    {"Windows-1252 by the header, quoted",
     "text/html;charset=\"windows-1252\"",
     body("", "\x93quoted\x94 \x80 5"),
     "windows-1252",
     {"\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC 5"}},
    {"UTF-8 by the header", "text/html; charset=utf-8", body("", kCafe), "utf-8", {kCafe}},
    {"Shift_JIS by the header",
     "text/html; Charset=Shift_JIS",
     body("", kNihongoSjis),
     "shift_jis",
     {kNihongo}},
    {"the header wins over a <meta>",
     "text/html; charset=iso-8859-1",
     body("<meta charset=utf-8>", "caf\xE9"),
     "windows-1252",
     {kCafe}},
    {"a text page by the header",
     "text/plain; charset=latin1",
     "caf\xE9\n",
     "windows-1252",
     {kCafe}},
    // A <meta> in the page.
    {"Latin-1 by <meta charset>",
     "text/html",
     body("<meta charset=\"iso-8859-1\">", "caf\xE9"),
     "windows-1252",
     {kCafe}},
    {"Windows-1252 by <meta http-equiv>",
     "",
     body("<title>x</title><meta http-equiv=\"Content-Type\" content=\"text/html; "
          "charset=windows-1252\">",
          "\x85"),
     "windows-1252",
     {"\xE2\x80\xA6"}},
    {"UTF-8 by <meta charset>", "", body("<meta charset='UTF-8'>", kCafe), "utf-8", {kCafe}},
    {"Shift_JIS by <meta http-equiv>",
     "",
     body("<meta http-equiv=content-type content='text/html;charset=shift_jis'>", kNihongoSjis),
     "shift_jis",
     {kNihongo}},
    {"a <meta> inside a comment does not count",
     "",
     body("<!-- <meta charset=shift_jis> -->", kCafe),
     "",
     {kCafe}},
    {"a <meta> that says UTF-16 is read as UTF-8",
     "",
     body("<meta charset=utf-16>", kCafe),
     "utf-8",
     {kCafe}},
    // A byte order mark.
    {"UTF-8 by its mark, over a header that says otherwise",
     "text/html; charset=iso-8859-1",
     "\xEF\xBB\xBF" + body("", kCafe),
     "utf-8",
     {kCafe}},
    {"UTF-16LE by its mark",
     "",
     std::string("\xFF\xFE<\0p\0>\0c\0a\0f\0\xE9\0", 16),
     "utf-16le",
     {kCafe}},
    {"UTF-16BE by its mark, a text page",
     "",
     std::string("\xFE\xFF\0c\0a\0f\0\xE9\xD8\x3D\xDE\x00", 14),
     "utf-16be",
     {kCafe + "\xF0\x9F\x98\x80"}},
    // Nothing declared.
    {"nothing declared, valid UTF-8", "text/html", body("", kCafe), "", {kCafe}},
    {"nothing declared, Latin-1 bytes", "", body("", "caf\xE9"), "", {kCafe}},
    {"nothing declared, Windows-1252 bytes",
     "",
     body("", "\x93hi\x94"),
     "",
     {"\xE2\x80\x9Chi\xE2\x80\x9D"}},
    {"an unknown charset is as good as none",
     "text/html; charset=x-no-such",
     body("", kCafe),
     "",
     {kCafe}},
    // Bytes the declared charset does not allow.
    {"broken UTF-8 under a UTF-8 header",
     "text/html; charset=utf-8",
     body("", "caf\xE9"),
     "utf-8",
     {"caf\xEF\xBF\xBD"}},
};

// SCOPED_TRACE adds the case name to every failure inside the loop, so a failure shows which case
// it came from.
TEST(PageCharset, DecodesThePageByTheCharsetItDeclares) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(declaredCharset(c.page, c.contentType), c.charset);
        EXPECT_EQ(visibleText(c.page, c.contentType), c.text);
    }
}

TEST(PageCharset, ReadsTheCharsetParameterOfAContentType) {
    EXPECT_EQ(charsetParameter("text/html; charset=ISO-8859-1"), "ISO-8859-1");
    // The name matches in any case, blanks around '=' are skipped, the quotes are removed and the
    // value ends at ';'.
    EXPECT_EQ(charsetParameter("text/html;CHARSET = \"utf-8\" ; q=1"), "utf-8");
    EXPECT_EQ(charsetParameter("text/html"), "");
    // A parameter with no '=' counts as absent.
    EXPECT_EQ(charsetParameter("text/html; charset"), "");
}

TEST(PageCharset, AChangeOfCharsetAloneLeavesTheTextAlone) {
    // The same words, once as Latin-1 and once as UTF-8: the bytes differ, the text does not.
    const std::string latin = body("<meta charset=iso-8859-1>", "cr\xE8me br\xFBl\xE9\x65");
    // In both strings the final e is written as its own escape after the one before it: a hex
    // escape takes every hex digit that follows, so a plain e there would join that escape.
    const std::string utf8 = body("<meta charset=utf-8>", "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65");
    // Guards the test: equal byte strings would make the text check prove nothing.
    EXPECT_NE(latin, utf8);
    // visibleTexts reads both pages and returns their lines as a pair, and the two halves must
    // match.
    EXPECT_EQ(visibleTexts(latin, utf8).first, visibleTexts(latin, utf8).second);
}

} // namespace
} // namespace korvane::page
