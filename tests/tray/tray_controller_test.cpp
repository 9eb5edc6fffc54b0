// The passage of the main window between shown and in the tray, with a recording notification area.
#include "tray_rig.h"

#include "tray/window_order.h"

#include <QMetaObject>
#include <QTimer>

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

using Kind = RecordingBackend::Kind;

bool isTopMost(const QWidget& window) {
    // A window counts as topmost if either tray::isTopMost says so or its stay-on-top flag is set.
    return tray::isTopMost(&window) || window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

TEST(TrayController, StartUpShowsTheWindowNormalAtTheFrontWithoutIcon) {
    TrayRig rig;
    // The same two calls that the program's load makes. noSysIcon deletes an icon that was never
    // added.
    rig.controller->resetForStartup();
    rig.controller->noSysIcon();

    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_FALSE(rig.window.isMinimized());
    EXPECT_FALSE(isTopMost(rig.window));
    EXPECT_EQ(rig.window.size(), kFixedSize);
    EXPECT_TRUE(rig.waitUntilActive());
    EXPECT_FALSE(rig.controller->inTray());
    EXPECT_FALSE(rig.controller->unloading());
    // The animation's start values: it begins on frame 1 with no ticks counted.
    EXPECT_EQ(rig.controller->donutFrame(), 1);
    EXPECT_EQ(rig.controller->donutTicks(), 0);
    // The delete finds no icon and is harmless; nothing is ever added.
    EXPECT_TRUE(rig.backend->callsOf(Kind::Add).empty());
    EXPECT_FALSE(rig.backend->iconPresent());

    QTimer* timer = rig.controller->donutTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->objectName(), QStringLiteral("DonutTimer"));
    // The animation timer waits 200 ms between steps and does not run until an animation is
    // started.
    EXPECT_EQ(timer->interval(), 200);
    EXPECT_FALSE(timer->isActive());
}

TEST(TrayController, ResetForStartupRestoresTheStartValues) {
    TrayRig rig;
    // Five ticks from frame 1 show 1, 2, 3, 4, 1, which leaves frame 2 next and a tick count of 5.
    // No icon is needed for the ticks to count.
    rig.controller->startAnimation();
    for (int i = 0; i < 5; ++i) {
        rig.controller->donutTimerTick();
    }
    rig.controller->setUnloading();
    ASSERT_EQ(rig.controller->donutFrame(), 2);
    ASSERT_EQ(rig.controller->donutTicks(), 5);

    rig.controller->resetForStartup();

    EXPECT_EQ(rig.controller->donutFrame(), 1);
    EXPECT_EQ(rig.controller->donutTicks(), 0);
    EXPECT_FALSE(rig.controller->unloading());
}

// Any state other than normal sends the window to the tray.
class GoingToTheTray : public ::testing::TestWithParam<Qt::WindowState> {};

TEST_P(GoingToTheTray, HidesTheWindowAndAddsTheWindowIconWithTheTip) {
    TrayRig rig;
    rig.startUp();

    // The state change reaches the controller through the window's changeEvent, which calls
    // formResize; that call hides the window and adds the icon.
    rig.window.setWindowState(GetParam());

    EXPECT_FALSE(rig.window.isVisible());
    EXPECT_TRUE(rig.controller->inTray());
    const auto adds = rig.backend->callsOf(Kind::Add);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].iconKey, rig.window.windowIcon().cacheKey());
    EXPECT_EQ(adds[0].tip, QStringLiteral("Korvane"));
    EXPECT_TRUE(rig.backend->iconPresent());

    // Further resize events while in the tray change nothing: no second icon.
    rig.controller->formResize();
    rig.controller->formResize();
    EXPECT_EQ(rig.backend->callsOf(Kind::Add).size(), 1u);
    EXPECT_FALSE(rig.window.isVisible());
}

INSTANTIATE_TEST_SUITE_P(States, GoingToTheTray,
                         ::testing::Values(Qt::WindowMinimized, Qt::WindowMaximized));

