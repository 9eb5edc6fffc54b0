// The changed-sites list's context menu, Ctrl+D and the changes window, and the window's pass
// with the page history.
#include "app/changed_list_menu.h"
#include "app/main_window.h"
#include "filter/filter_file.h"
#include "history/history_store.h"
#include "store/site_list_file.h"
#include "tray/tray_icon_backend.h"
#include "windows/changes_window.h"
#include "windows/page_filter_window.h"

#include "http_server.h"
#include "main_window_fixture.h"
#include "message_catcher.h"
#include "recording_tray.h"
#include "temp_folder.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace korvane::app {
namespace {

using korvane::test::TempFolder;

// Records the addresses that QDesktopServices hands to the http handler, so opening a page in a
// test is captured here instead of reaching a browser. setUrlHandler is given the slot's name as a
// string and calls it by that name, so renaming open() silently stops the capture; Q_OBJECT is why
// the moc file is included at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every address passed to the handler, in order and with duplicates kept.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// The changes window shown, once its content has been read on its own thread.
QWidget* changesWindow() {
    // Only a visible window named "frmChanges" counts. Returns nullptr when none is shown, which
    // the Ctrl+D test uses to check that nothing opened.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("frmChanges") && w->isVisible()) {
            auto* window = qobject_cast<windows::ChangesWindow*>(w);
            // Waits within qWaitFor's default timeout until the window has finished reading its
            // content, so callers can check its labels and diff at once. A timeout is recorded as
            // a failure, but the window is still returned.
            EXPECT_TRUE(QTest::qWaitFor([window] { return !window->building(); }));
            return w;
        }
    }
    return nullptr;
}

// Closes every changes window by name, hidden ones included, so no window carries over into the
// next test or outlives the main window.
void closeChangesWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("frmChanges")) {
            w->close();
        }
    }
    // Runs the deletions that closing queued with deleteLater, so closed windows are really gone
    // before the next lookup of top-level widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A loopback HTTP server serves the text in m_pages under /page/<name>. Tests write the site list
