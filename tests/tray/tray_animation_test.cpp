// The tray icon's animation, driven tick by tick.
#include "tray_rig.h"

#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace korvane::test {
namespace {

using Kind = RecordingBackend::Kind;

// The frame numbers (1..4) of the images handed to the icon since the last clear().
std::vector<int> framesShown(const TrayRig& rig) {
    std::vector<int> out;
    for (const auto& call : rig.backend->callsOf(Kind::SetIcon)) {
        // A key that matches none of the four frames leaves 0 here, so an image other than a
        // frame, such as the window's own icon, shows up in the list as 0 instead of dropping out
        // of it.
        int number = 0;
        for (int n = 1; n <= 4; ++n) {
            if (rig.controller->frame(n).cacheKey() == call.iconKey) {
                number = n;
            }
        }
        out.push_back(number);
    }
    return out;
}

// Minimised, with the icon in the tray, as a scan finds it.
void toTray(TrayRig& rig) {
    rig.startUp();
    rig.minimise();
    ASSERT_TRUE(rig.controller->inTray());
    // startUp already cleared the log, and the minimise then recorded the Add of the icon;
    // clearing again leaves only the calls the test itself causes.
    rig.backend->clear();
}

TEST(TrayAnimation, FramesArePicturesOf64By64In24BitColour) {
    TrayRig rig;
    std::vector<QImage> images;
    for (int n = 1; n <= 4; ++n) {
        const QIcon icon = rig.controller->frame(n);
        ASSERT_FALSE(icon.isNull()) << n;
        const QImage image = icon.pixmap(QSize(64, 64)).toImage();
        EXPECT_EQ(image.size(), QSize(64, 64)) << n;
        // The %1 takes the frame number, so frame 3 is read from ":/tray/donut-3.png".
        const QImage file(QStringLiteral(":/tray/donut-%1.png").arg(n));
        EXPECT_EQ(file.size(), QSize(64, 64)) << n;
        EXPECT_FALSE(file.hasAlphaChannel()) << n;
        EXPECT_EQ(file.depth(), 32) << n; // 24-bit RGB, held by Qt in 32-bit words
        images.push_back(file);
    }
    // Each pair is compared once, with a before b, so the four frames give six comparisons.
    for (std::size_t a = 0; a < images.size(); ++a) {
        for (std::size_t b = a + 1; b < images.size(); ++b) {
            EXPECT_NE(images[a], images[b]) << "frames " << a + 1 << " and " << b + 1;
        }
    }
    // Frame numbers run from 1 to 4; a number on either side of that range gives a null icon.
    EXPECT_TRUE(rig.controller->frame(0).isNull());
    EXPECT_TRUE(rig.controller->frame(5).isNull());
}

TEST(TrayAnimation, FortyStepsCycleTheFramesAndEndOnTheFirst) {
    TrayRig rig;
    toTray(rig);
    rig.controller->startAnimation();
    ASSERT_TRUE(rig.controller->donutTimer()->isActive());

    std::vector<int> expected;
    for (int step = 1; step <= 40; ++step) {
        rig.controller->donutTimerTick();
        if (step < 40) {
            // Steps 1 to 39 show the frames in turn; step 5 gives (5 - 1) % 4 + 1 = 1, so the
            // cycle starts over every four steps.
            expected.push_back((step - 1) % 4 + 1);
            EXPECT_EQ(rig.controller->donutTicks(), step);
            EXPECT_TRUE(rig.controller->donutTimer()->isActive()) << "step " << step;
        } else {
            // The fortieth step ends the run: it shows frame 1 and stops the timer instead of
            // going on to the next frame.
            expected.push_back(1);
        }
    }

    EXPECT_EQ(framesShown(rig), expected);
    EXPECT_EQ(rig.controller->donutTicks(), 0);
    // After the run the tick count is back at 0, and donutFrame holds 2, the frame the next run
    // starts from.
    EXPECT_EQ(rig.controller->donutFrame(), 2);
    EXPECT_FALSE(rig.controller->donutTimer()->isActive());
    // The first frame stays in the tray as the icon's image.
    EXPECT_EQ(rig.backend->shownIconKey(), rig.controller->frame(1).cacheKey());
}

TEST(TrayAnimation, TheNextAnimationBeginsWithTheSecondFrame) {
    TrayRig rig;
    toTray(rig);
    rig.controller->startAnimation();
    for (int step = 1; step <= 40; ++step) {
        rig.controller->donutTimerTick();
    }
    // Cleared so that framesShown covers only the second run.
    rig.backend->clear();

    rig.controller->startAnimation();
    for (int step = 1; step <= 40; ++step) {
        rig.controller->donutTimerTick();
    }

    std::vector<int> expected;
    for (int step = 1; step < 40; ++step) {
        // Each step shows frame step % 4 + 1, one ahead of the first run: step 1 gives 2 and step
        // 4 gives 1.
        expected.push_back(step % 4 + 1); // 2, 3, 4, 1, ...
    }
    expected.push_back(1);
    EXPECT_EQ(framesShown(rig), expected);
    EXPECT_FALSE(rig.controller->donutTimer()->isActive());
}

TEST(TrayAnimation, StartingDuringARunningOneNeitherRestartsNorProlongsIt) {
    TrayRig rig;
    toTray(rig);
    rig.controller->startAnimation();
    for (int step = 1; step <= 10; ++step) {
        rig.controller->donutTimerTick();
    }

    // The second start keeps the tick count at 10 and the timer running, so the run still ends
    // after forty ticks in all.
    rig.controller->startAnimation();
    EXPECT_EQ(rig.controller->donutTicks(), 10);
    EXPECT_TRUE(rig.controller->donutTimer()->isActive());

    for (int step = 11; step <= 40; ++step) {
        rig.controller->donutTimerTick();
    }
    EXPECT_FALSE(rig.controller->donutTimer()->isActive());
    // One SetIcon per tick and none from either start, so forty calls means nothing was restarted
    // or added.
    EXPECT_EQ(rig.backend->callsOf(Kind::SetIcon).size(), 40u);
    EXPECT_EQ(framesShown(rig).back(), 1);
}

TEST(TrayAnimation, MinimisingCutsItShortAndTheNextOneGoesOnFromThere) {
    TrayRig rig;
    toTray(rig);
    rig.controller->startAnimation();
    for (int step = 1; step <= 6; ++step) {
        rig.controller->donutTimerTick();
    }
    // Restoring does not stop it; its steps go to an icon that is no longer there.
    rig.backend->doubleClick();
    ASSERT_FALSE(rig.controller->inTray());
    EXPECT_TRUE(rig.controller->donutTimer()->isActive());
    rig.backend->clear();
    for (int step = 7; step <= 11; ++step) {
        rig.controller->donutTimerTick();
    }
    // Each of the five ticks after the restore still calls SetIcon; the backend records that no
    // icon was present for any of them.
    const auto whileShown = rig.backend->callsOf(Kind::SetIcon);
    ASSERT_EQ(whileShown.size(), 5u);
    for (const auto& call : whileShown) {
        EXPECT_FALSE(call.iconWasPresent);
    }
    // Ticks 1 to 11 showed frames 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, and donutFrame holds the frame
    // that comes next.
    ASSERT_EQ(rig.controller->donutFrame(), 4); // 11 steps from frame 1
    rig.backend->clear();

    // The minimise stops the timer and sets the tick count back to 0, but leaves donutFrame where
    // the cut run stopped.
    rig.minimise();

    EXPECT_FALSE(rig.controller->donutTimer()->isActive());
    EXPECT_EQ(rig.controller->donutTicks(), 0);
    EXPECT_EQ(rig.controller->donutFrame(), 4);
    // The icon added by the minimise shows the window's own icon.
    const auto adds = rig.backend->callsOf(Kind::Add);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].iconKey, rig.window.windowIcon().cacheKey());

    rig.backend->clear();
    rig.controller->startAnimation();
    rig.controller->donutTimerTick();
    // The first tick of the new run shows frame 4, where the cut run left off.
    EXPECT_EQ(framesShown(rig), std::vector<int>{4});
}

TEST(TrayAnimation, TheTimerDrivesTheSteps) {
    TrayRig rig;
    toTray(rig);
    rig.controller->startAnimation();
    // The controller's own timer fires the ticks here, with no donutTimerTick calls from the test;
    // it waits up to 5 seconds for two of them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.controller->donutTicks() >= 2; }, 5000));
    // Stopped so that no further ticks run once the check is done.
    rig.controller->donutTimer()->stop();
    EXPECT_GE(rig.backend->callsOf(Kind::SetIcon).size(), 2u);
}

} // namespace
} // namespace korvane::test
