/*
 * Drives the main window, its splash screen and the site status window through Qt Test clicks and
 * keys and direct slot calls, against a local HTTP server and a temporary folder. The Window
 * fixture builds a loaded window with a recording tray backend, so tray calls are checked without
 * a real tray. WindowScanning serves pages by name from a map, and WindowWaiting adds a page that
 * blocks until the test releases it, so a test can act from inside the window's wait during a
 * pass. After each pass the tests check the listed sites, stored records, log file, countdown,
 * status line and tooltip. TearDown runs the event loop once, so a quit asked for by a closed
 * window does not reach the next test.
 */
#include "app/main_window.h"
#include "app/splash_window.h"
#include "net/md5_hash.h"
#include "setup/setup_dialog.h"
#include "store/site_list_file.h"
#include "tray/tray_controller.h"
#include "tray/tray_icon_backend.h"
#include "ui/message_box.h"
#include "windows/site_status_window.h"

#include "http_server.h"
#include "main_window_fixture.h"
#include "message_catcher.h"
#include "recording_tray.h"
#include "temp_folder.h"
#include "widget_lookup.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

using korvane::app::MainWindow;
using korvane::test::TempFolder;

namespace {

// Digest in the form the window stores it, used to build expected site records and log lines.
std::string md5(std::string_view text) {
    return korvane::net::MD5Hash().hashBytes(text);
}

class Window : public ::testing::Test {
protected:
    void start() {
        // The raw pointer is kept before ownership moves into the window; it stays valid only
        // while m_window lives.
        auto tray = std::make_unique<korvane::test::RecordingBackend>();
        m_trayCalls = tray.get();
        m_window = korvane::test::loadedWindow(m_folder.path(), std::move(tray));
    }

    template <typename T = QWidget> T* child(const char* name) const {
        return korvane::test::child<T>(*m_window, name);
    }
    QListWidget* list() const { return child<QListWidget>("List1"); }
    QString info() const { return child<QLabel>("lblinfo")->text(); }
    QStringList listed() const {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i) {
            out.append(list()->item(i)->text());
        }
        return out;
    }
    // Clicks the centre of the item's rectangle on the viewport, where item views take mouse
    // input, so selection and the current row change as they would for a user.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect place = list()->visualItemRect(list()->item(row));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, place.center());
    }

    void TearDown() override {
        // A test that closed the window asked the application to end; running its loop once
        // takes that back, so that the next test's waits work again.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    TempFolder m_folder;
    // True if any recorded icon-add call carried this tooltip.
    bool addedWithTip(const QString& tip) const {
        for (const auto& call : m_trayCalls->callsOf(korvane::test::RecordingBackend::Kind::Add)) {
            if (call.tip == tip) {
                return true;
            }
        }
        return false;
    }
    korvane::test::RecordingBackend* m_trayCalls = nullptr;
    // Declared after m_folder, so the window is destroyed before the temporary folder it reads is
    // removed.
    std::unique_ptr<MainWindow> m_window;
};

} // namespace

