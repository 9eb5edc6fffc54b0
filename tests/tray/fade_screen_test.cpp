// The closing effect: the window collapses toward its top-left corner in 99 moves.
#include "tray_rig.h"

#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace korvane::test {
namespace {

struct Step {
    int number;
    QRect frame;
};

struct FadeRun {
    QRect before;       // outer geometry before the effect
    QSize clientBefore; // inner size before the effect
    std::vector<Step> steps;
    QSize clientAfter;
};

FadeRun runFade(const QString& whichWay) {
    TrayRig rig;
    rig.startUp();
    rig.window.setFixedSize(kFixedSize);
    rig.window.move(120, 90);
    FadeRun run;
    run.before = rig.window.frameGeometry();
    run.clientBefore = rig.window.size();
    rig.controller->setFadeStepObserver([&run](int step, const QRect& frame) {
        run.steps.push_back({step, frame});
    });

    rig.controller->setUnloading();
    rig.controller->fadeScreen(&rig.window, whichWay);

    run.clientAfter = rig.window.size();
    return run;
}

TEST(FadeScreen, NinetyNineMovesKeepTheTopLeftCornerAndShrinkByHundredths) {
    const FadeRun run = runFade(QStringLiteral("tl"));
    ASSERT_EQ(run.steps.size(), 99u);

    // Outer size before: W0 and H0 are a hundredth of it; the width loses H0 per step, the height
    // W0, each from the size the window really has, and never below one pixel.
    const double w0 = run.before.width() / 100.0;
    const double h0 = run.before.height() / 100.0;
    const QSize border = run.before.size() - run.clientBefore;
    QSize client = run.clientBefore;
    for (const Step& step : run.steps) {
        client = QSize(std::max(1, qRound(client.width() - h0)),
                       std::max(1, qRound(client.height() - w0)));
        EXPECT_EQ(step.frame.topLeft(), run.before.topLeft()) << "step " << step.number;
        EXPECT_EQ(step.frame.size(), client + border) << "step " << step.number;
    }
    EXPECT_EQ(run.steps.front().number, 1);
    EXPECT_EQ(run.steps.back().number, 99);
    // Not snapped back to the fixed size by the resize handling.
    EXPECT_EQ(run.clientAfter, client);
}

TEST(FadeScreen, TheMainWindowEndsNarrowAndFlat) {
    const FadeRun run = runFade(QStringLiteral("tl"));
    ASSERT_EQ(run.clientBefore, kFixedSize);
    ASSERT_EQ(run.steps.size(), 99u);
    // 590 x 276 with at most a thin frame: about 3 pixels off the width and 6 off the height per
    // step; the height reaches its one-pixel floor well before the end, the width goes on.
    EXPECT_EQ(run.steps[0].frame.width(), run.before.width() - 3);
    EXPECT_EQ(run.steps[0].frame.height(), run.before.height() - 6);
    EXPECT_EQ(run.clientAfter.height(), 1);
    EXPECT_EQ(run.clientAfter.width(), 590 - 99 * 3);
}

// The corner code is compared upper-cased; the program passes "tl", other codes do nothing.
struct CornerCase {
    const char* code;
    bool moves;
};

class FadeScreenCorner : public ::testing::TestWithParam<CornerCase> {};

TEST_P(FadeScreenCorner, OnlyTopLeftMoves) {
    const FadeRun run = runFade(QString::fromLatin1(GetParam().code));
    if (GetParam().moves) {
        EXPECT_EQ(run.steps.size(), 99u);
        EXPECT_LT(run.clientAfter.width(), run.clientBefore.width());
    } else {
        EXPECT_TRUE(run.steps.empty());
        EXPECT_EQ(run.clientAfter, run.clientBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, FadeScreenCorner,
                         ::testing::Values(CornerCase{"tl", true}, CornerCase{"TL", true},
                                           CornerCase{"Tl", true}, CornerCase{"br", false},
                                           CornerCase{"", false}, CornerCase{"t l", false}));

} // namespace
} // namespace korvane::test