TEST(TrayController, AnyOtherResizeOfTheShownWindowIsUndone) {
    TrayRig rig;
    rig.startUp();

    // Each size differs from 590 by 276 in width, in height or in both; resizeEvent passes each
    // one to formResize, which puts the fixed size back.
    const QSize tries[] = {{100, 100}, {800, 600}, {590, 100}, {10, 276}};
    for (const QSize& size : tries) {
        rig.window.resize(size);
        EXPECT_EQ(rig.window.size(), kFixedSize) << size.width() << "x" << size.height();
    }
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_FALSE(rig.controller->inTray());
    // Putting the size back never touches the notification area: not a single call is recorded.
    EXPECT_TRUE(rig.backend->calls().empty());
}

TEST(TrayController, DoubleClickOnTheIconBringsTheWindowBack) {
    TrayRig rig;
    rig.startUp();
    rig.minimise();
    ASSERT_TRUE(rig.controller->inTray());
    // The person works in another window meanwhile.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow(); }, 5000));

    rig.backend->doubleClick();

    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_FALSE(rig.window.isMinimized());
    EXPECT_FALSE(isTopMost(rig.window));
    EXPECT_EQ(rig.window.size(), kFixedSize);
    EXPECT_FALSE(rig.controller->inTray());
    EXPECT_FALSE(rig.backend->iconPresent());
    EXPECT_TRUE(rig.waitUntilActive());
    EXPECT_FALSE(other.isActiveWindow());

    // And the round trip works again.
    rig.minimise();
    EXPECT_TRUE(rig.controller->inTray());
    EXPECT_FALSE(rig.window.isVisible());
    // Each trip to the tray adds a new icon, so the second minimise records a second Add.
    EXPECT_EQ(rig.backend->callsOf(Kind::Add).size(), 2u);
}

TEST(TrayController, RestoreYieldsWhileTopmostAndClearsInTrayLast) {
    TrayRig rig;
    rig.startUp();
    rig.minimise();

    // Queued before the double-click, so it runs in the one yield of the restore.
    struct Seen {
        bool ran = false, visible = false, normal = false, topMost = false;
    } duringYield, atRemove;
    // The queued lambda runs only when the restore lets events run. At that moment the window must
    // already be shown, normal and topmost.
    QMetaObject::invokeMethod(
        &rig.window,
        [&] {
            duringYield = {true, rig.window.isVisible(), !rig.window.isMinimized(),
                           isTopMost(rig.window)};
        },
        Qt::QueuedConnection);
    bool inTrayAtRemove = false;
    // The state is recorded at the moment the icon is removed. By then the window is shown and
    // normal but no longer topmost, and inTray is still true; the restore clears inTray only after
    // the remove.
    rig.backend->onCall = [&](const RecordingBackend::Call& call) {
        if (call.kind == Kind::Remove) {
            atRemove = {true, rig.window.isVisible(), !rig.window.isMinimized(),
                        isTopMost(rig.window)};
            inTrayAtRemove = rig.controller->inTray();
        }
    };

    rig.backend->doubleClick();

    ASSERT_TRUE(duringYield.ran);
    EXPECT_TRUE(duringYield.visible);
    EXPECT_TRUE(duringYield.normal);
    EXPECT_TRUE(duringYield.topMost);
    ASSERT_TRUE(atRemove.ran);
    EXPECT_TRUE(atRemove.visible);
    EXPECT_TRUE(atRemove.normal);
    EXPECT_FALSE(atRemove.topMost);
    EXPECT_TRUE(inTrayAtRemove);
    EXPECT_FALSE(rig.controller->inTray());
}

TEST(TrayController, WhileUnloadingResizesChangeNothing) {
    TrayRig rig;
    rig.startUp();
    // While unloading, formResize does nothing: a resize is not undone and a minimise does not
    // send the window to the tray.
    rig.controller->setUnloading();

    rig.window.resize(700, 400);
    EXPECT_EQ(rig.window.size(), QSize(700, 400));

    rig.minimise();
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_FALSE(rig.controller->inTray());
    EXPECT_TRUE(rig.backend->calls().empty());
}