TEST_F(Window, StartsShownCentredWithItsControlsAndMenus) {
    start();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Korvane"));
    EXPECT_FALSE(m_window->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(m_window->minimumSize(), m_window->maximumSize()) << "fixed size";

    const struct {
        const char* name;
        const char* text;
    } buttons[] = {{"DeleteMessage", "Delete"},
                   {"EmailMessage", "View Log"},
                   {"clear", "Clear"},
                   {"update", "Update"},
                   {"Command1", "Get"}};
    for (const auto& b : buttons) {
        EXPECT_EQ(child<QPushButton>(b.name)->text(), QLatin1String(b.text)) << b.name;
    }
    EXPECT_EQ(child<QLabel>("Label3")->text(), QStringLiteral("Next Update"));
    EXPECT_EQ(child<QLabel>("Label1")->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    auto* timer = m_window->findChild<QTimer*>(QStringLiteral("Timer3"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    // One tick a second: the countdown label loses one second per timeout.
    EXPECT_EQ(timer->interval(), 1000);

    // The page check panel and the animation frames lie below the visible client area.
    const int clientHeight = m_window->centralWidget()->height();
    for (const char* hidden : {"Combo1", "Command1", "Text2", "lblHash", "Picture1", "Picture2",
                               "Picture3", "Picture4"}) {
        EXPECT_GE(child(hidden)->y(), clientHeight) << hidden;
    }
    EXPECT_EQ(child<QLabel>("Picture4")->pixmap().size(), QSize(64, 64));

    const struct {
        const char* name;
        const char* text;
    } items[] = {{"setup", "&Setup"},
                 {"siteStatus", "Site S&tatus..."},
                 {"exit", "E&xit"},
                 {"blank", "&Contents"},
                 {"miravellwebpage", "&Miravell Webpage"},
                 {"checkforupdate", "&Check For Update"},
                 {"about", "&About"}};
    for (const auto& item : items) {
        auto* action = m_window->findChild<QAction*>(QLatin1String(item.name));
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), QLatin1String(item.text));
    }
    EXPECT_EQ(child<QMenu>("file")->title(), QStringLiteral("&File"));
    const QList<QAction*> fileItems = child<QMenu>("file")->actions();
    // Checked before indexing, so a short menu fails here instead of reading past the end.
    ASSERT_GE(fileItems.size(), 2);
    EXPECT_EQ(fileItems[1]->objectName(), QStringLiteral("siteStatus")) << "right after Setup";
    EXPECT_EQ(child<QMenu>("help")->title(), QStringLiteral("&Help"));

    const QRect screen = m_window->screen()->geometry();
    const QRect outer = m_window->frameGeometry();
    // One pixel of slack for halving odd sizes: a 301-pixel frame on a 1080-pixel screen may sit
    // at 389, 390 or 391.
    EXPECT_NEAR(outer.top(), screen.height() / 2 - outer.height() / 2, 1);
    EXPECT_NEAR(outer.left(), screen.width() / 2 - outer.width() / 2, 1);

    EXPECT_FALSE(m_window->tray().inTray());
    EXPECT_FALSE(m_folder.exists("kv.ini")) << "defaults are never written";
}

TEST_F(Window, TabOrderRunsAcrossTheButtons) {
    start();
    QWidget* at = list();
    QStringList order;
    // Steps through the focus chain from the list, skipping widgets that take no focus, are
    // hidden, or sit in the panel below the client area, and takes the next four.
    for (int i = 0; i < 4; ++i) {
        at = at->nextInFocusChain();
        while (at->focusPolicy() == Qt::NoFocus || !at->isVisibleTo(m_window.get()) ||
               at->y() >= m_window->centralWidget()->height()) {
            at = at->nextInFocusChain();
        }
        order.append(at->objectName());
    }
    EXPECT_EQ(order, (QStringList{"DeleteMessage", "EmailMessage", "clear", "update"}));
}

struct SettingsCase {
    // kv is the settings text, null for no file; firstTick is the countdown after one tick;
    // frequency is the text the setup dialog's interval box must show.
    const char* kv; // nullptr: no kv.ini
    bool logEnabled;
    const char* firstTick;
    const char* frequency;
};

class WindowSettings : public Window, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(WindowSettings, AreAppliedAtStartUp) {
    const SettingsCase& c = GetParam();
    if (c.kv != nullptr) {
        m_folder.write("kv.ini", c.kv);
    }
    start();
    EXPECT_EQ(m_window->logEnabled(), c.logEnabled);
    ASSERT_NE(m_window->setupDialog(), nullptr) << "applying the settings loads the setup dialog";
    EXPECT_FALSE(m_window->setupDialog()->isVisible());
    EXPECT_EQ(m_window->setupDialog()->checklog()->isChecked(), c.logEnabled);
    EXPECT_EQ(m_window->setupDialog()->updatetimes()->currentText(), QLatin1String(c.frequency));
    // One tick from a fresh start shows the interval less a second: 10 Mins is 600 s, so 599 s,
    // shown as 00:09:59.
    m_window->Timer3_Timer();
    EXPECT_EQ(child<QLabel>("Label1")->text(), QLatin1String(c.firstTick));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowSettings,
    ::testing::Values(SettingsCase{nullptr, true, "07:59:59", "8 Hours"},
                      SettingsCase{"[LOG]\r\nLOG=0\r\n[UPDATEFREQ]\r\nTIME=10 Mins\r\n", false,
                                   "00:09:59", "10 Mins"},
                      SettingsCase{"[UPDATEFREQ]\nTIME=1  Hour\n", true, "00:59:59", "1  Hour"},
                      SettingsCase{"[LOG]\r\nLOG=off\r\n[UPDATEFREQ]\r\nTIME=1 Hour\r\n", true,
                                   "07:59:59", "8 Hours"}));

TEST(Splash, HandsOverOnceByTimerOrByKey) {
    for (const bool byKey : {false, true}) {
        int handedOver = 0;
        // The callback counts hand-overs; the test checks it is called once whichever way the
        // splash ends.
        auto* splash = new korvane::app::SplashWindow([&handedOver] { ++handedOver; });
        splash->show();
        EXPECT_EQ(splash->objectName(), QStringLiteral("frmSplash"));
        EXPECT_EQ(splash->size(), QSize(445, 320));
        EXPECT_EQ(splash->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
                  QStringLiteral("Version 3.00"));
        EXPECT_TRUE(splash->timer()->isActive());
        EXPECT_EQ(splash->timer()->interval(), 4000);
        // Each label holding a picture must have an accessible name.
        for (QLabel* label : splash->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) {
                EXPECT_FALSE(
                    QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name).isEmpty())
                    << "a picture a screen reader cannot name";
            }
        }
        if (byKey) {
            QTest::keyClick(splash, Qt::Key_Escape);
        } else {
            splash->Timer1_Timer();
        }
        EXPECT_EQ(handedOver, 1);
        EXPECT_FALSE(splash->isVisible());
        // Whatever comes next, the main window is shown only once.
        splash->Timer1_Timer();
        QTest::keyClick(splash, Qt::Key_A);
        EXPECT_EQ(handedOver, 1);
        delete splash;
    }
}

