/*
 * Tests the log viewer, which is built on a folder, reads log.txt from it into a three-column
 * grid, and offers buttons to delete the log or close. A parameterised suite feeds file contents
 * through the constructor and compares the grid's rows, the delete button's state, the absence of
 * message boxes, and that the file is no longer held open. Per the expected rows, a line is cut at
 * its first '!' into the part before and the time after, and that first part at its first '^' into
 * name and site. The first bad line ends the load, leaves one empty spare row and disables delete.
 * Other tests cover layout, read-only cells, delete and close, and keyboard behaviour.
 */
#include "windows/log_viewer.h"

#include "desktop_font.h"
#include "message_catcher.h"
#include "temp_folder.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace korvane::windows {
namespace {

namespace fs = std::filesystem;
using Row = std::vector<std::string>;

// Copies every cell's text into rows of strings so whole grids compare with EXPECT_EQ; a cell with
// no item reads as an empty string.
std::vector<Row> rowsOf(const QTableWidget& grid) {
    std::vector<Row> rows;
    for (int r = 0; r < grid.rowCount(); ++r) {
        Row row;
        for (int c = 0; c < grid.columnCount(); ++c) {
            const QTableWidgetItem* item = grid.item(r, c);
            row.push_back(item != nullptr ? item->text().toStdString() : std::string());
        }
        rows.push_back(row);
    }
    return rows;
}

// Each widget below is found by its object name as it stands in the viewer.
QTableWidget* gridOf(const LogViewer& viewer) {
    return viewer.findChild<QTableWidget*>(QStringLiteral("log"));
}
QPushButton* deleteButton(const LogViewer& viewer) {
    return viewer.findChild<QPushButton*>(QStringLiteral("Command1"));
}
QPushButton* closeButton(const LogViewer& viewer) {
    return viewer.findChild<QPushButton*>(QStringLiteral("frmlog"));
}

// Whether this process holds any descriptor on the file.
bool processHoldsOpen(const fs::path& file) {
    // weakly_canonical resolves the path the way descriptor links report it, and also works when
    // the final part no longer exists.
    const fs::path target = fs::weakly_canonical(file);
    // Linux only: each entry under /proc/self/fd is a symbolic link to what that descriptor has
    // open.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code form makes an entry whose link cannot be read be skipped instead of
        // throwing.
        const fs::path linked = fs::read_symlink(entry.path(), error);
        if (!error && linked == target) {
            return true;
        }
    }
    return false;
}

// Only carried through into the third column, so its format is never checked; cases below use "t1"
// just as well.
const std::string kTime = "Sat, 12 Dec 2026 14:05:09 GMT";

// One parameter: the file's text, the rows the grid must then show, and whether delete may be
// pressed.
struct LoadCase {
    const char* what;
    std::string content;
    std::vector<Row> rows;
    bool deleteEnabled;
};

// Lets gtest print a case by its description instead of its bytes in failure messages.
void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.what;
}

class LogLoading : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LogLoading, FillsTheGridLineByLine) {
    const LoadCase& c = GetParam();
    test::TempFolder folder;
    folder.write("log.txt", c.content);
    // Installed before the viewer is built so any message box shown while loading is caught.
    test::MessageCatcher messages;

    LogViewer viewer(folder.path());

    EXPECT_EQ(rowsOf(*gridOf(viewer)), c.rows);
    EXPECT_EQ(deleteButton(viewer)->isEnabled(), c.deleteEnabled);
    EXPECT_TRUE(messages.texts().isEmpty());
    // The file must be closed once loading ends, whether it ended at the end of the file or at a
    // bad line.
    EXPECT_FALSE(processHoldsOpen(folder.file("log.txt")));
}

// With the 2 characters of "N^" and the 2 of "!t", a line built on this is 32763 + 4 = 32767
// characters, which is still read; "!tt" makes it 32768, which stops the load.
const std::string kLong(32767 - 4, 'x');

