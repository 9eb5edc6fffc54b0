/*
 * Computes a unified line diff. Each distinct line gets an integer, lines equal at both ends are
 * trimmed, and dtl finds the shortest edit script for the middle only. The script is rebuilt with
 * 0-based line indices, and removals are moved ahead of additions within each run of changes.
 * lineDiff groups the script into hunks with the chosen context and numbers their sides.
 * unifiedDiff writes the hunks as "@@" headers followed by marked lines.
 */
#include "line_diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace korvane::diff {

namespace {

struct Edit {
    LineKind kind;
    long oldIndex; // 0-based line in before (for Context and Removed)
    long newIndex; // 0-based line in after (for Context and Added)
};

// The edit script over line numbers: lines are compared once, through a number per distinct
// line, so the diff compares integers instead of strings.
std::vector<Edit> editScript(const std::vector<std::string>& before,
                             const std::vector<std::string>& after) {
    // Keys view the strings in before and after, which outlive the map. emplace keeps the first id
    // of a repeated line, and a new line gets the map's size before insertion: "x", "y", "x" give
    // 0, 1, 0.
    std::unordered_map<std::string_view, int> ids;
    ids.reserve(before.size() + after.size());
    const auto number = [&ids](const std::vector<std::string>& lines) {
        std::vector<int> out;
        out.reserve(lines.size());
        for (const std::string& line : lines) {
            out.push_back(ids.emplace(line, static_cast<int>(ids.size())).first->second);
        }
        return out;
    };
    const std::vector<int> a = number(before);
    const std::vector<int> b = number(after);

    // Lines equal at both ends need no search; only the middle goes through dtl.
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        ++head;
    }
    std::size_t tail = 0;
    // Bounded by what head left, so head and tail never count a line twice. Before {x,y} and after
    // {x,y,y} give head 2 and tail 0, which leaves one added y in the middle.
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }

    std::vector<Edit> edits;
    edits.reserve(std::max(a.size(), b.size()) + 16);
    for (std::size_t i = 0; i < head; ++i) {
        edits.push_back({LineKind::Context, static_cast<long>(i), static_cast<long>(i)});
    }
    long oldAt = static_cast<long>(head);
    long newAt = static_cast<long>(head);
    const std::vector<int> midA(a.begin() + static_cast<long>(head),
                                a.end() - static_cast<long>(tail));
    const std::vector<int> midB(b.begin() + static_cast<long>(head),
                                b.end() - static_cast<long>(tail));
    // Both middles empty means equal texts, and dtl is not called.
    if (!midA.empty() || !midB.empty()) {
        dtl::Diff<int, std::vector<int>> diff(midA, midB);
        diff.enableHuge();
        diff.compose();
        for (const auto& [value, info] : diff.getSes().getSequence()) {
            (void)value;
            switch (info.type) {
            case dtl::SES_COMMON:
                edits.push_back({LineKind::Context, oldAt++, newAt++});
                break;
            case dtl::SES_DELETE:
                edits.push_back({LineKind::Removed, oldAt++, -1});
                break;
            case dtl::SES_ADD:
                edits.push_back({LineKind::Added, -1, newAt++});
                break;
            }
        }
    }
    for (std::size_t i = 0; i < tail; ++i) {
        edits.push_back({LineKind::Context, oldAt++, newAt++});
    }

    // Within each run of changes, removals first, as diff -u shows them.
    for (std::size_t i = 0; i < edits.size();) {
        if (edits[i].kind == LineKind::Context) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < edits.size() && edits[end].kind != LineKind::Context) {
            ++end;
        }
        // stable_partition keeps the order among the removed lines and among the added lines.
        std::stable_partition(edits.begin() + static_cast<long>(i),
                              edits.begin() + static_cast<long>(end),
                              [](const Edit& e) { return e.kind == LineKind::Removed; });
        i = end;
    }
    return edits;
}

} // namespace