class WindowScanning : public Window {
protected:
    void SetUp() override {
        m_server.server().Get(R"(/page/(\w+))",
                              [this](const httplib::Request& request, httplib::Response& response) {
                                  // The page name is the path part after /page/, matched by the
                                  // route's word-character group.
                                  const std::string name = request.matches[1].str();
                                  // An error page with a body, as servers send them.
                                  if (name == "broken") {
                                      response.status = 500;
                                  }
                                  // A name missing from the map gets an empty entry and an empty
                                  // body, which is how the "empty" and "none" sites get their
                                  // empty pages.
                                  response.set_content(m_pages[name], "text/html");
                              });
        m_server.start();
    }
    std::string url(const std::string& page) { return m_server.url("/page/" + page); }
    void writeSites(const std::vector<korvane::store::SiteRecord>& sites) {
        korvane::store::SiteListFile(m_folder.path()).writeAll(sites);
    }
    // The stored record joined back into its file form, name^address!check, for exact comparison.
    std::string record(int number) {
        return korvane::store::joinRecord(
            korvane::store::SiteListFile(m_folder.path()).read(number).record);
    }

    korvane::test::HttpServer m_server;
    std::map<std::string, std::string> m_pages{{"a", "alpha"}, {"b", "beta"}, {"c", "gamma"}};
};

