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

// A page of paragraphs of exactly size bytes, its last byte given.
std::string pageOf(std::size_t size, char last) {
    std::string page = "<html><body>";
    while (page.size() + 8 < size) {
        page += "<p>a</p>";
    }
    page.resize(size - 1, ' ');
    return page + last;
}

struct Reader {
    const char* name;
    std::function<Lines(const std::string&)> read;
};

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

TEST(ReadBound, APageBeyondItIsItsDigestLineForEveryReader) {
    const std::string over = pageOf(kMaxReadBytes + 1, 'x');
    std::string overChanged = over;
    overChanged[kMaxReadBytes / 2] = 'b'; // one paragraph's "a" in the middle
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        const Lines text = reader.read(over);
        ASSERT_EQ(text, digestOnlyText(over));
        ASSERT_EQ(text.size(), 1u);
        EXPECT_NE(text[0].find(std::to_string(kMaxReadBytes + 1) + " bytes"), std::string::npos)
            << text[0];
        EXPECT_EQ(reader.read(std::string(over)), text) << "the same bytes, the same text";
        EXPECT_NE(reader.read(overChanged), text) << "one byte changed, another text";
    }
}

TEST(ReadBound, APageAtItIsStillRead) {
    const std::string at = pageOf(kMaxReadBytes, '>');
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        const Lines text = reader.read(at);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.front(), "a");
    }
}

TEST(ReadBound, CharactersBeyondWhatABoundedPageDecodesToGiveNoTree) {
    // A page within the bound decodes to three times its bytes at most.
    EXPECT_EQ(HtmlTree(std::string(3 * kMaxReadBytes + 1, 'a')).document(), nullptr);
    EXPECT_NE(HtmlTree("<p>a").document(), nullptr);
}

} // namespace
} // namespace korvane::page
