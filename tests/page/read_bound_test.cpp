/*
 * Checks the two read bounds, on bytes and on tags, for both text readers. A page just beyond a
 * bound must come out as the single line digestOnlyText gives, naming the reason and the page's
 * size, and it must change when any byte does. A page exactly at the bounds must still be read as
 * text. Empty input and the character limit of HtmlTree are checked as well.
 */
#include "page/read_bound.h"
#include "page/streamed_text.h"
#include "page/visible_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvane::page {
namespace {

using Lines = std::vector<std::string>;

// A page of exactly size bytes: paragraphs of text of about 100 bytes each, then tags of four
// bytes ("<br>") until it holds tags '<' in all, then blanks; its last byte given.
std::string pageOf(std::size_t size, std::size_t tags, char last) {
    std::string page = "<html><body>";
    // held counts the '<' written so far, including the two in <html><body>.
    std::size_t held = 2;
    const std::string paragraph = "<p>" + std::string(89, 'a') + "</p>";
    // Paragraphs of 96 bytes with two '<' each go in while room for 4 bytes per tag remains, and
    // <br> tags make up the rest. E.g. pageOf(300, 5, '>'): one paragraph brings held to 4, and
    // one <br> brings it to 5. Blanks then fill the page to 299 bytes and '>' ends it. With '<' as
    // the last byte it holds 6.
    while (held + 2 + (tags - held) % 2 <= tags &&
           page.size() + paragraph.size() + 4 * tags < size) {
        page += paragraph;
        held += 2;
    }
    while (held < tags && page.size() + 4 < size) {
        page += "<br>";
        ++held;
    }
    page.resize(size - 1, ' ');
    return page + last;
}

struct Reader {
    const char* name;
    std::function<Lines(const std::string&)> read;
};

// Each bound test runs against both readers, with a text/html content type.
const std::vector<Reader> kReaders{
    {"visibleText",
     [](const std::string& page) {
         return visibleText(page, "text/html");
     }},
    {"streamedVisibleText",
     [](const std::string& page) {
         return streamedVisibleText(page, "text/html");
     }},
};

struct Bound {
    const char* name;
    std::string within; // a page at the bound
    std::string beyond; // the same but one byte or one tag more
    const char* says;
};

// Each pair differs by exactly one: beyond is one byte longer, or, at the same 4 MiB size, ends in
// '<' instead of '>' and so holds one '<' more.
std::vector<Bound> bounds() {
    return {
        {"bytes", pageOf(kMaxReadBytes, 1000, '>'), pageOf(kMaxReadBytes + 1, 1000, '>'),
         "larger than 16 MiB, so compared by its digest only"},
        {"tags", pageOf(4 << 20, kMaxReadTags, '>'), pageOf(4 << 20, kMaxReadTags, '<'),
         "more than 500000 tags, so compared by its digest only"},
    };
}

TEST(ReadBound, APageBeyondABoundIsItsDigestLineForEveryReader) {
    for (const Bound& bound : bounds()) {
        SCOPED_TRACE(bound.name);
        EXPECT_EQ(digestOnlyReason(bound.beyond), bound.says);
        std::string changed = bound.beyond;
        // Swaps the middle byte between 'a' and 'b' and keeps the size, so only the digest can
        // tell the pages apart.
        changed[changed.size() / 2] = changed[changed.size() / 2] == 'a' ? 'b' : 'a';
        for (const Reader& reader : kReaders) {
            SCOPED_TRACE(reader.name);
            const Lines text = reader.read(bound.beyond);
            ASSERT_EQ(text, digestOnlyText(bound.beyond));
            ASSERT_EQ(text.size(), 1u);
            EXPECT_NE(text[0].find(bound.says), std::string::npos) << text[0];
            EXPECT_NE(text[0].find(std::to_string(bound.beyond.size()) + " bytes"),
                      std::string::npos)
                << text[0];
            // A fresh copy of the same bytes must give the same line.
            EXPECT_EQ(reader.read(std::string(bound.beyond)), text)
                << "the same bytes, the same text";
            EXPECT_NE(reader.read(changed), text) << "one byte changed, another text";
        }
    }
}

TEST(ReadBound, APageAtTheBoundsIsStillRead) {
    for (const Bound& bound : bounds()) {
        SCOPED_TRACE(bound.name);
        EXPECT_FALSE(beyondReadBound(bound.within));
        EXPECT_EQ(digestOnlyReason(bound.within), "");
        for (const Reader& reader : kReaders) {
            SCOPED_TRACE(reader.name);
            const Lines text = reader.read(bound.within);
            ASSERT_FALSE(text.empty());
            // The first line is the first paragraph's text, which shows the page was parsed and
            // not reduced to a digest.
            EXPECT_EQ(text.front(), std::string(89, 'a'));
        }
    }
}

TEST(ReadBound, AnEmptyPageIsRead) {
    // A default view holds no data pointer at all.
    EXPECT_FALSE(beyondReadBound(std::string_view()));
    EXPECT_EQ(digestOnlyReason(std::string_view()), "");
    EXPECT_TRUE(visibleText(std::string_view()).empty());
}

TEST(ReadBound, CharactersBeyondWhatABoundedPageDecodesToGiveNoTree) {
    // A page within the bound decodes to three times its bytes at most.
    EXPECT_EQ(HtmlTree(std::string(3 * kMaxReadBytes + 1, 'a')).document(), nullptr);
    // A small input still gets a document, so the null above comes from the size alone.
    EXPECT_NE(HtmlTree("<p>a").document(), nullptr);
}

} // namespace
} // namespace korvane::page
