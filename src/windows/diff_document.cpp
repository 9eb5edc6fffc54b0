/*
 * Turns diff hunks into a coloured, read-only QTextDocument. diffColours derives each background
 * from the palette's base colour by mixing in red, green or the text colour. diffDocument hands
 * those colours and the hunks to DiffWriter, which writes every header and line as one block
 * through a single cursor. Within a change, a run of removed lines and the added run after it are
 * paired by position; where the word diff relates a pair, each line is written span by span, with
 * its changed words on the stronger tint.
 */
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

// A straight blend of each channel: share 0 gives base, share 1 gives tint. The three-argument
// QColor is opaque, so any alpha is dropped.
QColor mix(const QColor& base, const QColor& tint, double share) {
    const QColor a = base.toRgb();
    const QColor b = tint.toRgb();
    const auto blend = [share](int x, int y) {
        // Rounded to the nearest integer, halves away from zero: base 30, tint 220 and share 0.45
        // give 30 + 190 × 0.45 = 115.5, so 116.
        return static_cast<int>(std::lround(x + (y - x) * share));
    };
    return {blend(a.red(), b.red()), blend(a.green(), b.green()), blend(a.blue(), b.blue())};
}

DiffColours::Pair pair(const QColor& background, const QColor& text) {
    // The theme's text colour where it reads on the tint, else the nearest one that does.
    return {ui::readableOn(text, background), background};
}

// The three formats one kind of line needs.
struct Formats {
    QTextBlockFormat block;
    QTextCharFormat chars;
    QTextCharFormat words; // the changed words, on lines that have them
};

// Without words, f.words stays an empty format. Only markedLine uses it, and it is called for
// removed and added lines only.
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

// Lines are tinted at 20% and their changed words at 45%, so the words stand out from their line.
// On a white base, added lines get (208, 238, 214): 255 + (20 − 255) × 0.2 = 208, and so on for
// each channel.
DiffColours diffColours(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor red(220, 30, 30);
    const QColor green(20, 170, 50);
    DiffColours c;
    c.context = pair(base, text);
    // A faint shade of the text colour itself, so the headers differ from context lines in dark
    // and light themes alike.
    c.header = pair(mix(base, text, 0.12), text);
    c.removed = pair(mix(base, red, 0.2), text);
    c.added = pair(mix(base, green, 0.2), text);
    c.removedWords = pair(mix(base, red, 0.45), text);
    c.addedWords = pair(mix(base, green, 0.45), text);
    return c;
}

namespace {

// Writes the hunks into a document line by line, each line a block in the colours of its kind.
class DiffWriter {
public:
    DiffWriter(QTextDocument* document, const DiffColours& colours)
        : m_cursor(document), m_context(formats(colours.context)),
          m_header(formats(colours.header)),
          m_removed(formats(colours.removed, &colours.removedWords)),
          m_added(formats(colours.added, &colours.addedWords)) {
        // Space above each header sets the hunks apart. For this reason m_header, unlike the other
        // formats, is not const.
        m_header.block.setTopMargin(6);
    }

    // A context line moves i on by one. Any other line starts a change run, and i jumps to where
    // changes says that run ends.
    void hunk(const diff::Hunk& hunk) {
        header(hunk);
        const std::vector<diff::DiffLine>& lines = hunk.lines;
        for (std::size_t i = 0; i < lines.size();) {
            if (lines[i].kind == diff::LineKind::Context) {
                line(m_context, QLatin1Char(' '), lines[i].text);
                ++i;
            } else {
                i = changes(lines, i);
            }
        }
    }

private:
    // Written as in a unified diff, where a count of 1 is left out. Old 10/1 and new 10/3 give "@@
    // -10 +10,3 @@"; a count of 0 is still written, as in "-5,0".
    void header(const diff::Hunk& hunk) {
        QString range = QStringLiteral("@@ -%1").arg(hunk.oldStart);
        if (hunk.oldCount != 1) {
            range += QStringLiteral(",%1").arg(hunk.oldCount);
        }
        range += QStringLiteral(" +%1").arg(hunk.newStart);
        if (hunk.newCount != 1) {
            range += QStringLiteral(",%1").arg(hunk.newCount);
        }
        startLine(m_header);
        m_cursor.insertText(range + QStringLiteral(" @@"), m_header.chars);
    }