// and filters into m_folder first, then call start() to load the main window over that folder, and
// change pages between passes with setPage.
class ChangesMenu : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler runs on the server's thread while setPage writes from the test thread, so
        // both take m_mutex. An unknown name is inserted by operator[] and served as empty
        // content.
        m_server.server().Get(
            R"(/page/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard lock(m_mutex);
                response.set_content(m_pages[request.matches[1].str()], "text/html");
            });
        // Started only after the route is registered, so the first request already finds the
        // handler.
        m_server.start();
    }
    void TearDown() override {
        // Changes windows are closed before the main window is destroyed, so none is left behind
        // once the window goes.
        closeChangesWindows();
        m_window.reset();
    }

    void start() {
        // Must come after the test has written its files into m_folder, because every test here
        // writes them before this call.
        m_window = korvane::test::loadedWindow(m_folder.path());
        // Makes the main window the active one, so that focus and the key clicks sent below reach
        // its widgets.
        QApplication::setActiveWindow(m_window.get());
    }
    void setPage(const std::string& name, const std::string& content) {
        std::lock_guard lock(m_mutex);
        m_pages[name] = content;
    }
    // The address the loopback server answers for /page/<page>, matching the route set up in
    // SetUp.
    std::string url(const std::string& page) { return m_server.url("/page/" + page); }
    QListWidget* list() const { return m_window->findChild<QListWidget*>(QStringLiteral("List1")); }
    QStringList listed() const {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i) {
            out.append(list()->item(i)->text());
        }
        return out;
    }
    // A right-click on an entry, as the desktop delivers it.
    QMenu* rightClick(int row) {
        // The centre of the row's rectangle, in viewport coordinates, so the click lands on that
        // entry.
        const QPoint place = list()->visualItemRect(list()->item(row)).center();
        // The right-button click comes first; it moves the current row to the clicked entry, as
        // the highlight test checks.
        QTest::mouseClick(list()->viewport(), Qt::RightButton, Qt::NoModifier, place);
        // The context-menu event is sent by hand after the click, carrying the same point in local
        // and global coordinates, in the order the desktop delivers them.
        QContextMenuEvent event(QContextMenuEvent::Mouse, place,
                                list()->viewport()->mapToGlobal(place));
        QApplication::sendEvent(list()->viewport(), &event);
        QMenu* menu = m_window->listMenu().menu();
        EXPECT_TRUE(menu->isVisible());
        return menu;
    }
    // Shift+F10 pressed on the focused list (the Menu key is turned into the same menu request
    // by the desktop, which the offscreen platform has not).
    QMenu* menuKey() {
        // The key is sent to the list, so focus is set and then checked; a failed check means the
        // key went nowhere.
        list()->setFocus();
        EXPECT_EQ(QApplication::focusWidget(), list());
        QTest::keyClick(list(), Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = m_window->listMenu().menu();
        EXPECT_TRUE(menu->isVisible());
        return menu;
    }
    QString status() const {
        return m_window->findChild<QLabel*>(QStringLiteral("lblinfo"))->text();
    }
    // Enabled flags in menu order: Open Page, Show Changes, Filter..., Delete.
    std::vector<bool> enabled(QMenu* menu) {
        std::vector<bool> out;
        for (QAction* a : menu->actions()) {
            out.push_back(a->isEnabled());
        }
        return out;
    }
    QAction* action(QMenu* menu, const char* name) {
        // Looks the action up by object name among the menu's children; returns null when no such
        // child exists.
        return menu->findChild<QAction*>(QLatin1String(name));
    }
    // The page filter windows on screen.
    static QList<windows::PageFilterWindow*> filterWindows() {
        // Closed windows that still await deletion are hidden and therefore left out.
        QList<windows::PageFilterWindow*> shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<windows::PageFilterWindow*>(w);
                window != nullptr && window->isVisible()) {
                shown.append(window);
            }
        }
        return shown;
    }
    std::string page(const std::string& text, int stamp) {
        // The script's number changes with stamp while the body stays the same, so two pages can
        // differ in markup alone. For example, page("<p>x</p>", 2) gives "<html><head><script>var
        // t=2</script></head><body><p>x</p></body></html>".
        return "<html><head><script>var t=" + std::to_string(stamp) + "</script></head><body>" +
               text + "</body></html>";
    }

    TempFolder m_folder;
    korvane::test::HttpServer m_server;
    // Guards m_pages, which is shared with the server's thread.
    std::mutex m_mutex;
    std::map<std::string, std::string> m_pages;
    // Declared last, so it is destroyed before the page map, the server and the temporary folder.
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(ChangesMenu, TheMenuOpensTheEntryAsADoubleClickDoesAndDeletesAsTheButtonDoes) {
    start();
    list()->addItems({"http://127.0.0.1/one", "http://127.0.0.1/two", "http://127.0.0.1/three"});
    UrlCatcher catcher;
    // Routes every http address opened through QDesktopServices to the catcher's open slot.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");

    // Row 1 is the "two" entry.
    QMenu* menu = rightClick(1);
    QStringList texts;
    for (QAction* a : menu->actions()) {
        texts.append(a->text());
    }
    // The & marks each item's keyboard mnemonic.
    EXPECT_EQ(texts, (QStringList{"&Open Page", "&Show Changes", "&Filter...", "&Delete"}));
    action(menu, "mnuOpenPage")->trigger();
    // trigger() does not close the menu, so it is hidden before the next right-click.
    menu->hide();
    // Unset before the catcher, a local, goes out of scope, so no handler is left pointing at it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(catcher.opened, (QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1/two"))}));

    // Row 2 is "three", the entry the Delete below must remove.
    menu = rightClick(2);
    action(menu, "mnuDelete")->trigger();
    menu->hide();
    EXPECT_EQ(listed(), (QStringList{"http://127.0.0.1/one", "http://127.0.0.1/two"}));
}

