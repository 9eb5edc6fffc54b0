// Two texts, line by line: the hunks of their diff are the two texts where they stand, and the
// word diff of two lines gives each line back from its pieces.

#include "diff/line_diff.h"
#include "diff/word_diff.h"
#include "fuzz_support.h"

#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [first, second] = fuzz::splitAtNul(fuzz::textOf(data, size));
    const std::vector<std::string> before = fuzz::linesOf(first);
    const std::vector<std::string> after = fuzz::linesOf(second);

    const std::vector<diff::Hunk> hunks = diff::lineDiff(before, after, 2);
    // Equal line lists give no hunk, and unequal ones give at least one.
    fuzz::check(hunks.empty() == (before == after), "only equal texts give no hunk");
    // Each holds the one-based number of the last line the previous hunk reached on its side, or 0
    // before the first hunk.
    long lastOld = 0;
    long lastNew = 0;
    for (const diff::Hunk& hunk : hunks) {
        // A side with no lines starts at the line before the change.
        const long oldFirst = hunk.oldCount == 0 ? hunk.oldStart + 1 : hunk.oldStart;
        const long newFirst = hunk.newCount == 0 ? hunk.newStart + 1 : hunk.newStart;
        fuzz::check(oldFirst > lastOld && newFirst > lastNew, "hunks come in order");
        // The unchanged stretch between hunks must be as long on both sides: with lastOld 5,
        // lastNew 7, oldFirst 9 and newFirst 11, both gaps are 4.
        fuzz::check(oldFirst - lastOld == newFirst - lastNew,
                    "the lines between hunks are as many on both sides");
        // From here on these are zero-based indices into before and after.
        long oldAt = oldFirst - 1;
        long newAt = newFirst - 1;
        for (const diff::DiffLine& line : hunk.lines) {
            // Every line that is not Added stands in the old text, and every line that is not
            // Removed stands in the new one.
            if (line.kind != diff::LineKind::Added) {
                // The bound is tested first, so the index never runs past the vector.
                fuzz::check(oldAt < static_cast<long>(before.size()) &&
                                before[static_cast<std::size_t>(oldAt)] == line.text,
                            "a hunk's old lines are the old text's lines where it says");
                ++oldAt;
            }
            if (line.kind != diff::LineKind::Removed) {
                fuzz::check(newAt < static_cast<long>(after.size()) &&
                                after[static_cast<std::size_t>(newAt)] == line.text,
                            "a hunk's new lines are the new text's lines where it says");
                ++newAt;
            }
        }
        // The lines walked on each side must be exactly the hunk's stated counts.
        fuzz::check(oldAt - (oldFirst - 1) == hunk.oldCount &&
                        newAt - (newFirst - 1) == hunk.newCount,
                    "a hunk's counts are its lines");
        // After the walk, oldAt and newAt are the one-based numbers of the hunk's last line on
        // each side.
        lastOld = oldAt;
        lastNew = newAt;
    }
    // Whatever follows the last hunk is unchanged, so as many lines must remain on both sides.
    fuzz::check(static_cast<long>(before.size()) - lastOld ==
                    static_cast<long>(after.size()) - lastNew,
                "the lines after the last hunk are as many on both sides");
    (void)diff::unifiedDiff(hunks);

    // The word diff gets at most the first 2000 bytes of each whole text, not single lines.
    const std::string_view one = first.substr(0, 2000);
    const std::string_view two = second.substr(0, 2000);
    const diff::WordDiff words = diff::wordDiff(one, two);
    std::string joinedBefore;
    std::string joinedAfter;
    // Joined in order, the spans must give back each input exactly, so no span may drop or repeat
    // text.
    for (const diff::WordSpan& span : words.before) {
        joinedBefore += span.text;
    }
    for (const diff::WordSpan& span : words.after) {
        joinedAfter += span.text;
    }
    fuzz::check(joinedBefore == one && joinedAfter == two,
                "a word diff's pieces give each line back");
    return 0;
}
