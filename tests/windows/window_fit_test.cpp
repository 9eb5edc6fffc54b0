/*
 * Opens each of the program's windows with a small shown owner widget and checks that the window,
 * frame included, and every visible push button lie inside the primary screen's available area.
 * expectFullyVisible shows a window, waits until it is exposed and then polls until its frame
 * fits, because the frame and final placement arrive with the native window. The content is chosen
 * so the windows ask for a lot of room: thirty long site rows, a 200-line diff and a second,
 * cascaded Changes window.
 */
#include "diff/line_diff.h"
#include "windows/about_window.h"
#include "windows/changes_window.h"
#include "windows/help_window.h"
#include "windows/log_viewer.h"
#include "windows/page_filter_window.h"
#include "windows/site_status_window.h"
#include "windows/update_checker.h"

#include "site_list_text.h"
#include "temp_folder.h"
#include "wait.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Run at QT_SCALE_FACTOR=2 on a 1280x1024 screen: 640x512 device-independent pixels, less than
// several windows ask for.
namespace korvane::windows {
namespace {

// In device-independent pixels, the same units as frameGeometry and mapToGlobal.
QRect available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The window and everything in it lies on the screen, its frame included; each push button too.
void expectFullyVisible(QWidget* window, const char* what) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << what;
    const QRect area = available();
    // The frame arrives with the native window; the placement follows it.
    EXPECT_TRUE(test::waitUntil([&] { return area.contains(window->frameGeometry()); }, 2000))
        << what << ": " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on "
        << area.width() << "x" << area.height();
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->isVisible()) {
            // The button's rectangle in global coordinates, built from its mapped top-left corner
            // and its size.
            const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(area.contains(onScreen)) << what << ": " << button->text().toStdString();
        }
    }
}

// Guards the environment: at another scale or screen size the fit checks below would prove less.
TEST(WindowFit, TheScreenIsTheSmallOneAsked) {
    EXPECT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    EXPECT_EQ(available().width(), 640);
}

TEST(WindowFit, EveryWindowOpensWhollyOnTheAvailableScreen) {
    const test::TempFolder folder;
    auto owner = std::make_unique<QWidget>();
    // A small shown owner near the top-left corner, passed to every window opened below.
    owner->resize(574, 220);
    owner->move(40, 40);
    owner->show();

    std::vector<history::SiteStatusRow> rows(30);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].name = "Site " + std::to_string(i);
        // Addresses of more than 80 characters make the status table want to be wide.
        rows[i].address = "http://127.0.0.1/" + std::string(80, 'p') + std::to_string(i);
        rows[i].outcome = "fetched";
    }
    expectFullyVisible(SiteStatusWindow::showStatus(
                           [rows] {
                               return SiteStatusWindow::Snapshot{rows, {}};
                           },
                           owner.get()),
                       "Site Status");

    std::vector<std::string> before(200, "line");
    std::vector<std::string> after = before;
    // One changed line in the middle of 200 gives the diff a hunk to display.
    after[100] = "changed";
    ChangesWindow* changes = ChangesWindow::showChanges(
        QStringLiteral("http://127.0.0.1/a"),
        [&] {
            ChangesWindow::Content content;
            content.address = QStringLiteral("http://127.0.0.1/a");
            content.change.state = history::LatestChange::State::TextChanged;
            content.change.hunks = diff::lineDiff(before, after);
            return content;
        },
        owner.get());
    // Measuring waits until building() turns false, so the window is checked with its content in
    // place.
    ASSERT_TRUE(test::waitUntil([changes] { return !changes->building(); }));
    expectFullyVisible(changes, "Changes");
    // A later one, cascaded, is on the screen as well.
    expectFullyVisible(ChangesWindow::showChanges(
                           QStringLiteral("http://127.0.0.1/b"),
                           [] {
                               ChangesWindow::Content content;
                               content.address = QStringLiteral("http://127.0.0.1/b");
                               return content;
                           },
                           owner.get()),
                       "second Changes");

    // The help page is written into the temporary folder before the help window is pointed at it.
    folder.write("Korvane.html", "<h1 id=contents>Contents</h1>");
    expectFullyVisible(
        HelpWindow::showContents(QString::fromStdString((folder.path() / "Korvane.html").string()),
                                 owner.get()),
        "Help");

    LogViewer viewer(folder.path(), owner.get());
    expectFullyVisible(&viewer, "Log");
    // Nothing listens there: the check ends at once.
    UpdateChecker checker(QStringLiteral("http://127.0.0.1:9"),
                          QStringLiteral("http://127.0.0.1:9/korvane/"), owner.get());
    expectFullyVisible(&checker, "Update");
    expectFullyVisible(AboutWindow::showAbout(owner.get()), "About");
    // The page filter is kept only for a site of the list.
    folder.write("sites.ini", test::sitesFile({"A^http://127.0.0.1/a!new"}));
    expectFullyVisible(
        PageFilterWindow::showFor(folder.path(), QStringLiteral("http://127.0.0.1/a"), owner.get()),
        "Page Filter");
    HelpWindow::closeAll();
}

} // namespace
} // namespace korvane::windows