TEST_F(WindowScanning, UpdateListsStoresAndLogsTheChangedSites) {
    // A and C hold dates and count as changed; B holds beta's digest behind a blank, so it is
    // unchanged.
    writeSites({{"A", url("a"), "Sat, 05 Dec 2009 09:07:03 GMT"},
                {"B", url("b"), " " + QString::fromStdString(md5("beta")).toLower().toStdString()},
                {"C", url("c"), "Sun, 06 Dec 2009 10:00:00 GMT"}});
    // Blanks around a stored field do not make a change, and are dropped from a rewritten record.
    const std::string siteB = record(2);
    start();
    // An entry from before the pass; the result below shows the pass replaces the list.
    list()->addItem(QStringLiteral("from an earlier scan"));

    QTest::mouseClick(child<QPushButton>("update"), Qt::LeftButton);

    EXPECT_EQ(listed(),
              (QStringList{QString::fromStdString(url("a")), QString::fromStdString(url("c"))}));
    EXPECT_EQ(info(), QStringLiteral("Websites scan complete"));
    EXPECT_TRUE(child<QPushButton>("update")->isEnabled());
    EXPECT_TRUE(m_window->findChild<QTimer*>(QStringLiteral("Timer3"))->isActive());
    // The countdown restarts at the full default interval after the pass: 8 hours × 3600 = 28800
    // seconds.
    EXPECT_EQ(m_window->countdown().secondsLeft(), 28800);
    // The hash label shows the last digest computed, C's, the last site in the list.
    EXPECT_EQ(child<QLabel>("lblHash")->text(), QString::fromStdString(md5("gamma")));
    EXPECT_EQ(record(1), "A^" + url("a") + "!" + md5("alpha"));
    EXPECT_EQ(record(2), siteB);
    EXPECT_EQ(record(3), "C^" + url("c") + "!" + md5("gamma"));

    const std::string log = m_folder.read("log.txt");
    // Two changed sites give two lines, each ended by a line feed.
    ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    // The log starts with A's record; C's follows after a CR LF.
    EXPECT_EQ(log.rfind("A^" + url("a") + "!", 0), 0u) << log;
    EXPECT_NE(log.find("\r\nC^" + url("c") + "!"), std::string::npos) << log;
    EXPECT_EQ(m_window->tray().donutTimer()->isActive(), false) << "no animation while shown";

    // The next pass finds nothing new, and the list shows only its result.
    QTest::mouseClick(child<QPushButton>("update"), Qt::LeftButton);
    // The stored digests now match the pages, so the second pass lists nothing and drops the first
    // pass's entries.
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(WindowScanning, LoggingOffWritesNoLog) {
    m_folder.write("kv.ini", "[LOG]\r\nLOG=0\r\n");
    writeSites({{"A", url("a"), "new"}});
    start();
    m_window->update_Click();
    EXPECT_EQ(listed().size(), 1);
    EXPECT_FALSE(m_folder.exists("log.txt"));
}

TEST_F(WindowScanning, TheCountdownStartsAScanOnTheTickAfterZero) {
    m_folder.write("kv.ini", "[UPDATEFREQ]\r\nTIME=10 Mins\r\n");
    writeSites({{"A", url("a"), "new"}});
    start();
    // 600 ticks take a 10-minute countdown from 600 seconds down to zero without starting a pass.
    for (int tick = 0; tick < 600; ++tick) {
        m_window->Timer3_Timer();
    }
    EXPECT_EQ(child<QLabel>("Label1")->text(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(listed().isEmpty());

    // The pass starts only when a tick finds zero, and the reset value shows from the tick after.
    m_window->Timer3_Timer(); // the 601st
    EXPECT_EQ(listed().size(), 1);
    EXPECT_EQ(child<QLabel>("Label1")->text(), QStringLiteral("00:00:00"))
        << "unchanged in that tick";
    m_window->Timer3_Timer();
    EXPECT_EQ(child<QLabel>("Label1")->text(), QStringLiteral("00:09:59"));
}

TEST_F(WindowScanning, AChangeFoundInTheTrayStartsTheAnimation) {
    writeSites({{"A", url("a"), "new"}});
    start();
    // Minimising a window with no modal window open hides it in the tray and adds the icon with
    // the program's name as its tooltip.
    m_window->showMinimized();
    ASSERT_TRUE(m_window->tray().inTray());
    EXPECT_TRUE(addedWithTip(QStringLiteral("Korvane")));
    m_window->update_Click();
    EXPECT_TRUE(m_window->tray().donutTimer()->isActive());
}

TEST_F(WindowScanning, ALogThatCannotBeWrittenIsReportedOncePerPassAndTheScanGoesOn) {
    // A directory where the log file goes cannot be opened as a file, so each log write fails.
    std::filesystem::create_directory(m_folder.file("log.txt"));
    writeSites({{"A", url("a"), "new"}, {"C", url("c"), "new"}});
    start();
    korvane::test::MessageCatcher messages;
    m_window->update_Click();
    // Two changed sites, yet one message: failures are reported once per pass.
    EXPECT_EQ(messages.texts(), (QStringList{"Error writing to log file!"}));
    EXPECT_EQ(messages.messages().front().caption, QStringLiteral("Korvane"));
    EXPECT_EQ(messages.messages().front().icon, QMessageBox::NoIcon);
    EXPECT_EQ(listed().size(), 2);
    EXPECT_EQ(info(), QStringLiteral("Websites scan complete"));
}

TEST_F(WindowScanning, ASiteAddedWhileAScanRunsIsWrittenAfterThePassWithoutUndoingIt) {
    writeSites({{"A", url("a"), "new"}});
    start();
    korvane::setup::SetupDialog* dialog = m_window->setupDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("B"));
    dialog->findChild<QLineEdit*>(QStringLiteral("txtName"))
        ->setText(QString::fromStdString(url("b")));

    // Press "Add" as soon as the pass is under way.
    int countWhenAdded = -1;
    bool countdownStood = false;
    bool updateDisabled = false;
    // Reposts itself with a zero timeout until the pass is running. It fires only while
    // update_Click lets events through at its yields, so it acts mid-pass; capturing itself by
    // reference holds because update_Click returns after the pass.
    std::function<void()> addWhileScanning = [&] {
        if (!m_window->scanning()) {
            QTimer::singleShot(0, addWhileScanning);
            return;
        }
        countdownStood = !m_window->findChild<QTimer*>(QStringLiteral("Timer3"))->isActive();
        updateDisabled = !child<QPushButton>("update")->isEnabled();
        dialog->findChild<QPushButton*>(QStringLiteral("cmdAdd"))->click();
        // Read just after the add, while the pass still runs: a count of 1 shows the new site was
        // not yet written.
        countWhenAdded = korvane::store::SiteListFile(m_folder.path()).count();
    };
    QTimer::singleShot(0, addWhileScanning);
    m_window->update_Click();

    EXPECT_TRUE(countdownStood) << "no tick while a scan runs";
    EXPECT_TRUE(updateDisabled);
    EXPECT_EQ(countWhenAdded, 1) << "the list is not rewritten while the pass runs";
    korvane::store::SiteListFile sites(m_folder.path());
    EXPECT_EQ(sites.count(), 2);
    EXPECT_EQ(record(1), "A^" + url("a") + "!" + md5("alpha"))
        << "the scan's digest survives the add";
    EXPECT_EQ(sites.read(2).record.name, "B");
    EXPECT_EQ(sites.read(2).record.address, url("b"));
}

TEST_F(WindowScanning, ThePassesFailedSitesAreCountedInTheStatusTooltipAndListedFirst) {
    // "empty" and "none" answer with an empty page: nothing to compare.
    writeSites(
        {{"A", url("a"), "new"}, {"Empty", url("empty"), "new"}, {"None", url("none"), "new"}});
    start();
    m_window->update_Click();
    const auto* label = child<QLabel>("lblinfo");
    EXPECT_EQ(label->text(), QStringLiteral("Websites scan complete"));
    EXPECT_EQ(label->toolTip(),
              QStringLiteral("2 sites could not be fetched in this scan; see File > Site Status."));

    m_window->findChild<QAction*>(QStringLiteral("siteStatus"))->trigger();
    // Returns the open site status window, or null when none is open.
    QDialog* status = korvane::windows::SiteStatusWindow::openWindow();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    const auto* table = status->findChild<QTableWidget*>(QStringLiteral("sites"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 3);
    const QStringList names{table->item(0, 0)->text(), table->item(1, 0)->text(),
                            table->item(2, 0)->text()};
    EXPECT_EQ(names, (QStringList{"Empty", "None", "A"}));
    // Failing sites come first; column 4 holds each site's outcome text.
    EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("empty page"));
    EXPECT_EQ(table->item(2, 4)->text(), QStringLiteral("fetched"));
    status->close();

    // Each page that now has content drops out of the next pass's failure count; with none left
    // the tooltip is empty.
    m_pages["empty"] = "now here";
    m_window->update_Click();
    EXPECT_EQ(label->toolTip(),
              QStringLiteral("1 site could not be fetched in this scan; see File > Site Status."));
    m_pages["none"] = "here too";
    m_window->update_Click();
    EXPECT_EQ(label->text(), QStringLiteral("Websites scan complete"));
    EXPECT_EQ(label->toolTip(), QString());
}

TEST_F(WindowScanning, AnErrorPageCountsAsFailedAndAnOpenSiteStatusWindowFollowsThePass) {
    // A body is given so the 500 answer is not also an empty page; the status alone must make it
    // fail.
    m_pages["broken"] = "<h1>Internal Server Error</h1>";
    writeSites({{"A", url("a"), "new"}, {"Broken", url("broken"), "new"}});
    start();
    m_window->findChild<QAction*>(QStringLiteral("siteStatus"))->trigger();
    QDialog* status = korvane::windows::SiteStatusWindow::openWindow();
    ASSERT_NE(status, nullptr);
    const auto* table = status->findChild<QTableWidget*>(QStringLiteral("sites"));
    ASSERT_EQ(table->rowCount(), 2);
    // Opened before any pass, the window shows every site as not yet fetched.
    EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("not fetched yet"));

    m_window->update_Click();
    EXPECT_EQ(child<QLabel>("lblinfo")->toolTip(),
              QStringLiteral("1 site could not be fetched in this scan; see File > Site Status."));
    // The window open during the pass shows its outcome, the error page among the failing.
    ASSERT_EQ(korvane::windows::SiteStatusWindow::openWindow(), status);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Broken"));
    EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("server error 500"));
    EXPECT_EQ(table->item(1, 4)->text(), QStringLiteral("fetched"));
    status->close();
}

