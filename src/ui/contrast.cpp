#include "ui/contrast.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <optional>

namespace korvane::ui {

namespace {

double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

QColor withLightness(const QColor& designed, double lightness) {
    const QColor hsl = designed.toHsl();
    // Eight bits a channel, as the screen draws it: the contrast is measured on that colour.
    const QColor rgb =
        QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, designed.alphaF()).toRgb();
    return QColor(rgb.red(), rgb.green(), rgb.blue(), rgb.alpha());
}

// The lightness nearest the designed one, between it and the end of the range, that reaches the
// minimum; nothing when even the end does not. Contrast grows steadily towards either end once
// the colour has passed the background's luminance, so halving the interval finds the edge.
std::optional<double> nearestLightness(const QColor& designed, const QColor& background,
                                       double minimum, double end) {
    if (contrastRatio(withLightness(designed, end), background) < minimum) {
        return std::nullopt;
    }
    double reaching = end;
    double failing = designed.toHsl().lightnessF();
    for (int step = 0; step < 24; ++step) {
        const double middle = (reaching + failing) / 2;
        if (contrastRatio(withLightness(designed, middle), background) >= minimum) {
            reaching = middle;
        } else {
            failing = middle;
        }
    }
    return reaching;
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& designed, const QColor& background, double minimum) {
    if (contrastRatio(designed, background) >= minimum) {
        return designed;
    }
    const double lightness = designed.toHsl().lightnessF();
    // Darker on a light background, lighter on a dark one; whichever reaches with less change.
    const bool backgroundIsLight = luminance(background) > luminance(designed);
    const std::optional<double> preferred =
        nearestLightness(designed, background, minimum, backgroundIsLight ? 0.0 : 1.0);
    const std::optional<double> other =
        nearestLightness(designed, background, minimum, backgroundIsLight ? 1.0 : 0.0);
    std::optional<double> chosen = preferred;
    if (other && (!chosen || std::abs(*other - lightness) < std::abs(*chosen - lightness))) {
        chosen = other;
    }
    if (chosen) {
        return withLightness(designed, *chosen);
    }
    return contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background)
               ? QColor(Qt::black)
               : QColor(Qt::white);
}

QColor opaqueOn(const QColor& colour, const QColor& background) {
    const QColor top = colour.toRgb();
    const QColor bottom = background.toRgb();
    const double share = top.alphaF();
    const auto blend = [share](int under, int over) {
        return static_cast<int>(std::lround(under + (over - under) * share));
    };
    return {blend(bottom.red(), top.red()), blend(bottom.green(), top.green()),
            blend(bottom.blue(), top.blue())};
}

QColor readableOver(const QColor& designed, const QImage& picture, const QRect& area,
                    double minimum) {
    const QRect inside = area.intersected(picture.rect());
    if (inside.isEmpty()) {
        return designed;
    }
    QColor worst = picture.pixelColor(inside.topLeft());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (contrastRatio(designed, pixel) < contrastRatio(designed, worst)) {
                worst = pixel;
            }
        }
    }
    return readableOn(designed, worst, minimum);
}

} // namespace korvane::ui
