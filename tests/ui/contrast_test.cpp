/*
 * Checks the two contrast helpers: contrastRatio against known pairs, and readableOn, which must
 * return a colour that reaches a ratio of 4.5 against the given background. Where the designed
 * colour already reaches that ratio, readableOn must return it unchanged. Otherwise the test
 * checks that a saturated colour keeps its hue. It also checks that the lightness moved no further
 * than needed: a 0.02 step back towards the designed lightness must fall below 4.5 again.
 */
#include "ui/contrast.h"

#include <gtest/gtest.h>

using korvane::ui::contrastRatio;
using korvane::ui::readableOn;

TEST(Contrast, RatiosAsWcagGivesThem) {
    const struct {
        QColor a;
        QColor b;
        // The expected ratio is given to two places, hence the 0.01 tolerance below; black on
        // white gives 21, the top of the scale, and a colour on itself gives 1.
        double ratio;
    } cases[] = {{Qt::black, Qt::white, 21.0},
                 {Qt::white, Qt::white, 1.0},
                 {Qt::blue, Qt::white, 8.59},
                 {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
                 {Qt::blue, QColor(0x35, 0x35, 0x35), 1.43}};
    for (const auto& c : cases) {
        EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.01) << c.a.name().toStdString();
        // Exact equality, not a tolerance: swapping the arguments must not change the result at
        // all.
        EXPECT_DOUBLE_EQ(contrastRatio(c.a, c.b), contrastRatio(c.b, c.a));
    }
}

TEST(Contrast, TheDesignedColourStaysWhereItIsReadableAndMovesLeastWhereNot) {
    const struct {
        QColor designed;
        QColor background;
        // kept marks the cases where the designed colour already reads on that background, so
        // readableOn must hand it back untouched.
        bool kept;
    } cases[] = {{Qt::blue, QColor(0xef, 0xef, 0xef), true},
                 {Qt::blue, Qt::white, true},
                 {Qt::blue, QColor(0x35, 0x35, 0x35), false},
                 {Qt::blue, Qt::black, false},
                 {QColor(0x80, 0x00, 0x00), QColor(0x2a, 0x2a, 0x2a), false},
                 {Qt::yellow, Qt::white, false},
                 {QColor(0x77, 0x77, 0x77), QColor(0x80, 0x80, 0x80), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.designed.name().toStdString() + " on " + c.background.name().toStdString());
        const QColor shown = readableOn(c.designed, c.background);
        EXPECT_GE(contrastRatio(shown, c.background), 4.5);
        if (c.kept) {
            EXPECT_EQ(shown, c.designed);
            continue;
        }
        // The hue stays; a grey has none to keep.
        if (c.designed.hslSaturation() > 0) {
            EXPECT_NEAR(shown.toHsl().hslHueF(), c.designed.toHsl().hslHueF(), 0.01);
        }
        // The nearest: a step back towards the designed lightness would be too little.
        const double step =
            shown.toHsl().lightnessF() > c.designed.toHsl().lightnessF() ? -0.02 : 0.02;
        // Example: blue on the 0x35 grey has to be lightened, so the step is -0.02 and the colour
        // checked below is a little darker than the one returned.
        const QColor hsl = shown.toHsl();
        const QColor less =
            QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), hsl.lightnessF() + step);
        // If a colour 0.02 nearer the designed lightness still reached 4.5, readableOn would have
        // moved the colour further than needed.
        EXPECT_LT(contrastRatio(less, c.background), 4.5);
    }
}