TEST_F(WindowScanning, EnterPressesUpdateUnlessAnotherButtonHasTheFocus) {
    start();
    list()->addItems({"one", "two"});
    QApplication::setActiveWindow(m_window.get());

    child<QPushButton>("clear")->setFocus();
    // The focused Clear button takes the Enter, so no pass starts and the status line stays empty.
    QTest::keyClick(child<QPushButton>("clear"), Qt::Key_Return);
    EXPECT_TRUE(listed().isEmpty()) << "Enter pressed the focused Clear button";
    EXPECT_EQ(info(), QString());

    list()->setFocus();
    // With the list focused, Enter goes to Update, the default action, and a pass completes.
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(info(), QStringLiteral("Websites scan complete"));
}

TEST_F(Window, DeleteRemovesTheSelectedEntries) {
    start();
    list()->addItems({"1", "2", "3", "4", "5"});
    child<QLabel>("lblinfo")->setText(QStringLiteral("status"));
    // Nothing is selected yet, so the status line text is left as set above.
    QTest::mouseClick(child<QPushButton>("DeleteMessage"), Qt::LeftButton);
    EXPECT_EQ(listed().size(), 5) << "nothing selected yet: nothing at all happens";
    EXPECT_EQ(info(), QStringLiteral("status"));

    clickRow(0);
    EXPECT_EQ(info(), QStringLiteral("1")) << "a click shows the entry in the status line";
    // Ctrl adds row 2 to row 0's selection, so "1" and "3" are removed.
    clickRow(2, Qt::ControlModifier);
    QTest::mouseClick(child<QPushButton>("DeleteMessage"), Qt::LeftButton);
    EXPECT_EQ(listed(), (QStringList{"2", "4", "5"}));
    EXPECT_EQ(info(), QString());
}

TEST_F(Window, DeleteAfterCtrlDeselectingRemovesNothingButEmptiesTheStatus) {
    start();
    list()->addItems({"1", "2", "3"});
    clickRow(1);
    clickRow(1, Qt::ControlModifier);
    ASSERT_TRUE(list()->selectedItems().isEmpty());
    // The current row stays on 1 with nothing selected; Delete follows the selection, not the
    // current row.
    ASSERT_EQ(list()->currentRow(), 1);
    QTest::mouseClick(child<QPushButton>("DeleteMessage"), Qt::LeftButton);
    EXPECT_EQ(listed().size(), 3);
    EXPECT_EQ(info(), QString());
}

