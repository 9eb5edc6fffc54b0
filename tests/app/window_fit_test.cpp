// Run on screens of 1366x768 and 1920x1080 at scales 1, 1.5 and 2 (tests/app/CMakeLists.txt):
// every window opens wholly on the screen, and every button in it can be brought into sight.
#include "every_window.h"

#include "desktop_font.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace korvane::test {
namespace {

QRect available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

std::string text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// Where a control shows on the screen once its scroll area, if any, has scrolled it into sight.
QRect broughtIntoSight(QWidget* control) {
    for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(control, 0, 0);
            const QRect inSight(area->viewport()->mapToGlobal(QPoint(0, 0)),
                                area->viewport()->size());
            return QRect(control->mapToGlobal(QPoint(0, 0)), control->size()).intersected(inSight);
        }
    }
    return {control->mapToGlobal(QPoint(0, 0)), control->size()};
}

TEST(WindowFit, TheScreenIsTheOneAsked) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double scale = std::atof(std::getenv("QT_SCALE_FACTOR"));
    EXPECT_EQ(screen->devicePixelRatio(), scale);
    const int width = std::atoi(std::getenv("KORVANE_TEST_SCREEN_WIDTH"));
    EXPECT_NEAR(available().width(), width / scale, 1.0);
}

class WindowFitAtFont : public ::testing::TestWithParam<double> {};

TEST_P(WindowFitAtFont, EveryWindowOpensWhollyOnTheScreenWithEveryButtonInReach) {
    const DesktopFont font(GetParam());
    EveryWindow every;
    const QRect area = available();
    for (const EveryWindow::Opener& opener : every.openers()) {
        SCOPED_TRACE(opener.name);
        QWidget* window = opener.open();
        ASSERT_NE(window, nullptr);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // The frame arrives with the native window; the placement follows it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(window->frameGeometry()); }, 2000))
            << text(window->frameGeometry()) << " on " << text(area);
        // Centred by its size, not by a corner: a window smaller than the screen never has its
        // top-left at the screen's centre.
        EXPECT_NE(window->frameGeometry().topLeft(), area.center());
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(window) || button->text().isEmpty()) {
                continue;
            }
            const QRect shown = broughtIntoSight(button);
            // A check box a layout stretches across the window is in sight with its box and text.
            const int needed = std::min(button->width(), button->sizeHint().width());
            EXPECT_GE(shown.width(), needed)
                << button->text().toStdString() << " only partly in sight";
            EXPECT_EQ(shown.height(), button->height())
                << button->text().toStdString() << " only partly in sight";
            EXPECT_TRUE(area.contains(shown))
                << button->text().toStdString() << " at " << text(shown) << " on " << text(area);
        }
        if (window != &every.main()) {
            window->hide();
        }
    }
}

// The desktop's usual font, and the largest one the windows are measured at.
INSTANTIATE_TEST_SUITE_P(AtDesktopFonts, WindowFitAtFont, ::testing::Values(9.0, 12.0));

} // namespace
} // namespace korvane::test
