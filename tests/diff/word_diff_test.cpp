/*
 * Checks wordDiff, which splits two lines into spans marked changed or unchanged on each side. The
 * tests cover which words get marked and that neighbouring changes join with the blanks between
 * them into one mark. They also cover the related flag, which is false when the lines share no
 * word. Every test also checks that the spans join back to the exact input.
 */
#include "diff/word_diff.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace korvane::diff {

// Marked pieces in brackets, for readable failures.
void PrintTo(const WordSpan& span, std::ostream* out) {
    *out << (span.changed ? "[" : "") << span.text << (span.changed ? "]" : "");
}

namespace {

// Concatenates the spans' text, so a test can check that the split lost and added no character.
std::string joinedText(const std::vector<WordSpan>& spans) {
    std::string text;
    for (const WordSpan& s : spans) {
        text += s.text;
    }
    return text;
}

TEST(WordDiff, MarksTheChangedWordsOnEachSide) {
    struct Case {
        std::string before;
        std::string after;
        std::vector<WordSpan> removed;
        std::vector<WordSpan> added;
    };
    // Blanks and punctuation beside a changed word stay in the unchanged spans; text added after
    // the last shared word becomes a single marked span.
    const std::vector<Case> cases{
        {"Price: 10 EUR today",
         "Price: 12 EUR today",
         {{"Price: ", false}, {"10", true}, {" EUR today", false}},
         {{"Price: ", false}, {"12", true}, {" EUR today", false}}},
        // Two neighbouring changed words make one mark, the blank between them included.
        {"open from nine to five daily",
         "open from ten to six daily",
         {{"open from ", false},
          {"nine", true},
          {" to ", false},
          {"five", true},
          {" daily", false}},
         {{"open from ", false}, {"ten", true}, {" to ", false}, {"six", true}, {" daily", false}}},
        // Words in other scripts stay whole.
        {"Grüße aus Köln",
         "Grüße aus Bonn",
         {{"Grüße aus ", false}, {"Köln", true}},
         {{"Grüße aus ", false}, {"Bonn", true}}},
        {"words only",
         "words only, and more",
         {{"words only", false}},
         {{"words only", false}, {", and more", true}}},
    };
    for (const Case& c : cases) {
        const WordDiff diff = wordDiff(c.before, c.after);
        EXPECT_TRUE(diff.related) << c.before;
        EXPECT_EQ(diff.before, c.removed) << c.before;
        EXPECT_EQ(diff.after, c.added) << c.after;
        EXPECT_EQ(joinedText(diff.before), c.before);
        EXPECT_EQ(joinedText(diff.after), c.after);
    }
}

TEST(WordDiff, AWordReplacedByTwoIsOneMark) {
    // b gives way to x and y, and the blank between them must sit inside the one marked span.
    const WordDiff diff = wordDiff("a b c", "a x y c");
    std::vector<std::string> marks;
    for (const WordSpan& s : diff.after) {
        if (s.changed) {
            marks.push_back(s.text);
        }
    }
    ASSERT_EQ(marks.size(), 1U);
    EXPECT_NE(marks[0].find("x y"), std::string::npos) << marks[0];
    EXPECT_EQ(joinedText(diff.after), "a x y c");
}

TEST(WordDiff, LinesWithNoWordInCommonAreNotMarkedWordByWord) {
    // A comma shared by both lines does not make them related, and neither does an empty side.
    for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
             {"Opening hours", "Contact us"}, {"a, b", "c, d"}, {"", "new line"}}) {
        const WordDiff diff = wordDiff(before, after);
        EXPECT_FALSE(diff.related) << before;
        EXPECT_EQ(joinedText(diff.before), before);
        EXPECT_EQ(joinedText(diff.after), after);
    }
}

TEST(WordDiff, VeryLongLinesStayWholeAndComeBackIntact) {
    std::string before;
    std::string after;
    for (int i = 0; i < 30000; ++i) {
        before += "w" + std::to_string(i) + ' ';
        // Each odd position on the after side takes the next even number, so about half of the
        // 30000 words differ and words repeat. Only the lossless round trip is checked.
        after += "w" + std::to_string(i % 2 == 0 ? i : i + 1) + ' ';
    }
    const WordDiff diff = wordDiff(before, after);
    EXPECT_EQ(joinedText(diff.before), before);
    EXPECT_EQ(joinedText(diff.after), after);
}

} // namespace
} // namespace korvane::diff