TEST_F(Window, ClearEmptiesTheListAndTheStatus) {
    start();
    list()->addItems({"1", "2"});
    clickRow(0);
    QTest::mouseClick(child<QPushButton>("clear"), Qt::LeftButton);
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(info(), QString());
}

namespace {
// Receives URLs that QDesktopServices would open; Q_OBJECT and the slot let setUrlHandler call
// "open" by name, which needs the moc output included at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};
} // namespace

TEST_F(Window, DoubleClickOpensWebAddressesOnly) {
    start();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    // One web address, one bare path and one file URL; only the first may be opened.
    list()->addItems({"http://example.com/a", "/etc/passwd", "file:///etc/passwd"});
    for (int row = 0; row < 3; ++row) {
        clickRow(row);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                           list()->visualItemRect(list()->item(row)).center());
    }
    // Handlers are removed before catcher goes out of scope, so none points at a destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.opened, (QList<QUrl>{QUrl(QStringLiteral("http://example.com/a"))}));
    EXPECT_EQ(listed().size(), 3);
    // The double-clicks open nothing but a web address, and leave the last clicked entry in the
    // status line.
    EXPECT_EQ(info(), QStringLiteral("file:///etc/passwd"));
}

TEST_F(Window, ClosingWhileShownRemovesTheIconAndShrinksTheWindow) {
    start();
    const QRect before = m_window->frameGeometry();
    m_window->close();
    // Closing while shown sets the tray's unloading flag and removes the icon.
    EXPECT_TRUE(m_window->tray().unloading());
    EXPECT_FALSE(m_trayCalls->callsOf(korvane::test::RecordingBackend::Kind::Remove).empty());
    EXPECT_LT(m_window->width(), before.width());
}

// A site whose page is held back until the test lets it go, so that the test can act while the
// window waits for it.
class WindowWaiting : public WindowScanning {
protected:
    void SetUp() override {
        m_server.server().Get(
            "/held", [this](const httplib::Request&, httplib::Response& response) {
                // Both set on the server's thread and read on the test's, hence atomics.
                ++m_heldRequests;
                m_heldArrived = true;
                std::unique_lock lock(m_mutex);
                // Bounded, so that a broken test cannot hang the server.
                m_released.wait_for(lock, std::chrono::seconds(10), [this] { return m_release; });
                response.set_content("held page", "text/html");
            });
        // The held route is added first, as the base SetUp starts the server.
        WindowScanning::SetUp();
    }
    void TearDown() override {
        // Lets a still-blocked handler answer, so the server can stop in the base TearDown.
        release();
        WindowScanning::TearDown();
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex the waiter holds, so the change and the wake-up cannot cross.
            m_release = true;
        }
        m_released.notify_all();
    }
    // Pages are fetched at their site's turn only, so the held page is asked for after the first
    // site's yield, and the window waits for nothing else meanwhile.
    void onePageAtATime() { m_folder.write("kv.ini", "[FETCH]\r\nPARALLEL=1\r\n"); }
    // Runs action once the held page has been asked for, from inside the window's wait.
    void whenHeld(std::function<void()> action) {
        // Parented to the window, so it goes with it; it only fires when the window processes
        // events, which during a pass happens in the wait.
        auto* poll = new QTimer(m_window.get());
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, action] {
            if (m_heldArrived) {
                // Stopped and deleted later, so the action runs once and the timer is not freed
                // inside its own signal.
                poll->stop();
                poll->deleteLater();
                action();
            }
        });
        poll->start(1);
    }

    std::atomic<int> m_heldRequests{0};
    std::atomic<bool> m_heldArrived{false};
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Guarded by m_mutex, unlike the two atomics.
    bool m_release = false;
};

