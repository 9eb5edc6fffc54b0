#include "windows/site_status_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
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

QStringList column(const QTableWidget& table, int c) {
    QStringList texts;
    for (int r = 0; r < table.rowCount(); ++r) {
        texts << table.item(r, c)->text();
    }
    return texts;
}

TEST(SiteStatusWindow, ShowsTheRowsFailingFirstAsPlainTextAndSortsByAClickedHeading) {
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
    EXPECT_EQ(column(*table, 2)[2], QString());
    EXPECT_FALSE(window->findChild<QLabel*>(QStringLiteral("message"))->isVisibleTo(window));

    // A click on "Name" sorts by name; a click on "Last fetched" by time, then newest first.
    const QHeaderView* header = table->horizontalHeader();
    auto clickHeading = [&](int c) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(c) + 5, header->height() / 2));
    };
    clickHeading(0);
    EXPECT_EQ(column(*table, 0), (QStringList{"alpha", "mid", "zeta <b>z</b>"}));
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
    QCoreApplication::processEvents();
    EXPECT_TRUE(alive.isNull() || !window->isVisible());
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

} // namespace
} // namespace korvane::windows