// Instances are named by index because the descriptions hold spaces and punctuation that gtest
// test names may not contain.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogLoading,
    ::testing::Values(
        LoadCase{"three lines, CRLF",
                 "One^http://one.example/!" + kTime + "\r\nTwo^http://two.example/a!" + kTime +
                     "\r\nThree^http://three.example/!" + kTime + "\r\n",
                 {{"One", "http://one.example/", kTime},
                  {"Two", "http://two.example/a", kTime},
                  {"Three", "http://three.example/", kTime}},
                 true},
        LoadCase{"LF line ends and no end after the last line",
                 "One^http://one.example/!t1\nTwo^http://two.example/!t2",
                 {{"One", "http://one.example/", "t1"}, {"Two", "http://two.example/", "t2"}},
                 true},
        LoadCase{"a '!' in the address ends the Site column",
                 "News^http://news.example/go!now!" + kTime + "\r\n",
                 {{"News", "http://news.example/go", "now!" + kTime}},
                 true},
        LoadCase{"only the first '^' separates", "A^b^c!t^u\r\n", {{"A", "b^c", "t^u"}}, true},
        LoadCase{"'^!' alone gives three empty cells", "^!\r\n", {{"", "", ""}}, true},
        LoadCase{"markup stays text",
                 "<b>Bold</b>^http://x.example/!<i>t</i>\r\n",
                 {{"<b>Bold</b>", "http://x.example/", "<i>t</i>"}},
                 true},
        LoadCase{"an empty file gives no rows", "", {}, true},
        LoadCase{"a bad line keeps the rows before it and the spare row",
                 "One^http://one.example/!t1\r\nTwo^http://two.example/!t2\r\nno separators\r\n"
                 "Four^http://four.example/!t4\r\n",
                 {{"One", "http://one.example/", "t1"},
                  {"Two", "http://two.example/", "t2"},
                  {"", "", ""}},
                 false},
        LoadCase{"an empty line stops the load",
                 "One^u!t\r\n\r\nThree^u!t\r\n",
                 {{"One", "u", "t"}, {"", "", ""}},
                 false},
        LoadCase{"a line without '!' stops the load",
                 "One^http://one.example/\r\n",
                 {{"", "", ""}},
                 false},
        LoadCase{"a '!' in the name stops the load",
                 "Hey!^http://one.example/!t\r\n",
                 {{"", "", ""}},
                 false},
        LoadCase{"a line of 32767 characters is read",
                 "N^" + kLong + "!t\r\n",
                 {{"N", kLong, "t"}},
                 true},
        LoadCase{"a line of 32768 characters stops the load",
                 "N^" + kLong + "!tt\r\n",
                 {{"", "", ""}},
                 false}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::to_string(info.index); });

TEST(LogViewer, WithoutALogShowsTheHeaderAndOneEmptyRow) {
    test::TempFolder folder;
    test::MessageCatcher messages;

    // Sets the font at test::kDesignedPoints before the viewer is built, since its size and column
    // widths are checked in pixels below.
    const test::DesktopFont designedFont(test::kDesignedPoints);
    LogViewer viewer(folder.path());

    EXPECT_EQ(viewer.objectName(), QStringLiteral("frmlog"));
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Log File"));
    // The window opens at 628 by 210 but may be widened past that and made shorter than that.
    EXPECT_EQ(viewer.size(), QSize(628, 210));
    // A long log can be given more room.
    EXPECT_GT(viewer.maximumSize().width(), 628);
    EXPECT_LT(viewer.minimumSize().height(), 210);
    QTableWidget* grid = gridOf(viewer);
    ASSERT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Name"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Site"));
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), QStringLiteral("Updated on"));
    // The designed blanks make the site column the widest and the name column the narrowest.
    EXPECT_GT(grid->columnWidth(1), grid->columnWidth(2));
    EXPECT_GT(grid->columnWidth(2), grid->columnWidth(0));
    // With no log, the grid still shows one empty row, and delete stays disabled.
    EXPECT_EQ(rowsOf(*grid), (std::vector<Row>{{"", "", ""}}));
    EXPECT_FALSE(deleteButton(viewer)->isEnabled());
    EXPECT_EQ(closeButton(viewer)->text(), QStringLiteral("&Close"));
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST(LogViewer, CellsCannotBeEdited) {
    test::TempFolder folder;
    folder.write("log.txt", "One^http://one.example/!t1\r\n");
    LogViewer viewer(folder.path());
    viewer.show();
    QTableWidget* grid = gridOf(viewer);

    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
    grid->setCurrentCell(0, 0);
    // Even F2 followed by typing on the current cell leaves the text as it was.
    QTest::keyClick(grid->viewport(), Qt::Key_F2);
    QTest::keyClicks(grid->viewport(), "changed");
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("One"));
}

TEST(LogViewer, AfterABadLineTheLogCanBeWrittenAndDeleted) {
    test::TempFolder folder;
    folder.write("log.txt", "One^u!t\r\nbroken\r\n");
    {
        LogViewer viewer(folder.path());
        ASSERT_FALSE(deleteButton(viewer)->isEnabled());
        // The viewer is still open, yet the file is released: the scan may append to it.
        EXPECT_FALSE(processHoldsOpen(folder.file("log.txt")));
        // Appending while the viewer is still open must succeed, and the new line lands after the
        // bad one.
        std::ofstream(folder.file("log.txt"), std::ios::app) << "Two^u!t\r\n";
    }
    // Checked after the viewer is destroyed, so its teardown must not rewrite the file either.
    EXPECT_EQ(folder.read("log.txt"), "One^u!t\r\nbroken\r\nTwo^u!t\r\n");
}

