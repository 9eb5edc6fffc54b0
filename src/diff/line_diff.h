#pragma once

#include <string>
#include <vector>

namespace korvane::diff {

enum class LineKind { Context, Removed, Added };

struct DiffLine {
    LineKind kind = LineKind::Context;
    std::string text;
    bool operator==(const DiffLine&) const = default;
};

// One changed region with its context, numbered as in a unified diff (lines from 1; a side
// with no lines starts at the line before the change).
struct Hunk {
    long oldStart = 0;
    long oldCount = 0;
    long newStart = 0;
    long newCount = 0;
    std::vector<DiffLine> lines;
};

// The line diff of two texts (the shortest edit script, found by dtl's O(NP) algorithm), grouped
// into hunks with `context` unchanged lines around each change; within a change the removed lines
// come before the added ones. Equal texts give no hunk.
std::vector<Hunk> lineDiff(const std::vector<std::string>& before,
                           const std::vector<std::string>& after, int context = 3);

// "@@ -a,b +c,d @@" and each line with "-", "+" or a blank in front, one a line, as diff -u
// writes them (a count of 1 is left out).
std::string unifiedDiff(const std::vector<Hunk>& hunks);

} // namespace korvane::diff
