#pragma once

#include <QColor>

class QImage;
class QRect;

namespace korvane::ui {

// The contrast ratio of two colours as WCAG 2 defines it, from 1 (the same) to 21 (black on
// white).
double contrastRatio(const QColor& a, const QColor& b);

// The designed colour where it reaches minimum against background; otherwise the colour of the
// same hue and saturation whose lightness is nearest the designed one and does reach it (black or
// white, whichever contrasts more, where none does).
QColor readableOn(const QColor& designed, const QColor& background, double minimum = 4.5);

// The colour drawn where a colour that may be partly transparent is painted on background.
QColor opaqueOn(const QColor& colour, const QColor& background);

// readableOn for text over a part of a picture: measured against the pixel under area that
// contrasts least with the designed colour, so that the text reads all along its length.
QColor readableOver(const QColor& designed, const QImage& picture, const QRect& area,
                    double minimum = 4.5);

} // namespace korvane::ui