TEST_F(ChangesMenu, FilterOpensThePageFilterOfTheChosenEntryOncePerSite) {
    store::SiteListFile(m_folder.path())
        .writeAll({{"One", "http://127.0.0.1/one", "new"}, {"Two", "http://127.0.0.1/two", "new"}});
    // Only "two" has a stored selector, so the window opened for it must show "#price".
    filter::FilterFile(m_folder.path()).setSelect("http://127.0.0.1/two", "#price");
    start();
    list()->addItems({"http://127.0.0.1/one", "http://127.0.0.1/two"});
    // The second pass must find the same single window again rather than a second one for the same
    // site.
    for (int pass = 0; pass < 2; ++pass) {
        QMenu* menu = rightClick(1);
        action(menu, "mnuFilter")->trigger();
        menu->hide();
        const QList<windows::PageFilterWindow*> shown = filterWindows();
        ASSERT_EQ(shown.size(), 1) << "pass " << pass;
        EXPECT_EQ(shown[0]->address(), QStringLiteral("http://127.0.0.1/two"));
        EXPECT_EQ(shown[0]->findChild<QLineEdit*>(QStringLiteral("txtSelect"))->text(),
                  QStringLiteral("#price"));
    }
    filterWindows()[0]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Nothing is left on screen once the window is closed and its deletion has run.
    EXPECT_TRUE(filterWindows().isEmpty());

    // What the Setup grid's menu asks of the window: the same window, over the dialog asking.
    m_window->openPageFilter(QStringLiteral("http://127.0.0.1/two"), m_window.get());
    ASSERT_EQ(filterWindows().size(), 1);
    EXPECT_EQ(filterWindows()[0]->address(), QStringLiteral("http://127.0.0.1/two"));
    EXPECT_EQ(filterWindows()[0]->parentWidget(), m_window.get());
    filterWindows()[0]->close();
}

