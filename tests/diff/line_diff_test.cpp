/*
 * Checks lineDiff and unifiedDiff against fixed pairs of line lists, with the expected text
 * following diff -U3. A local patch routine replays the hunks on the old lines and must rebuild
 * the new ones. Pairs with several shortest scripts skip the text check; instead, their count of
 * added and removed lines is checked. A long text with many repeated lines checks hunk positions
 * and sizes, and a last case checks the context width argument.
 */
#include "diff/line_diff.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane::diff {
namespace {

using Lines = std::vector<std::string>;

// Applies the hunks to before, checking every context and removed line on the way.
std::optional<Lines> patch(const Lines& before, const std::vector<Hunk>& hunks) {
    // out holds the lines rebuilt so far; at indexes the first old line not yet copied or consumed
    // by a hunk.
    Lines out;
    std::size_t at = 0;
    for (const Hunk& hunk : hunks) {
        // Only a zero-count range names the line before it, so only then is oldStart already the
        // 0-based index: "-0,0" starts at 0, "-2,7" at 1.
        const std::size_t start =
            static_cast<std::size_t>(hunk.oldCount == 0 ? hunk.oldStart : hunk.oldStart - 1);
        // Hunks must come in order, must not overlap and must start within the old lines, or the
        // result is rejected.
        if (start < at || start > before.size()) {
            return std::nullopt;
        }
        out.insert(out.end(), before.begin() + static_cast<long>(at),
                   before.begin() + static_cast<long>(start));
        at = start;
        // The new side must start where the rebuilt text stands. In "@@ -2,7 +2,7 @@" one line is
        // copied first, so out.size() is 1 and newStart must be 2. An empty new side names the
        // line before, as "+0,0" does.
        if (hunk.newStart != static_cast<long>(out.size()) + (hunk.newCount == 0 ? 0 : 1)) {
            return std::nullopt;
        }
        for (const DiffLine& line : hunk.lines) {
            if (line.kind == LineKind::Added) {
                out.push_back(line.text);
                continue;
            }
            // Context and removed lines must equal the old line they stand for, so a hunk placed
            // at the wrong line fails here.
            if (at >= before.size() || before[at] != line.text) {
                return std::nullopt;
            }
            if (line.kind == LineKind::Context) {
                out.push_back(line.text);
            }
            ++at;
        }
    }
    // Old lines after the last hunk come over unchanged; with no hunks at all, this copies the
    // whole input.
    out.insert(out.end(), before.begin() + static_cast<long>(at), before.end());
    return out;
}

struct Pair {
    const char* name;
    Lines before;
    Lines after;
    // What diff -U3 prints after its file header; empty where several shortest scripts exist
    // and either is right.
    std::optional<std::string> unified;
};

// With three lines of context, changes share a hunk when at most six unchanged lines lie between
// them. l3 and l10 leave l4 to l9, six lines, so they share one hunk; l3 and l11 leave seven,
// giving two hunks. A count of one is written without its comma, as in "-1 +1".
const std::vector<Pair> kPairs{
    {"equal", {"l1", "l2", "l3", "l4", "l5"}, {"l1", "l2", "l3", "l4", "l5"}, ""},
    {"one line changed in the middle",
     {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10"},
     {"l1", "l2", "l3", "l4", "changed", "l6", "l7", "l8", "l9", "l10"},
     "@@ -2,7 +2,7 @@\n l2\n l3\n l4\n-l5\n+changed\n l6\n l7\n l8\n"},
    {"changes far apart make two hunks",
     {"l1",  "l2",  "l3",  "l4",  "l5",  "l6",  "l7",  "l8",  "l9",  "l10",
      "l11", "l12", "l13", "l14", "l15", "l16", "l17", "l18", "l19", "l20"},
     {"l1",  "l2",  "x",   "l4",  "l5",  "l6", "l7",  "l8",  "l9",  "l10",
      "l11", "l12", "l13", "l14", "l15", "y",  "l17", "l18", "l19", "l20"},
     "@@ -1,6 +1,6 @@\n l1\n l2\n-l3\n+x\n l4\n l5\n l6\n@@ -13,7 +13,7 @@\n l13\n l14\n "
     "l15\n-l16\n+y\n l17\n l18\n l19\n"},
    {"changes six lines apart share a hunk",
     {"l1",  "l2",  "l3",  "l4",  "l5",  "l6",  "l7",  "l8",  "l9",  "l10",
      "l11", "l12", "l13", "l14", "l15", "l16", "l17", "l18", "l19", "l20"},
     {"l1",  "l2",  "x",   "l4",  "l5",  "l6",  "l7",  "l8",  "l9",  "y",
      "l11", "l12", "l13", "l14", "l15", "l16", "l17", "l18", "l19", "l20"},
     "@@ -1,13 +1,13 @@\n l1\n l2\n-l3\n+x\n l4\n l5\n l6\n l7\n l8\n l9\n-l10\n+y\n l11\n "
     "l12\n l13\n"},
    {"changes seven lines apart make two hunks",
     {"l1",  "l2",  "l3",  "l4",  "l5",  "l6",  "l7",  "l8",  "l9",  "l10",
      "l11", "l12", "l13", "l14", "l15", "l16", "l17", "l18", "l19", "l20"},
     {"l1", "l2",  "x",   "l4",  "l5",  "l6",  "l7",  "l8",  "l9",  "l10",
      "y",  "l12", "l13", "l14", "l15", "l16", "l17", "l18", "l19", "l20"},
     "@@ -1,6 +1,6 @@\n l1\n l2\n-l3\n+x\n l4\n l5\n l6\n@@ -8,7 +8,7 @@\n l8\n l9\n "
     "l10\n-l11\n+y\n l12\n l13\n l14\n"},
    {"insertion at the start",
     {"l1", "l2", "l3", "l4", "l5", "l6"},
     {"new a", "new b", "l1", "l2", "l3", "l4", "l5", "l6"},
     "@@ -1,3 +1,5 @@\n+new a\n+new b\n l1\n l2\n l3\n"},
    {"deletion at the end",
     {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8"},
     {"l1", "l2", "l3", "l4", "l5", "l6"},
     "@@ -4,5 +4,3 @@\n l4\n l5\n l6\n-l7\n-l8\n"},
    {"from nothing", {}, {"a", "b", "c"}, "@@ -0,0 +1,3 @@\n+a\n+b\n+c\n"},
    {"to nothing", {"a", "b"}, {}, "@@ -1,2 +0,0 @@\n-a\n-b\n"},
    {"one line to one line", {"a"}, {"b"}, "@@ -1 +1 @@\n-a\n+b\n"},
    {"block replaced by a longer one",
     {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"},
     {"l1", "l2", "l3", "n1", "n2", "n3", "l6", "l7", "l8", "l9"},
     "@@ -1,8 +1,9 @@\n l1\n l2\n l3\n-l4\n-l5\n+n1\n+n2\n+n3\n l6\n l7\n l8\n"},
    {"moved line", {"a", "b", "c", "d", "e"}, {"b", "c", "d", "e", "a"}, std::nullopt},
    {"repeated lines", {"x", "x", "x", "y", "x"}, {"x", "y", "x", "x", "x"}, std::nullopt},
};

TEST(LineDiff, KnownPairsGiveWhatDiffUPrintsAndPatchBack) {
    for (const Pair& pair : kPairs) {
        SCOPED_TRACE(pair.name);
        const std::vector<Hunk> hunks = lineDiff(pair.before, pair.after);
        // The text is compared only where it is fixed, but every pair must patch back to its after
        // lines.
        if (pair.unified) {
            EXPECT_EQ(unifiedDiff(hunks), *pair.unified);
        }
        EXPECT_EQ(patch(pair.before, hunks), pair.after);
    }
}

TEST(LineDiff, AShortestScriptIsFoundWhereSeveralExist) {
    for (const Pair& pair : kPairs) {
        if (pair.unified) {
            continue;
        }
        SCOPED_TRACE(pair.name);
        int changed = 0;
        for (const Hunk& hunk : lineDiff(pair.before, pair.after)) {
            for (const DiffLine& line : hunk.lines) {
                changed += line.kind != LineKind::Context ? 1 : 0;
            }
        }
        // Each pair without fixed text needs one line taken out and one put in, so a shortest
        // script has exactly two added or removed lines.
        EXPECT_EQ(changed, 2);
    }
}

TEST(LineDiff, ALongTextWithAFewChangesGivesOnlyThoseRegions) {
    Lines before;
    for (int i = 0; i < 30000; ++i) {
        // Many equal lines, so a diff that aligns by value alone would go astray.
        before.push_back(i % 10 == 0 ? "same" : "line " + std::to_string(i));
    }
    Lines after = before;
    after[100] = "edited";
    after.erase(after.begin() + 15000);
    after.insert(after.begin() + 29000, "inserted");
    const std::vector<Hunk> hunks = lineDiff(before, after);
    ASSERT_EQ(hunks.size(), 3u);
    EXPECT_EQ(hunks[0].oldStart, 98);
    EXPECT_EQ(hunks[0].oldCount, 7);
    EXPECT_EQ(hunks[1].oldCount, 7);
    EXPECT_EQ(hunks[1].newCount, 6);
    EXPECT_EQ(hunks[2].newCount, 7);
    EXPECT_EQ(patch(before, hunks), after);
}

TEST(LineDiff, ContextCanBeNarrowed) {
    const Lines before{"a", "b", "c", "d", "e"};
    const Lines after{"a", "b", "X", "d", "e"};
    // A context of 0 leaves the changed line alone; a context of 1 adds a line on each side,
    // giving ranges of three.
    EXPECT_EQ(unifiedDiff(lineDiff(before, after, 0)), "@@ -3 +3 @@\n-c\n+X\n");
    EXPECT_EQ(unifiedDiff(lineDiff(before, after, 1)), "@@ -2,3 +2,3 @@\n b\n-c\n+X\n d\n");
}

} // namespace
} // namespace korvane::diff
