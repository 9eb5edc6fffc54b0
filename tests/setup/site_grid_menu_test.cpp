// The site grid's context menu: "&Filter..." opens the page filter of the site it was opened on.
#include "setup_fixture.h"

#include "filter/filter_file.h"
#include "windows/page_filter_window.h"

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

    QList<windows::PageFilterWindow*> filterWindows() {
        QList<windows::PageFilterWindow*> shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<windows::PageFilterWindow*>(w);
                window != nullptr && window->isVisible()) {
                shown.append(window);
            }
        }
        return shown;
    }
};

TEST_F(GridMenu, FilterOpensThePageFilterOfTheSiteClickedOrCurrent) {
    writeSites({"One^http://127.0.0.1/one!new", "Two^http://127.0.0.1/two!new",
                "Three^http://127.0.0.1/three!new"});
    ASSERT_TRUE(filter::FilterFile(folder.path()).setSelect("http://127.0.0.1/two", "#price"));
    open();

    QMenu* menu = menuOn(1);
    ASSERT_NE(menu, nullptr);
    QAction* filter = menu->findChild<QAction*>(QStringLiteral("mnuFilter"));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->text(), QStringLiteral("&Filter..."));
    EXPECT_EQ(client->currentRow(), 1) << "the row clicked becomes the current one";
    filter->trigger();
    menu->close();
    QList<windows::PageFilterWindow*> shown = filterWindows();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->address(), QStringLiteral("http://127.0.0.1/two"));
    EXPECT_EQ(shown[0]->findChild<QLineEdit*>(QStringLiteral("txtSelect"))->text(),
              QStringLiteral("#price"));
    EXPECT_EQ(shown[0]->parentWidget(), dialog.get()) << "over the dialog, not behind it";
    shown[0]->close();

    // From the keyboard: the current row.
    client->setCurrentCell(2, 0);
    menu = menuOn(-1);
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction*>(QStringLiteral("mnuFilter"))->trigger();
    menu->close();
    shown = filterWindows();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->address(), QStringLiteral("http://127.0.0.1/three"));
    shown[0]->close();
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
    EXPECT_TRUE(filterWindows().isEmpty());
}

} // namespace
} // namespace korvane::test