TEST(TrayController, UnloadingFromTheTrayLeavesNoIcon) {
    TrayRig rig;
    rig.startUp();
    rig.minimise();
    ASSERT_TRUE(rig.backend->iconPresent());

    rig.controller->setUnloading();
    // The icon is removed, but inTray keeps its value.
    rig.controller->removeProgramFromTray();

    EXPECT_FALSE(rig.backend->iconPresent());
    EXPECT_TRUE(rig.controller->inTray()); // tells the caller to skip the closing effect
}

TEST(TrayController, DestroyingTheControllerLeavesNoIcon) {
    TrayRig rig;
    // A second controller with a backend of its own; seen keeps a pointer to that backend after
    // ownership moves to the controller.
    auto backend = std::make_unique<RecordingBackend>();
    RecordingBackend* seen = backend.get();
    bool removedWhilePresent = false;
    {
        tray::TrayController other(&rig.window, kFixedSize, std::move(backend));
        other.showProgramInTray();
        ASSERT_TRUE(seen->iconPresent());
        // Set only after the icon was added, so the only calls seen are the ones the controller's
        // destruction makes at the closing brace.
        seen->onCall = [&removedWhilePresent](const RecordingBackend::Call& call) {
            if (call.kind == Kind::Remove && call.iconWasPresent) {
                removedWhilePresent = true;
            }
        };
    }
    EXPECT_TRUE(removedWhilePresent);
}

// Without a notification area a hidden window could not be brought back.
TEST(TrayController, WithoutANotificationAreaMinimisingKeepsTheWindowInTheTaskBar) {
    // The recording backend reports that no notification area is available.
    TrayRig rig(false);
    rig.startUp();

    rig.minimise();

    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_TRUE(rig.window.isMinimized());
    EXPECT_FALSE(rig.controller->inTray());
    EXPECT_TRUE(rig.backend->callsOf(Kind::Add).empty());

    // Restoring it the ordinary way gives the fixed size back.
    rig.window.setWindowState(Qt::WindowNoState);
    // Once the window is back in the normal state, formResize undoes resizes again.
    rig.window.resize(300, 300);
    EXPECT_EQ(rig.window.size(), kFixedSize);
    EXPECT_FALSE(rig.controller->inTray());
}

// At login the panel may come up after the program: the icon docks as soon as it is there.
TEST(TrayController, AWindowMinimisedForWantOfATrayDocksOnceOneAppears) {
    TrayRig rig(false);
    rig.controller->resetForStartup();
    // With no notification area, starting in the tray only minimises the window and starts the
    // timer that keeps looking for an area.
    rig.controller->startInTray();
    ASSERT_TRUE(rig.window.isMinimized());
    QTimer* look = rig.controller->trayLookTimer();
    EXPECT_TRUE(look->isActive());

    // While none is available, a look changes nothing and adds no icon.
    rig.controller->lookForTray();
    EXPECT_FALSE(rig.controller->inTray());
    EXPECT_TRUE(rig.backend->callsOf(Kind::Add).empty());

    rig.backend->setAvailable(true);
    // Once an area is available, the next look sends the minimised window to the tray, adds one
    // icon and stops looking.
    rig.controller->lookForTray();
    EXPECT_TRUE(rig.controller->inTray());
    EXPECT_FALSE(rig.window.isVisible());
    EXPECT_EQ(rig.backend->callsOf(Kind::Add).size(), 1U);
    EXPECT_FALSE(look->isActive());
}

TEST(TrayController, AWindowBroughtBackBeforeATrayAppearsStaysShown) {
    TrayRig rig(false);
    rig.startUp();
    rig.minimise();
    QTimer* look = rig.controller->trayLookTimer();
    ASSERT_TRUE(look->isActive());

    rig.window.setWindowState(Qt::WindowNoState);
    rig.backend->setAvailable(true);
    // The window is no longer minimised when the area appears, so the look stops the timer and
    // leaves the window shown, with no icon added.
    rig.controller->lookForTray();
    EXPECT_FALSE(look->isActive());
    EXPECT_FALSE(rig.controller->inTray());
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_TRUE(rig.backend->callsOf(Kind::Add).empty());
}

} // namespace
} // namespace korvane::test
