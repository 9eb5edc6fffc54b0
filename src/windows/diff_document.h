#pragma once

#include "diff/line_diff.h"
#include "ui/contrast.h"

#include <QColor>
#include <QFont>

#include <memory>
#include <vector>

class QPalette;
class QTextDocument;

namespace korvane::windows {

// The colours of a diff, each background with a text colour that reads on it. They follow the
// palette: a dark theme gets dark tints with its light text, a light theme pale ones with its
// dark text.
struct DiffColours {
    struct Pair {
        QColor text;
        QColor background;
    };
    Pair context;
    Pair header; // the "@@" lines
    Pair removed;
    Pair added;
    Pair removedWords; // the changed words within a removed line
    Pair addedWords;   // the changed words within an added line
};

DiffColours diffColours(const QPalette& palette);

// The contrast ratio of two colours as WCAG 2 defines it, from 1 (the same) to 21.
using ui::contrastRatio;

// The hunks as a plain-text document, one block a line: "@@" headers, removed lines marked "-",
// added ones "+", context " ", and within a removed line and the added line that replaced it the
// changed words marked. Built without any widget, so that it can be built on a worker thread and
// handed over.
std::unique_ptr<QTextDocument> diffDocument(const std::vector<diff::Hunk>& hunks,
                                            const DiffColours& colours, const QFont& font);

} // namespace korvane::windows
