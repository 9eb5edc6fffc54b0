/*
 * Exercises the site status window through what it shows: the window is built either from fixed
 * rows or from a read function returning a Snapshot, then its table named "sites" and label named
 * "message" are found by object name and checked, clicked and typed into. The helper row builds
 * the input rows and column reads back what the table shows, in the table's present order. Windows
 * made with new are watched through QPointer, so a test can tell whether closing or an owner's end
 * deleted them, and delete only what is still alive.
 */
#include "windows/site_status_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace korvane::windows {
namespace {

using namespace std::chrono_literals;

history::SiteStatusRow row(const std::string& name, const std::string& outcome, bool failing,
                           std::optional<history::Clock::time_point> fetched) {
    history::SiteStatusRow r;
    r.name = name;
    r.address = "http://127.0.0.1/" + name;
    r.outcome = outcome;
    r.failing = failing;
    r.lastFetched = fetched;
    return r;
}

// Reads top to bottom as the table now stands, so after a sort the list follows the sorted order;
// every cell of column c must hold an item, since item() is used without a null check.
QStringList column(const QTableWidget& table, int c) {
    QStringList texts;
    for (int r = 0; r < table.rowCount(); ++r) {
        texts << table.item(r, c)->text();
    }
    return texts;
}

TEST(SiteStatusWindow, ShowsTheRowsFailingFirstAsPlainTextAndSortsByAClickedHeading) {
    // A fixed time keeps the time sort the same on every run: zeta was fetched an hour after
    // alpha, and mid never was.
    const history::Clock::time_point t(1'800'000'000s);
    auto* window = new SiteStatusWindow({row("zeta <b>z</b>", "could not connect", true, t + 1h),
                                         row("alpha", "fetched", false, t),
                                         row("mid", "not fetched yet", false, std::nullopt)},
                                        QString());
    QPointer<SiteStatusWindow> alive(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Site Status"));
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("sites"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columnCount(), 5);
    // The order given: the failing site first. A name that looks like markup is shown as typed.
    EXPECT_EQ(column(*table, 0), (QStringList{"zeta <b>z</b>", "alpha", "mid"}));
    EXPECT_EQ(column(*table, 4), (QStringList{"could not connect", "fetched", "not fetched yet"}));
    // Row 2 is still mid, whose lastFetched is empty, so its time cell is blank rather than a
    // made-up time.
    EXPECT_EQ(column(*table, 2)[2], QString());
    EXPECT_FALSE(window->findChild<QLabel*>(QStringLiteral("message"))->isVisibleTo(window));

    // A click on "Name" sorts by name; a click on "Last fetched" by time, then newest first.
    const QHeaderView* header = table->horizontalHeader();
    // Clicks 5 pixels inside the heading's left edge at half the header's height, so it lands on
    // heading c whatever the column widths are.
    auto clickHeading = [&](int c) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(c) + 5, header->height() / 2));
    };
    clickHeading(0);
    EXPECT_EQ(column(*table, 0), (QStringList{"alpha", "mid", "zeta <b>z</b>"}));
    // The first click sorts ascending, with the site never fetched first: mid, then alpha at t,
    // then zeta at t + 1h; the second click reverses this, newest first.
    clickHeading(2);
    EXPECT_EQ(column(*table, 0), (QStringList{"mid", "alpha", "zeta <b>z</b>"}));
    clickHeading(2);
    EXPECT_EQ(column(*table, 0), (QStringList{"zeta <b>z</b>", "alpha", "mid"}));

    // Nothing can be edited; Tab leaves the table; Enter there does not close the window.
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    auto* close = window->findChild<QPushButton*>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->isDefault());
    EXPECT_FALSE(close->autoDefault());
    table->setFocus();
    table->setCurrentCell(0, 0);
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), close);
    QTest::keyClick(close, Qt::Key_Space);
    // Lets the button's click take effect; the window may then be deleted or only hidden, and
    // either passes.
    QCoreApplication::processEvents();
    EXPECT_TRUE(alive.isNull() || !window->isVisible());
    // Deleting the pointer QPointer gives back is a no-op when it is already null, so this frees
    // the window only if closing did not.
    delete alive.data();
}

TEST(SiteStatusWindow, SaysWhenTheHistoryCannotBeRead) {
    SiteStatusWindow window({row("a", "not fetched yet", false, std::nullopt)},
                            QStringLiteral("The page history cannot be read: <i>broken</i>"));
    const auto* message = window.findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisibleTo(&window));
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), QStringLiteral("The page history cannot be read: <i>broken</i>"));
}