TEST_F(WindowWaiting, InputGivenDuringAFetchIsDroppedAndStartsNoSecondPass) {
    writeSites({{"A", url("a"), "new"}, {"H", m_server.url("/held"), md5("held page")}});
    onePageAtATime();
    start();
    QApplication::setActiveWindow(m_window.get());
    bool listDuringFetch = false;
    whenHeld([&] {
        // One entry, A, shows the list is updated at A's yield, before H's answer.
        listDuringFetch = listed().size() == 1;
        auto* update = child<QPushButton>("update");
        QTest::mouseClick(update, Qt::LeftButton);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        // Clear is enabled during a pass, but not between its yields.
        QTest::mouseClick(child<QPushButton>("clear"), Qt::LeftButton);
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Down);
        // Release comes last, so every input above arrives while the fetch still waits.
        release();
    });
    QTest::mouseClick(child<QPushButton>("update"), Qt::LeftButton);
    // Delivers anything still queued, so a second pass from the dropped input would show.
    QCoreApplication::processEvents();

    EXPECT_TRUE(listDuringFetch);
    EXPECT_EQ(listed(), QStringList{QString::fromStdString(url("a"))});
    // The held page was asked for once, so the clicks and Enter started no second pass.
    EXPECT_EQ(m_heldRequests, 1) << "no second pass";
    EXPECT_EQ(info(), QStringLiteral("Websites scan complete"));
    // The Down key during the fetch was dropped too: no row became current.
    EXPECT_EQ(list()->currentRow(), -1);

    // After the pass the window takes input again.
    QTest::mouseClick(child<QPushButton>("clear"), Qt::LeftButton);
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(WindowWaiting, ClosingDuringAFetchEndsAtOnceAndKeepsWhatIsStored) {
    writeSites(
        {{"A", url("a"), "new"}, {"H", m_server.url("/held"), "new"}, {"C", url("c"), "new"}});
    onePageAtATime();
    start();
    korvane::setup::SetupDialog* dialog = m_window->setupDialog();
    bool heldWhenClosed = false;
    whenHeld([&] {
        // A site added while the pass runs waits for it; the program must not end without it.
        dialog->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("B"));
        dialog->findChild<QLineEdit*>(QStringLiteral("txtName"))
            ->setText(QString::fromStdString(url("b")));
        dialog->findChild<QPushButton*>(QStringLiteral("cmdAdd"))->click();
        m_window->close();
        heldWhenClosed = true;
    });
    m_window->update_Click();
    // The pass is over although the held page has not been answered yet.
    std::lock_guard lock(m_mutex);
    EXPECT_TRUE(heldWhenClosed);
    // Still unreleased: update_Click returned without waiting for the held page; TearDown releases
    // it.
    EXPECT_FALSE(m_release);

    korvane::store::SiteListFile sites(m_folder.path());
    ASSERT_EQ(sites.count(), 4);
    EXPECT_EQ(record(1), "A^" + url("a") + "!" + md5("alpha")) << "found before the close";
    // H is left as before, C was never fetched, and the site added during the pass is written as
    // the fourth record.
    EXPECT_EQ(record(2), "H^" + m_server.url("/held") + "!new");
    EXPECT_EQ(record(3), "C^" + url("c") + "!new") << "not fetched after the close";
    EXPECT_EQ(sites.read(4).record.name, "B");
}

TEST_F(WindowScanning, AListChangeWaitingForAPassStoppedAtItsYieldIsWritten) {
    writeSites({{"A", url("a"), "new"}, {"C", url("c"), "new"}});
    start();
    korvane::setup::SetupDialog* dialog = m_window->setupDialog();
    dialog->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("B"));
    dialog->findChild<QLineEdit*>(QStringLiteral("txtName"))
        ->setText(QString::fromStdString(url("b")));
    std::function<void()> addAtTheYield = [&] {
        // Waits until the pass has listed A, its first yield with one site done, then adds and
        // closes there.
        if (!m_window->scanning() || listed().size() != 1) {
            QTimer::singleShot(0, addAtTheYield);
            return;
        }
        dialog->findChild<QPushButton*>(QStringLiteral("cmdAdd"))->click();
        m_window->close();
    };
    QTimer::singleShot(0, addAtTheYield);
    m_window->update_Click();

    korvane::store::SiteListFile sites(m_folder.path());
    ASSERT_EQ(sites.count(), 3);
    EXPECT_EQ(sites.read(1).record.name, "A");
    // The pass stopped at that yield, so C keeps its old check value, and the waiting add is still
    // written, as record 3.
    EXPECT_EQ(record(2), "C^" + url("c") + "!new") << "the pass stopped before it";
    EXPECT_EQ(sites.read(3).record.name, "B");
    EXPECT_EQ(sites.read(3).record.address, url("b"));
}

TEST_F(Window, OnlyTheUsersPickMakesAnEntryCurrent) {
    start();
    list()->addItems({"http://one.example/", "http://two.example/"});
    child<QLabel>("lblinfo")->setText(QStringLiteral("Websites scan complete"));
    QApplication::setActiveWindow(m_window.get());

    // Focus from anywhere: Tab, a press on a button that then goes disabled, the window's return.
    list()->setFocus(Qt::TabFocusReason);
    child<QPushButton>("update")->setFocus();
    list()->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(list()->currentRow(), -1);
    EXPECT_EQ(info(), QStringLiteral("Websites scan complete"));

    // A right button press alone neither selects nor shows.
    const QPoint second = list()->visualItemRect(list()->item(1)).center();
    // A right-click neither selects nor changes the status line, and Delete below finds nothing to
    // remove.
    QTest::mouseClick(list()->viewport(), Qt::RightButton, {}, second);
    EXPECT_EQ(list()->currentRow(), -1);
    EXPECT_TRUE(list()->selectedItems().isEmpty());
    EXPECT_EQ(info(), QStringLiteral("Websites scan complete"));
    QTest::mouseClick(child<QPushButton>("DeleteMessage"), Qt::LeftButton);
    EXPECT_EQ(listed().size(), 2) << "Delete does nothing without a pick";

    // The keyboard is a pick.
    list()->setFocus();
    // The first Down picks row 0 and shows it in the status line; the second moves on to row 1.
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(info(), QStringLiteral("http://one.example/"));
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(info(), QStringLiteral("http://two.example/"));
}

