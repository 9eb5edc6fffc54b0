#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane::diff {

// A piece of a line, marked when it is not in the other line.
struct WordSpan {
    std::string text;
    bool changed = false;
    bool operator==(const WordSpan&) const = default;
};

struct WordDiff {
    // False when the two lines share no word: they are different lines rather than one line
    // edited, and nothing within them is worth marking.
    bool related = false;
    std::vector<WordSpan> before; // the removed line, piece by piece
    std::vector<WordSpan> after;  // the added line, piece by piece
};

// The word diff of two versions of a line: each line is cut into words (runs of letters, digits
// and non-ASCII characters), runs of blanks and single other characters, and the shortest edit
// script between the two sequences marks what was removed and what was added. Adjacent pieces of
// one kind are joined, and a blank run between two changes is part of the change. Each side's
// pieces put together give its line again.
WordDiff wordDiff(std::string_view before, std::string_view after);

} // namespace korvane::diff
