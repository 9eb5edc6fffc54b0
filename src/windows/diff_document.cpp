#include "diff_document.h"

#include "diff/word_diff.h"
#include "ui/widgets.h"

#include <QPalette>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace korvane::windows {

namespace {

QColor mix(const QColor& base, const QColor& tint, double share) {
    const QColor a = base.toRgb();
    const QColor b = tint.toRgb();
    const auto blend = [share](int x, int y) {
        return static_cast<int>(std::lround(x + (y - x) * share));
    };
    return {blend(a.red(), b.red()), blend(a.green(), b.green()), blend(a.blue(), b.blue())};
}

DiffColours::Pair pair(const QColor& background, const QColor& text) {
    // The theme's text colour where it reads on the tint, else the nearest one that does.
    return {ui::readableOn(text, background), background};
}

struct Formats {
    QTextBlockFormat block;
    QTextCharFormat chars;
    QTextCharFormat words; // the changed words, on lines that have them
};

Formats formats(const DiffColours::Pair& line, const DiffColours::Pair* words = nullptr) {
    Formats f;
    f.block.setBackground(line.background);
    f.chars.setForeground(line.text);
    f.chars.setBackground(line.background);
    if (words != nullptr) {
        f.words.setForeground(words->text);
        f.words.setBackground(words->background);
    }
    return f;
}

} // namespace

DiffColours diffColours(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor red(220, 30, 30);
    const QColor green(20, 170, 50);
    DiffColours c;
    c.context = pair(base, text);
    c.header = pair(mix(base, text, 0.12), text);
    c.removed = pair(mix(base, red, 0.2), text);
    c.added = pair(mix(base, green, 0.2), text);
    c.removedWords = pair(mix(base, red, 0.45), text);
    c.addedWords = pair(mix(base, green, 0.45), text);
    return c;
}

std::unique_ptr<QTextDocument> diffDocument(const std::vector<diff::Hunk>& hunks,
                                            const DiffColours& colours, const QFont& font) {
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font);
    document->setUndoRedoEnabled(false);
    const Formats context = formats(colours.context);
    Formats header = formats(colours.header);
    header.block.setTopMargin(6);
    const Formats removed = formats(colours.removed, &colours.removedWords);
    const Formats added = formats(colours.added, &colours.addedWords);

    QTextCursor cursor(document.get());
    bool first = true;
    const auto startLine = [&](const Formats& f) {
        if (first) {
            cursor.setBlockFormat(f.block);
            cursor.setBlockCharFormat(f.chars);
            first = false;
        } else {
            cursor.insertBlock(f.block, f.chars);
        }
    };
    // Inserted as plain text, piece by piece: the page's text is never taken for markup.
    const auto line = [&](const Formats& f, QChar mark, const std::string& bytes) {
        startLine(f);
        cursor.insertText(mark + ui::toQString(bytes), f.chars);
    };
    const auto markedLine = [&](const Formats& f, QChar mark,
                                const std::vector<diff::WordSpan>& spans) {
        startLine(f);
        cursor.insertText(QString(mark), f.chars);
        for (const diff::WordSpan& span : spans) {
            cursor.insertText(ui::toQString(span.text), span.changed ? f.words : f.chars);
        }
    };

    for (const diff::Hunk& hunk : hunks) {
        QString range = QStringLiteral("@@ -%1").arg(hunk.oldStart);
        if (hunk.oldCount != 1) {
            range += QStringLiteral(",%1").arg(hunk.oldCount);
        }
        range += QStringLiteral(" +%1").arg(hunk.newStart);
        if (hunk.newCount != 1) {
            range += QStringLiteral(",%1").arg(hunk.newCount);
        }
        startLine(header);
        cursor.insertText(range + QStringLiteral(" @@"), header.chars);

        const std::vector<diff::DiffLine>& lines = hunk.lines;
        for (std::size_t i = 0; i < lines.size();) {
            if (lines[i].kind == diff::LineKind::Context) {
                line(context, QLatin1Char(' '), lines[i].text);
                ++i;
                continue;
            }
            // A run of changes: its removed lines, then its added ones. The n-th added line is
            // taken for the new version of the n-th removed one.
            std::size_t end = i;
            while (end < lines.size() && lines[end].kind == diff::LineKind::Removed) {
                ++end;
            }
            const std::size_t removedEnd = end;
            while (end < lines.size() && lines[end].kind == diff::LineKind::Added) {
                ++end;
            }
            const std::size_t pairs = std::min(removedEnd - i, end - removedEnd);
            std::vector<diff::WordDiff> words;
            words.reserve(pairs);
            for (std::size_t p = 0; p < pairs; ++p) {
                words.push_back(diff::wordDiff(lines[i + p].text, lines[removedEnd + p].text));
            }
            for (std::size_t k = i; k < end; ++k) {
                const bool isRemoved = k < removedEnd;
                const std::size_t p = isRemoved ? k - i : k - removedEnd;
                const Formats& f = isRemoved ? removed : added;
                const QChar mark = isRemoved ? QLatin1Char('-') : QLatin1Char('+');
                if (p < pairs && words[p].related) {
                    markedLine(f, mark, isRemoved ? words[p].before : words[p].after);
                } else {
                    line(f, mark, lines[k].text);
                }
            }
            i = end;
        }
    }
    return document;
}

} // namespace korvane::windows