TEST_F(Window, MinimisingWithAModalWindowOpenKeepsTheTaskBarEntryAndShowsTheIcon) {
    start();
    QDialog modal(m_window.get());
    // Application-modal, like the program's own dialogs, which changes how minimising behaves
    // below.
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    m_window->showMinimized();
    EXPECT_FALSE(m_window->tray().inTray());
    EXPECT_TRUE(m_window->isVisible()) << "minimised, not hidden";
    // The window stays in the task bar and the icon is added beside it.
    EXPECT_TRUE(m_trayCalls->iconPresent()) << "the icon shows beside the task bar entry";
    const auto added = m_trayCalls->callsOf(korvane::test::RecordingBackend::Kind::Add).size();
    // Minimising again adds no second icon.
    m_window->showMinimized();
    EXPECT_EQ(m_trayCalls->callsOf(korvane::test::RecordingBackend::Kind::Add).size(), added)
        << "one icon";

    // Back from the task bar: the icon goes.
    m_window->showNormal();
    EXPECT_FALSE(m_trayCalls->iconPresent());
    modal.close();

    m_window->showMinimized();
    // With the modal window closed, minimising hides the window in the tray again.
    EXPECT_TRUE(m_window->tray().inTray()) << "without a modal window the tray takes it";
    EXPECT_TRUE(m_trayCalls->iconPresent());
}

TEST_F(Window, TheIconBroughtBackWithAModalWindowOpenRestoresBoth) {
    start();
    QDialog modal(m_window.get());
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    m_window->showMinimized();
    ASSERT_TRUE(m_trayCalls->iconPresent());
    // A double-click on the icon restores the window with its modal dialog still open, and removes
    // the icon.
    m_trayCalls->doubleClick();
    EXPECT_FALSE(m_window->isMinimized());
    EXPECT_FALSE(m_trayCalls->iconPresent());
    EXPECT_TRUE(modal.isVisible());
    // Closed while minimised, the modal window leaves the icon to bring the program back.
    m_window->showMinimized();
    // Closed after minimising, the modal window leaves the icon so the window can still come back.
    modal.close();
    ASSERT_TRUE(m_trayCalls->iconPresent());
    m_trayCalls->doubleClick();
    EXPECT_FALSE(m_window->isMinimized());
    EXPECT_FALSE(m_trayCalls->iconPresent());
}

// The program's own modal windows hold every window of the program, but not the tray icon,
// which has no owner: its double-click must reach the program while one of them is open.
TEST_F(Window, TheProgramsModalWindowsLeaveTheTrayIconFree) {
    start();
    // A separate top-level widget with no owner, standing in for the tray icon; its clicks are
    // counted.
    QPushButton icon(QStringLiteral("stands in for the tray icon"));
    icon.show();
    int iconClicks = 0;
    QObject::connect(&icon, &QPushButton::clicked, [&iconClicks] { ++iconClicks; });

    const struct {
        const char* window;
        std::function<void()> open;
    } windows[] = {
        {"log viewer",
         [this] {
             m_window->EmailMessage_Click();
         }},
        {"setup",
         [this] {
             m_window->setup_Click();
         }},
        {"update check",
         [this] {
             m_window->checkforupdate_Click();
         }},
        {"message box",
         [this] {
             korvane::ui::MessageBoxes::inform(m_window.get(), QStringLiteral("note"));
         }},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window);
        // One entry that Clear would remove, showing whether the click reached the main window.
        list()->addItem(QStringLiteral("http://kept.example/"));
        iconClicks = 0;
        bool checked = false;
        // The update check waits for its server before it is shown: the checks wait for it.
        QTimer poll;
        poll.setInterval(5);
        // Polls every 5 ms until a modal window is shown, as the update check first waits for its
        // server.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible()) {
                return;
            }
            poll.stop();
            // Sent to the widget's top-level window at the mapped point, so the click goes through
            // window-level delivery, where modality is applied.
            auto click = [](QWidget* widget) {
                QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {},
                                  widget->mapTo(widget->window(), widget->rect().center()));
            };
            click(child<QPushButton>("clear"));
            click(&icon);
            EXPECT_EQ(list()->count(), 1) << "the main window waits for the modal one";
            EXPECT_EQ(iconClicks, 1) << "the icon is not held";
            checked = true;
            // Each open() returns only after its window closes, so the checks run here inside it,
            // and checked shows that they ran.
            modal->close();
        });
        poll.start();
        w.open();
        EXPECT_TRUE(checked);
        // Clears the list for the next window.
        list()->clear();
    }
}

#include "main_window_test.moc"
