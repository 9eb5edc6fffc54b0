// The site grid's context menu: "&Filter..." asks for the page filter of the site it was opened
// on, over the dialog.
#include "setup_fixture.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>

namespace korvane::test {
namespace {

class GridMenu : public SetupFixture {
protected:
    // The menu as the desktop opens it: on the row under the pointer, or from the keyboard.
    QMenu* menuOn(int row) {
        QContextMenuEvent::Reason reason =
            row >= 0 ? QContextMenuEvent::Mouse : QContextMenuEvent::Keyboard;
        QWidget* target = client;
        QPoint place;
        if (row >= 0) {
            target = client->viewport();
            place = client->visualItemRect(client->item(row, 1)).center();
        } else {
            client->setFocus();
        }
        QContextMenuEvent event(reason, place, target->mapToGlobal(place));
        QApplication::sendEvent(target, &event);
        QMenu* shown = nullptr;
        for (QMenu* menu : dialog->findChildren<QMenu*>(QStringLiteral("clientMenu"))) {
            if (menu->isVisible()) {
                shown = menu;
            }
        }
        EXPECT_NE(shown, nullptr);
        return shown;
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

} // namespace
} // namespace korvane::test