TEST(LogViewer, DeleteLogDeletesTheFileAndCloses) {
    test::TempFolder folder;
    folder.write("log.txt", "One^http://one.example/!t1\r\n");
    test::MessageCatcher messages;
    LogViewer viewer(folder.path());
    viewer.show();
    ASSERT_TRUE(deleteButton(viewer)->isEnabled());

    QTest::mouseClick(deleteButton(viewer), Qt::LeftButton);

    // One click removes the file and hides the window, with no message shown.
    EXPECT_FALSE(folder.exists("log.txt"));
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST(LogViewer, DeleteLogClosesEvenWhenTheFileCannotBeDeleted) {
    test::TempFolder folder;
    folder.write("log.txt", "One^http://one.example/!t1\r\n");
    test::MessageCatcher messages;
    LogViewer viewer(folder.path());
    viewer.show();
    // Something else now stands where the log was: a folder with content cannot be deleted.
    fs::remove(folder.file("log.txt"));
    fs::create_directories(folder.file("log.txt") / "inside");

    QTest::mouseClick(deleteButton(viewer), Qt::LeftButton);

    EXPECT_FALSE(viewer.isVisible());
    // The folder standing in its place is left untouched, and the failure shows no message.
    EXPECT_TRUE(fs::is_directory(folder.file("log.txt") / "inside"));
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST(LogViewer, CloseLeavesTheLogAlone) {
    test::TempFolder folder;
    folder.write("log.txt", "One^http://one.example/!t1\r\n");
    LogViewer viewer(folder.path());
    viewer.show();

    QTest::mouseClick(closeButton(viewer), Qt::LeftButton);

    EXPECT_FALSE(viewer.isVisible());
    // Closing hides the window and leaves the file byte for byte as it was.
    EXPECT_EQ(folder.read("log.txt"), "One^http://one.example/!t1\r\n");
}

TEST(LogViewer, AnUnreadableLogIsTreatedAsMissing) {
    test::TempFolder folder;
    // A folder named log.txt cannot be read as a file, so the grid shows the same single empty row
    // as when there is no log.
    fs::create_directories(folder.file("log.txt"));

    LogViewer viewer(folder.path());

    EXPECT_EQ(rowsOf(*gridOf(viewer)), (std::vector<Row>{{"", "", ""}}));
    EXPECT_FALSE(deleteButton(viewer)->isEnabled());
}

TEST(LogViewer, EnterNeverDeletesTheLogAndTabLeavesTheGrid) {
    test::TempFolder folder;
    std::string text;
    // Fifty rows, more than the window shows, so Enter and Tab have rows to act on.
    for (int i = 1; i <= 50; ++i) {
        text += "Site" + std::to_string(i) + "^http://s" + std::to_string(i) + ".example/!t\r\n";
    }
    folder.write("log.txt", text);
    LogViewer viewer(folder.path());
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    QTableWidget* grid = gridOf(viewer);
    // No button may be default or auto-default, since Enter in a dialog presses the default button
    // and could delete the log.
    for (QPushButton* button : viewer.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    }

    grid->setFocus();
    grid->setCurrentCell(3, 0);
    QTest::keyClick(grid, Qt::Key_Return);
    QTest::keyClick(grid, Qt::Key_Enter);
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_EQ(folder.read("log.txt"), text);

    // Tab and Shift+Tab must move focus out of the grid instead of stepping between cells.
    for (const auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        grid->setFocus();
        QTest::keyClick(grid, key);
        EXPECT_NE(QApplication::focusWidget(), grid) << key;
    }
}

TEST(LogViewer, RowsAreCompactSoTheGridShowsSeveralLines) {
    test::TempFolder folder;
    std::string text;
    for (int i = 1; i <= 20; ++i) {
        text += "Site" + std::to_string(i) + "^http://s" + std::to_string(i) + ".example/!t\r\n";
    }
    folder.write("log.txt", text);
    LogViewer viewer(folder.path());
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    QTableWidget* grid = gridOf(viewer);
    // Each row is the font's line height plus 6 pixels.
    EXPECT_EQ(grid->rowHeight(0), grid->fontMetrics().height() + 6);
    // Rows fully inside the grid's viewport.
    int shown = 0;
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QRect place = grid->visualItemRect(grid->item(row, 0));
        // A row counts only when its first cell's rectangle lies wholly inside the viewport, so at
        // least 5 whole rows must be visible.
        shown += grid->viewport()->rect().contains(place) ? 1 : 0;
    }
    EXPECT_GE(shown, 5);
}

} // namespace
} // namespace korvane::windows
