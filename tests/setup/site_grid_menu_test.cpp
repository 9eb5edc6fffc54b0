// The site grid's context menu: "&Filter..." asks for the page filter of the site it was opened
// on, over the dialog.
#include "setup_fixture.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

namespace korvane::test {
namespace {

class GridMenu : public SetupFixture {
protected:
    // The menu as the desktop opens it: on the row under the pointer, or from the keyboard with
    // Shift+F10 on the focused grid.
    QMenu* menuOn(int row) {
        if (row >= 0) {
            const QPoint place = client->visualItemRect(client->item(row, 1)).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, place,
                                    client->viewport()->mapToGlobal(place));
            QApplication::sendEvent(client->viewport(), &event);
        } else {
            client->setFocus();
            EXPECT_EQ(QApplication::focusWidget(), client);
            QTest::keyClick(client, Qt::Key_F10, Qt::ShiftModifier);
        }
        QMenu* shown = nullptr;
        for (QMenu* menu : dialog->findChildren<QMenu*>(QStringLiteral("clientMenu"))) {
            if (menu->isVisible()) {
                shown = menu;
            }
        }
        EXPECT_NE(shown, nullptr);
        return shown;
    }

    // The row that shows the address, or -1.
    int rowOf(const QString& address) const {
        for (int row = 0; row < client->rowCount(); ++row) {
            if (cell(row, 1) == address) {
                return row;
            }
        }
        return -1;
    }

    // Opens the menu on the row, chooses Filter... and says whether it was offered.
    bool filterOffered(int row) {
        QMenu* menu = menuOn(row);
        if (menu == nullptr) {
            return false;
        }
        QAction* filter = menu->findChild<QAction*>(QStringLiteral("mnuFilter"));
        const bool offered = filter != nullptr && filter->isEnabled();
        if (filter != nullptr) {
            filter->trigger();
        }
        menu->close();
        return offered;
    }

    std::vector<std::string> filterCalls() const {
        std::vector<std::string> found;
        for (const std::string& call : host.calls) {
            if (call.rfind("openPageFilter", 0) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }
};

TEST_F(GridMenu, FilterOpensThePageFilterOfTheSiteClickedOrCurrent) {
    writeSites({"One^http://127.0.0.1/one!new", "Two^ http://127.0.0.1/two !new",
                "Three^http://127.0.0.1/three!new"});
    open();

    QMenu* menu = menuOn(1);
    ASSERT_NE(menu, nullptr);
    QAction* filter = menu->findChild<QAction*>(QStringLiteral("mnuFilter"));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->text(), QStringLiteral("&Filter..."));
    EXPECT_EQ(client->currentRow(), 1) << "the row clicked becomes the current one";
    filter->trigger();
    menu->close();
    EXPECT_EQ(filterCalls(), std::vector<std::string>{"openPageFilter http://127.0.0.1/two"});
    EXPECT_EQ(host.filterOver, dialog.get()) << "over the dialog, not behind it";

    // From the keyboard: the current row.
    client->setCurrentCell(2, 0);
    menu = menuOn(-1);
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction*>(QStringLiteral("mnuFilter"))->trigger();
    menu->close();
    EXPECT_EQ(filterCalls(), (std::vector<std::string>{"openPageFilter http://127.0.0.1/two",
                                                       "openPageFilter http://127.0.0.1/three"}));
}

TEST_F(GridMenu, AnEmptyListOffersNothingToFilter) {
    open();
    QMenu* menu = menuOn(0);
    ASSERT_NE(menu, nullptr);
    QAction* filter = menu->findChild<QAction*>(QStringLiteral("mnuFilter"));
    ASSERT_NE(filter, nullptr);
    EXPECT_FALSE(filter->isEnabled());
    filter->trigger();
    menu->close();
    EXPECT_TRUE(filterCalls().empty());
}

// A filter is kept only for a site of the list on disk: a site another program has removed, or
// one added during a scan (written when the pass ends), is not offered one yet.
TEST_F(GridMenu, FilterIsOfferedOnlyForASiteTheListOnDiskHolds) {
    const QString one = QStringLiteral("http://127.0.0.1/one");
    const QString two = QStringLiteral("http://127.0.0.1/two");
    const QString three = QStringLiteral("http://127.0.0.1/three");
    writeSites({"One^http://127.0.0.1/one!new", "Two^http://127.0.0.1/two!new"});
    open();
    writeSites({"One^http://127.0.0.1/one!new"}); // another program removed Two
    ASSERT_EQ(rowOf(two), 1) << "the dialog still shows it";
    EXPECT_TRUE(filterOffered(rowOf(one)));
    EXPECT_FALSE(filterOffered(rowOf(two)));
    EXPECT_EQ(filterCalls(), std::vector<std::string>{"openPageFilter http://127.0.0.1/one"});

    host.scanning = true;
    add(QStringLiteral("Three"), three);
    ASSERT_NE(rowOf(three), -1);
    EXPECT_FALSE(filterOffered(rowOf(three))) << "not on disk before the pass ends";
    host.endPass();
    ASSERT_NE(rowOf(three), -1);
    EXPECT_TRUE(filterOffered(rowOf(three)));
    EXPECT_EQ(filterCalls(), (std::vector<std::string>{"openPageFilter http://127.0.0.1/one",
                                                       "openPageFilter http://127.0.0.1/three"}));
}

} // namespace
} // namespace korvane::test