// An entry stays in the changed list after its site has left the list of sites (Setup, or another
// program, removed it): it keeps no filter then, so Filter... is not offered for it, and the
// window asked for it anyway says why instead of opening.
TEST_F(ChangesMenu, FilterIsOfferedOnlyWhileTheEntrysSiteIsInTheList) {
    store::SiteListFile sites(m_folder.path());
    ASSERT_TRUE(sites.writeAll(
        {{"One", "http://127.0.0.1/one", "new"}, {"Two", "http://127.0.0.1/two", "new"}}));
    start();
    // "gone" is in the changed list but not in the site list on disk.
    list()->addItems({"http://127.0.0.1/one", "http://127.0.0.1/two", "http://127.0.0.1/gone"});
    korvane::test::MessageCatcher messages;
    const auto filterOffered = [&](int row) {
        QMenu* menu = rightClick(row);
        QAction* filter = action(menu, "mnuFilter");
        const bool offered = filter->isEnabled();
        // Triggered whether or not the action is offered. The empty message list checked after
        // both rounds shows that these triggers raised no message.
        filter->trigger();
        menu->hide();
        for (windows::PageFilterWindow* window : filterWindows()) {
            window->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return offered;
    };
    EXPECT_EQ((std::vector<bool>{filterOffered(0), filterOffered(1), filterOffered(2)}),
              (std::vector<bool>{true, true, false}));

    // The list is read as it is on disk when the menu opens.
    ASSERT_TRUE(sites.replaceAll({{"One", "http://127.0.0.1/one", "new"}}));
    EXPECT_EQ((std::vector<bool>{filterOffered(0), filterOffered(1), filterOffered(2)}),
              (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join('|').toStdString();

    // Asking for the window directly, past the menu, shows the kNotListed message naming the
    // address, opens no window and writes no filters.ini.
    m_window->openPageFilter(QStringLiteral("http://127.0.0.1/two"), m_window.get());
    EXPECT_TRUE(filterWindows().isEmpty());
    EXPECT_EQ(messages.texts().join('|').toStdString(),
              windows::PageFilterWindow::kNotListed.arg("http://127.0.0.1/two").toStdString());
    EXPECT_FALSE(m_folder.exists("filters.ini"));
}

TEST_F(ChangesMenu, TheMenuActsOnTheEntryShownHighlightedAndOnNothingWithoutOne) {
    store::SiteListFile(m_folder.path())
        .writeAll({{"One", "http://127.0.0.1/one", "new"},
                   {"Two", "http://127.0.0.1/two", "new"},
                   {"Three", "http://127.0.0.1/three", "new"}});
    start();
    const QStringList entries{"http://127.0.0.1/one", "http://127.0.0.1/two",
                              "http://127.0.0.1/three"};
    list()->addItems(entries);
    // Set by hand so the test can see that a right-click leaves the status line alone.
    m_window->findChild<QLabel*>(QStringLiteral("lblinfo"))->setText(QStringLiteral("Kept"));

    // No entry chosen: the Menu key opens the menu with nothing to act on.
    QMenu* menu = menuKey();
    // With no current row, all four actions are disabled.
    EXPECT_EQ(enabled(menu), (std::vector<bool>{false, false, false, false}));
    // A disabled Delete, triggered anyway, must leave the list unchanged.
    action(menu, "mnuDelete")->trigger();
    menu->hide();
    EXPECT_EQ(listed(), entries) << "a disabled Delete removed an entry nobody chose";

    // The user picks the first entry; a right click on the third moves the highlight there, and
    // the menu acts on it, not on the first; the status line keeps its text.
    list()->setCurrentRow(0);
    menu = rightClick(2);
    EXPECT_EQ(list()->currentRow(), 2);
    EXPECT_EQ(list()->selectedItems().size(), 1);
    EXPECT_TRUE(list()->item(2)->isSelected());
    EXPECT_EQ(status(), QStringLiteral("Kept"));
    action(menu, "mnuDelete")->trigger();
    menu->hide();
    EXPECT_EQ(listed(), (QStringList{entries[0], entries[1]}));

    // From the keyboard the menu acts on the current, highlighted entry.
    list()->setCurrentRow(1);
    menu = menuKey();
    EXPECT_EQ(enabled(menu), (std::vector<bool>{true, true, true, true}));
    action(menu, "mnuDelete")->trigger();
    menu->hide();
    // Deleting row 1 ("two") from the two entries left keeps only "one".
    EXPECT_EQ(listed(), (QStringList{entries[0]}));
}

TEST_F(ChangesMenu, APassClosesAnOpenMenuAndTheDeleteKeyRemovesTheChosenEntry) {
    // One site. Once the pass has run, the list holds only its address.
    store::SiteListFile(m_folder.path()).writeAll({{"News", url("news"), "old"}});
    setPage("news", "one");
    start();
    // Stale entries that the pass must replace.
    list()->addItems({"http://127.0.0.1/one", "http://127.0.0.1/two"});
    list()->setCurrentRow(0);
    QMenu* menu = rightClick(1);
    ASSERT_TRUE(menu->isVisible());
    // The countdown starts a pass while the menu is open.
    m_window->update_Click();
    EXPECT_FALSE(menu->isVisible()) << "the menu outlived the start of the pass";
    ASSERT_EQ(listed(), (QStringList{QString::fromStdString(url("news"))}));

    list()->addItem(QStringLiteral("http://127.0.0.1/more"));
    list()->setFocus();
    // No current row after the pass, so this Delete must remove nothing.
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(listed().size(), 2) << "the Delete key removed an entry nobody chose";
    // Row 1 is "more", the entry just added.
    list()->setCurrentRow(1);
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(listed(), (QStringList{QString::fromStdString(url("news"))}));
}

TEST_F(ChangesMenu, CtrlDAndShowChangesOpenTheLatestChangeOfTheSelectedEntry) {
    // The name carries markup so the test can see it reach lblName unchanged. The "other" page
    // stays "plain" and so never enters the list.
    store::SiteListFile(m_folder.path())
        .writeAll({{"News <b>desk</b>", url("news"), "new"}, {"Other", url("other"), "new"}});
    setPage("news", page("<p>Mayor opens bridge</p><p>Rain expected</p>", 1));
    setPage("other", "plain");
    start();
    // The first pass finds both pages new; the second sees only news change, so only news is
    // listed.
    m_window->update_Click();
    setPage("news", page("<p>Mayor opens bridge</p><p>Sun expected</p>", 2));
    m_window->update_Click();
    ASSERT_EQ(listed(), (QStringList{QString::fromStdString(url("news"))}));

    // Nothing selected: Ctrl+D does nothing.
    list()->setFocus();
    // No current row, so Ctrl+D must open nothing.
    QTest::keyClick(list(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(changesWindow(), nullptr);

    list()->setCurrentRow(0);
    // Anywhere in the window, as the menu shows it: here from the Update button.
    auto* update = m_window->findChild<QWidget*>(QStringLiteral("update"));
    update->setFocus();
    // Ctrl+D sent to the Update button still opens the window, so the shortcut works across the
    // whole window, not only on the list.
    QTest::keyClick(update, Qt::Key_D, Qt::ControlModifier);
    QWidget* shown = changesWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("lblName"))->text(),
              QStringLiteral("News <b>desk</b>"));
    // A unified hunk over the two body lines. The script's stamp (1, then 2) does not appear,
    // because only the page text is compared.
    EXPECT_EQ(
        shown->findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"))->toPlainText(),
        QStringLiteral("@@ -1,2 +1,2 @@\n Mayor opens bridge\n-Rain expected\n+Sun expected"));
    closeChangesWindows();

    QMenu* menu = rightClick(0);
    action(menu, "mnuShowChanges")->trigger();
    menu->hide();
    ASSERT_NE(changesWindow(), nullptr);
    // The list and the status line are as they were.
    EXPECT_EQ(listed().size(), 1);
}

TEST_F(ChangesMenu, ABrokenFilterIsNamedAndTheWholePageIsComparedMeanwhile) {
    store::SiteListFile(m_folder.path()).writeAll({{"News", url("news"), "new"}});
    // Edited by hand: the only rule would drop the changed line, but it cannot be compiled.
    m_folder.write("filters.ini", "[" + url("news") + "]\r\nIGNORE1=(expected\r\n");
    setPage("news", page("<p>Mayor opens bridge</p><p>Rain expected</p>", 1));
    start();
    m_window->update_Click();
    setPage("news", page("<p>Mayor opens bridge</p><p>Sun expected</p>", 2));
    m_window->update_Click();
    ASSERT_EQ(listed(), (QStringList{QString::fromStdString(url("news"))}));

    list()->setCurrentRow(0);
    QMenu* menu = rightClick(0);
    action(menu, "mnuShowChanges")->trigger();
    menu->hide();
    QWidget* shown = changesWindow();
    ASSERT_NE(shown, nullptr);
    auto* note = shown->findChild<QLabel*>(QStringLiteral("lblFilterProblem"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisibleTo(shown));
    EXPECT_TRUE(note->text().contains(QStringLiteral("rule 1"))) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(QStringLiteral("whole page")));
    // Plain text, so the address and the rule in the note are shown literally.
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    // The whole page is compared while the rule is broken, so the Rain/Sun line still shows.
    EXPECT_EQ(
        shown->findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"))->toPlainText(),
        QStringLiteral("@@ -1,2 +1,2 @@\n Mayor opens bridge\n-Rain expected\n+Sun expected"));
}

TEST_F(ChangesMenu, WithTextOnlyAScriptChangeIsNeitherListedNorLogged) {
    // LOG=1 turns on log.txt; TEXTONLY=1 compares the page text alone.
    m_folder.write("kv.ini", "[LOG]\r\nLOG=1\r\n[COMPARE]\r\nTEXTONLY=1\r\n");
    store::SiteListFile(m_folder.path()).writeAll({{"News", url("news"), "new"}});
    setPage("news", page("<p>Same text</p>", 1));
    start();
    m_window->update_Click();
    // The first pass lists the page as new; the log at that point is the baseline.
    EXPECT_EQ(listed().size(), 1);
    const std::string log = m_folder.read("log.txt");

    // Only the script's stamp changes, so nothing is listed and nothing is added to the log.
    setPage("news", page("<p>Same text</p>", 2));
    m_window->update_Click();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(m_folder.read("log.txt"), log);

    // The text itself changes, so the page is listed again.
    setPage("news", page("<p>Other text</p>", 3));
    m_window->update_Click();
    EXPECT_EQ(listed().size(), 1);
}

TEST_F(ChangesMenu, ADamagedHistoryIsReportedOnceAndTheScansGoOn) {
    // 4096 '#' bytes take the place of the history file, so it cannot be read as a history store.
    m_folder.write(history::HistoryStore::kFileName, std::string(4096, '#'));
    store::SiteListFile(m_folder.path()).writeAll({{"A", url("a"), "new"}});
    setPage("a", "one");
    start();
    korvane::test::MessageCatcher messages;
    m_window->update_Click();
    setPage("a", "two");
    m_window->update_Click();
    EXPECT_EQ(listed().size(), 1);
    // Two passes run over the damaged history, yet exactly one message is raised.
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join('|').toStdString();
    EXPECT_TRUE(messages.texts().front().startsWith("The page history cannot be kept ("));

    // The changes window says why it has nothing to show.
    list()->setCurrentRow(0);
    // Calls showChanges directly with the entry's text, the same request Ctrl+D and the menu make.
    m_window->listMenu().showChanges(list()->item(0)->text());
    ASSERT_NE(changesWindow(), nullptr);
    EXPECT_TRUE(changesWindow()
                    ->findChild<QLabel*>(QStringLiteral("lblMessage"))
                    ->text()
                    .startsWith("The page history cannot be read"));
}

} // namespace
} // namespace korvane::app

#include "changes_menu_test.moc"
