#include "word_diff.h"

#include <dtl/dtl.hpp>

#include <unordered_map>

namespace korvane::diff {

namespace {

// Past this many pieces on a side the lines are not compared word by word: the search grows
// with the product of the lengths when they differ much, and a paragraph this long that changed
// is better shown whole than in thousands of marks.
constexpr std::size_t kMaxPieces = 20000;

enum class PieceKind { Word, Blank, Other };

PieceKind kindOf(unsigned char c) {
    if (c == ' ' || c == '\t') {
        return PieceKind::Blank;
    }
    // Bytes of multi-byte UTF-8 characters count as letters, so a word in any script stays whole.
    if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        c == '_') {
        return PieceKind::Word;
    }
    return PieceKind::Other;
}

std::vector<std::string_view> pieces(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        const PieceKind kind = kindOf(static_cast<unsigned char>(line[i]));
        std::size_t end = i + 1;
        if (kind != PieceKind::Other) {
            while (end < line.size() && kindOf(static_cast<unsigned char>(line[end])) == kind) {
                ++end;
            }
        }
        out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

bool blank(std::string_view piece) {
    return !piece.empty() && kindOf(static_cast<unsigned char>(piece.front())) == PieceKind::Blank;
}

struct Marked {
    std::string_view text;
    bool changed;
};

// Joins runs of one kind; an unchanged blank run between two changes joins them.
std::vector<WordSpan> joined(std::vector<Marked> marked) {
    for (std::size_t i = 1; i + 1 < marked.size(); ++i) {
        if (!marked[i].changed && blank(marked[i].text) && marked[i - 1].changed &&
            marked[i + 1].changed) {
            marked[i].changed = true;
        }
    }
    std::vector<WordSpan> out;
    for (const Marked& m : marked) {
        if (!out.empty() && out.back().changed == m.changed) {
            out.back().text += m.text;
        } else {
            out.push_back({std::string(m.text), m.changed});
        }
    }
    return out;
}

WordDiff wholeLines(std::string_view before, std::string_view after) {
    WordDiff diff;
    if (!before.empty()) {
        diff.before.push_back({std::string(before), true});
    }
    if (!after.empty()) {
        diff.after.push_back({std::string(after), true});
    }
    return diff;
}

} // namespace

WordDiff wordDiff(std::string_view before, std::string_view after) {
    const std::vector<std::string_view> a = pieces(before);
    const std::vector<std::string_view> b = pieces(after);
    if (a.size() > kMaxPieces || b.size() > kMaxPieces) {
        return wholeLines(before, after);
    }
    // Pieces are compared through a number per distinct piece.
    std::unordered_map<std::string_view, int> ids;
    const auto number = [&ids](const std::vector<std::string_view>& list) {
        std::vector<int> out;
        out.reserve(list.size());
        for (const std::string_view piece : list) {
            out.push_back(ids.emplace(piece, static_cast<int>(ids.size())).first->second);
        }
        return out;
    };
    const std::vector<int> na = number(a);
    const std::vector<int> nb = number(b);

    std::vector<Marked> removed;
    std::vector<Marked> added;
    bool sharedWord = false;
    dtl::Diff<int, std::vector<int>> diff(na, nb);
    diff.enableHuge();
    diff.compose();
    std::size_t ia = 0;
    std::size_t ib = 0;
    for (const auto& [value, info] : diff.getSes().getSequence()) {
        (void)value;
        switch (info.type) {
        case dtl::SES_COMMON:
            sharedWord =
                sharedWord || kindOf(static_cast<unsigned char>(a[ia].front())) == PieceKind::Word;
            removed.push_back({a[ia++], false});
            added.push_back({b[ib++], false});
            break;
        case dtl::SES_DELETE:
            removed.push_back({a[ia++], true});
            break;
        case dtl::SES_ADD:
            added.push_back({b[ib++], true});
            break;
        }
    }
    if (!sharedWord) {
        return wholeLines(before, after);
    }
    WordDiff out;
    out.related = true;
    out.before = joined(std::move(removed));
    out.after = joined(std::move(added));
    return out;
}

} // namespace korvane::diff