TEST(SiteStatusWindow, TheOutcomeColumnIsInSightAtTheDefaultSize) {
    // A 300-character path and wordy outcomes would, if columns grew to fit, push the outcome
    // column out of sight.
    const std::string longPath(300, 'x');
    std::vector<history::SiteStatusRow> rows;
    for (const char* outcome : {"could not fetch (Weird new failure of a rather wordy kind "
                                "that goes on and on)",
                                "server error 404", "fetched"}) {
        history::SiteStatusRow r = row("A site with a long name of many words", outcome, true,
                                       history::Clock::time_point(1'800'000'000s));
        r.address = "http://127.0.0.1/" + longPath;
        r.lastChanged = r.lastFetched;
        rows.push_back(r);
    }
    SiteStatusWindow window(rows, QString());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto* table = window.findChild<QTableWidget*>(QStringLiteral("sites"));
    const QHeaderView* header = table->horizontalHeader();
    const int outcome = 4;
    // The outcome column's right edge must lie inside the visible part of the table.
    EXPECT_LE(header->sectionViewportPosition(outcome) + header->sectionSize(outcome),
              table->viewport()->width());
    EXPECT_GE(header->sectionSize(outcome),
              table->fontMetrics().horizontalAdvance("server error 404"));
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    // What does not fit is in the cell's tooltip.
    EXPECT_TRUE(table->item(0, 1)->toolTip().contains(QString::fromStdString(longPath)));
}

TEST(SiteStatusWindow, RefreshReadsAgainAndKeepsTheSortingChosen) {
    const history::Clock::time_point t(1'800'000'000s);
    std::vector<history::SiteStatusRow> rows{row("b", "fetched", false, t),
                                             row("a", "not fetched yet", false, std::nullopt)};
    QString problem;
    int reads = 0;
    // The read function captures rows and problem by reference, so a later refresh sees their new
    // values; reads counts each call.
    auto* window = new SiteStatusWindow(
        [&] {
            ++reads;
            return SiteStatusWindow::Snapshot{rows, problem};
        },
        nullptr);
    QPointer<SiteStatusWindow> alive(window);
    window->show();
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("sites"));
    EXPECT_EQ(reads, 1);
    // The sort is chosen before the refresh: the new rows arrive as c, b, a yet must still show as
    // a, b, c.
    table->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(column(*table, 0), (QStringList{"a", "b"}));

    rows = {row("c", "server error 500", true, t + 1h), row("b", "fetched", false, t + 1h),
            row("a", "fetched", false, t + 1h)};
    problem = QStringLiteral("damaged");
    window->refresh();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(column(*table, 0), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(column(*table, 4), (QStringList{"fetched", "fetched", "server error 500"}));
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("message"))->isVisibleTo(window));
    window->close();
    // Closing deletes the window later rather than at once, so the pointer is polled until it goes
    // null.
    QTRY_VERIFY(alive.isNull());
}

TEST(SiteStatusWindow, OneWindowOfItsOwnRaisedAgainAndGoneWithItsOwner) {
    auto owner = std::make_unique<QWidget>();
    owner->show();
    int reads = 0;
    const auto read = [&reads] {
        ++reads;
        return SiteStatusWindow::Snapshot{{row("a", "fetched", false, std::nullopt)}, {}};
    };
    // The window is owned by owner, which is why resetting owner below deletes it at once.
    QPointer<SiteStatusWindow> first = SiteStatusWindow::showStatus(read, owner.get());
    ASSERT_TRUE(first);
    EXPECT_EQ(SiteStatusWindow::openWindow(), first.data());
    // Neither transient for the main window nor a dialog: the window manager would minimise the
    // main window with it.
    ASSERT_NE(first->windowHandle(), nullptr);
    EXPECT_EQ(first->windowHandle()->transientParent(), nullptr);
    EXPECT_EQ(first->windowHandle()->type(), Qt::Window);
    // Minimising the status window must leave the owner as it was.
    first->showMinimized();
    QTRY_VERIFY(first->isMinimized());
    EXPECT_FALSE(owner->isMinimized());

    // Asked for again: the same window, shown again and read afresh.
    EXPECT_EQ(SiteStatusWindow::showStatus(read, owner.get()), first.data());
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(reads, 2);

    owner.reset();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(SiteStatusWindow::openWindow(), nullptr);
}

} // namespace
} // namespace korvane::windows
