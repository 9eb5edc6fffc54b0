#pragma once

#include <QColor>

namespace korvane::ui {

// The contrast ratio of two colours as WCAG 2 defines it, from 1 (the same) to 21 (black on
// white).
double contrastRatio(const QColor& a, const QColor& b);

// The designed colour where it reaches minimum against background; otherwise the colour of the
// same hue and saturation whose lightness is nearest the designed one and does reach it (black or
// white, whichever contrasts more, where none does).
QColor readableOn(const QColor& designed, const QColor& background, double minimum = 4.5);

} // namespace korvane::ui