    // A run of changes from begin: its removed lines, then its added ones. The n-th added line
    // is taken for the new version of the n-th removed one. Returns where the run ends.
    std::size_t changes(const std::vector<diff::DiffLine>& lines, std::size_t begin) {
        // Example: two removed lines and then three added ones. removedEnd is begin + 2, end is
        // begin + 5 and pairs is 2, so the third added line is written whole. An added run with no
        // removed lines before it gets no pairs.
        std::size_t end = begin;
        while (end < lines.size() && lines[end].kind == diff::LineKind::Removed) {
            ++end;
        }
        const std::size_t removedEnd = end;
        while (end < lines.size() && lines[end].kind == diff::LineKind::Added) {
            ++end;
        }
        const std::size_t pairs = std::min(removedEnd - begin, end - removedEnd);
        std::vector<diff::WordDiff> words;
        words.reserve(pairs);
        for (std::size_t p = 0; p < pairs; ++p) {
            words.push_back(diff::wordDiff(lines[begin + p].text, lines[removedEnd + p].text));
        }
        for (std::size_t k = begin; k < end; ++k) {
            const bool isRemoved = k < removedEnd;
            // p is the line's place within its own run, so the n-th removed line and the n-th
            // added line read the same words[p].
            const std::size_t p = isRemoved ? k - begin : k - removedEnd;
            const Formats& f = isRemoved ? m_removed : m_added;
            const QChar mark = isRemoved ? QLatin1Char('-') : QLatin1Char('+');
            // A pair the word diff does not relate, and any line beyond the pairs, is written
            // whole in its line's colours.
            if (p < pairs && words[p].related) {
                markedLine(f, mark, isRemoved ? words[p].before : words[p].after);
            } else {
                line(f, mark, lines[k].text);
            }
        }
        return end;
    }

    // The document starts with one empty block. The first line takes that block over instead of
    // inserting a new one, which would leave a blank line at the top.
    void startLine(const Formats& f) {
        if (m_first) {
            m_cursor.setBlockFormat(f.block);
            m_cursor.setBlockCharFormat(f.chars);
            m_first = false;
        } else {
            m_cursor.insertBlock(f.block, f.chars);
        }
    }

    // Inserted as plain text, piece by piece: the page's text is never taken for markup.
    void line(const Formats& f, QChar mark, const std::string& bytes) {
        startLine(f);
        m_cursor.insertText(mark + ui::toQString(bytes), f.chars);
    }

    // The mark is in the line's colours; the spans, written one after the other, make up the rest
    // of the line.
    void markedLine(const Formats& f, QChar mark, const std::vector<diff::WordSpan>& spans) {
        startLine(f);
        m_cursor.insertText(QString(mark), f.chars);
        for (const diff::WordSpan& span : spans) {
            m_cursor.insertText(ui::toQString(span.text), span.changed ? f.words : f.chars);
        }
    }

    QTextCursor m_cursor;
    // Whether the document's first block is still unused.
    bool m_first = true;
    const Formats m_context;
    Formats m_header;
    const Formats m_removed;
    const Formats m_added;
};

} // namespace

// The font is set before any text goes in. With undo off, the insertions keep no history. An empty
// list of hunks gives an empty document.
std::unique_ptr<QTextDocument> diffDocument(const std::vector<diff::Hunk>& hunks,
                                            const DiffColours& colours, const QFont& font) {
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font);
    document->setUndoRedoEnabled(false);
    DiffWriter writer(document.get(), colours);
    for (const diff::Hunk& hunk : hunks) {
        writer.hunk(hunk);
    }
    return document;
}

} // namespace korvane::windows