std::vector<Hunk> lineDiff(const std::vector<std::string>& before,
                           const std::vector<std::string>& after, int context) {
    const std::vector<Edit> edits = editScript(before, after);
    // A negative context counts as 0.
    const long ctx = std::max(context, 0);
    const long n = static_cast<long>(edits.size());

    std::vector<Hunk> hunks;
    long i = 0;
    while (i < n) {
        while (i < n && edits[static_cast<std::size_t>(i)].kind == LineKind::Context) {
            ++i;
        }
        if (i == n) {
            break;
        }
        // The hunk runs from ctx lines before this change to ctx lines after the last change
        // that lies within 2 * ctx unchanged lines of the one before it.
        const long first = std::max(0L, i - ctx);
        long lastChange = i;
        long j = i;
        while (j < n) {
            if (edits[static_cast<std::size_t>(j)].kind != LineKind::Context) {
                lastChange = j;
                ++j;
                continue;
            }
            long k = j;
            while (k < n && edits[static_cast<std::size_t>(k)].kind == LineKind::Context) {
                ++k;
            }
            // Runs of context at the end of the script always end the hunk. With ctx 3, a gap of 6
            // unchanged lines between changes is fully covered by 3 lines after one change and 3
            // before the next, so the changes share a hunk; a gap of 7 splits them.
            if (k == n || k - j > 2 * ctx) {
                break;
            }
            j = k;
        }
        const long end = std::min(n, lastChange + 1 + ctx);

        Hunk hunk;
        long oldFirst = -1;
        long newFirst = -1;
        for (long e = first; e < end; ++e) {
            const Edit& edit = edits[static_cast<std::size_t>(e)];
            // Context lines are equal on both sides, so they are read from before like removals.
            const std::string& text = edit.kind == LineKind::Added
                                          ? after[static_cast<std::size_t>(edit.newIndex)]
                                          : before[static_cast<std::size_t>(edit.oldIndex)];
            hunk.lines.push_back({edit.kind, text});
            if (edit.kind != LineKind::Added) {
                ++hunk.oldCount;
                if (oldFirst < 0) {
                    oldFirst = edit.oldIndex;
                }
            }
            if (edit.kind != LineKind::Removed) {
                ++hunk.newCount;
                if (newFirst < 0) {
                    newFirst = edit.newIndex;
                }
            }
        }
        // An empty side is numbered by the line before the place of the change.
        const auto startOf = [&](long firstIndex, bool old) {
            if (firstIndex >= 0) {
                return firstIndex + 1;
            }
            long before = 0;
            for (long e = first; e >= 0; --e) {
                const Edit& edit = edits[static_cast<std::size_t>(e)];
                const long index = old ? edit.oldIndex : edit.newIndex;
                if (index >= 0) {
                    before = index + (e < first ? 1 : 0);
                    break;
                }
            }
            return before;
        };
        hunk.oldStart = startOf(oldFirst, true);
        hunk.newStart = startOf(newFirst, false);
        hunks.push_back(std::move(hunk));
        // The next search starts after the trailing context just used, so hunks never overlap.
        i = end;
    }
    return hunks;
}

std::string unifiedDiff(const std::vector<Hunk>& hunks) {
    std::string out;
    const auto range = [&out](long start, long count) {
        out += std::to_string(start);
        // A count of 1 is left out: a one-line change gives "@@ -3 +3 @@", while an empty side
        // prints ",0".
        if (count != 1) {
            out += ',';
            out += std::to_string(count);
        }
    };
    for (const Hunk& hunk : hunks) {
        out += "@@ -";
        range(hunk.oldStart, hunk.oldCount);
        out += " +";
        range(hunk.newStart, hunk.newCount);
        out += " @@\n";
        for (const DiffLine& line : hunk.lines) {
            out += line.kind == LineKind::Removed ? '-' : line.kind == LineKind::Added ? '+' : ' ';
            out += line.text;
            out += '\n';
        }
    }
    return out;
}

} // namespace korvane::diff
