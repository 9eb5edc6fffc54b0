/*
 * Exercises the About window through showAbout, which the tests expect to return the same window
 * while it exists and to make it visible again. A click anywhere but on the version label hides
 * the window without destroying it. Under exec, the same click accepts the dialog. Closing with
 * the close box destroys the window, so the next showAbout builds a new one with the same content.
 * Pending deletions are run or waited for before a QPointer is checked, so that a deleted window
 * is told apart from a hidden one.
 */
#include "windows/about_window.h"

#include "wait.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace korvane::windows {
namespace {

// Finds the version text by object name; null if no child label has that name.
QLabel* versionLabel(const AboutWindow& about) {
    return about.findChild<QLabel*>(QStringLiteral("Label2"));
}

TEST(AboutWindow, ShowsThePictureAndTheVersion) {
    QWidget main;
    AboutWindow* about = AboutWindow::showAbout(&main);

    EXPECT_EQ(about->objectName(), QStringLiteral("FrmIntro"));
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About"));
    // The window matches the splash picture's 445 by 320, the size the artwork test checks.
    EXPECT_EQ(about->size(), QSize(445, 320));
    ASSERT_NE(versionLabel(*about), nullptr);
    EXPECT_EQ(versionLabel(*about)->text(), QStringLiteral("Version 3.00"));
    EXPECT_TRUE(about->isVisible());
    auto* picture = about->findChild<QLabel*>(QStringLiteral("picture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(picture)->text(QAccessible::Name),
              QStringLiteral("Korvane"))
        << "a screen reader names the picture";
    // Modal to the program, whose windows all descend from the main one, but not to its tray icon.
    EXPECT_EQ(about->windowModality(), Qt::WindowModal);
}

TEST(AboutWindow, RepeatedOpeningShowsTheSameWindowAndAClickHidesIt) {
    QWidget main;
    const QPointer<AboutWindow> first = AboutWindow::showAbout(&main);
    ASSERT_TRUE(first->isVisible());

    // A left click at 40,40 on the window itself is expected to hide it.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(40, 40));
    // Running pending deletions first means the null check below would catch a window that was
    // deleted rather than hidden.
    test::runDeferredDeletes();
    ASSERT_FALSE(first.isNull()); // hidden, not gone
    EXPECT_FALSE(first->isVisible());

    AboutWindow* second = AboutWindow::showAbout(&main);
    // The very same object comes back, and it is shown again.
    EXPECT_EQ(second, first.data());
    EXPECT_TRUE(second->isVisible());
}

TEST(AboutWindow, AClickOnTheVersionTextDoesNotHideIt) {
    QWidget main;
    AboutWindow* about = AboutWindow::showAbout(&main);

    QTest::mouseClick(versionLabel(*about), Qt::LeftButton);

    EXPECT_TRUE(about->isVisible());
}

TEST(AboutWindow, AClickEndsAModalShowing) {
    QWidget main;
    auto* about = new AboutWindow(&main);
    // The click has to arrive inside exec's own event loop, so it is queued on a zero timer before
    // exec starts; with about as the context object, the call is dropped if the window is gone
    // first.
    QTimer::singleShot(0, about, [about] { QTest::mouseClick(about, Qt::LeftButton); });

    const int result = about->exec();

    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(about->isVisible());
}

TEST(AboutWindow, TheCloseBoxUnloadsItAndTheNextOpeningCreatesItAnew) {
    QWidget main;
    const QPointer<AboutWindow> first = AboutWindow::showAbout(&main);

    first->close();
    // close does not destroy the window at once, so the test polls until the pointer turns null.
    ASSERT_TRUE(test::waitUntil([&] { return first.isNull(); }));

    const QPointer<AboutWindow> second = AboutWindow::showAbout(&main);
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
    // The new window is built fully again, version label included.
    EXPECT_EQ(versionLabel(*second)->text(), QStringLiteral("Version 3.00"));
}

} // namespace
} // namespace korvane::windows
