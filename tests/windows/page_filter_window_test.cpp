#include "windows/page_filter_window.h"

#include "filter/filter_file.h"
#include "filter/ignore_rules.h"
#include "http_server.h"
#include "kept_pages.h"
#include "message_catcher.h"
#include "site_list_text.h"
#include "temp_folder.h"
#include "ui/async_task.h"
#include "wait.h"
#include "widget_lookup.h"

#include <QCheckBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvane::windows {
namespace {

using test::waitUntil;

const std::string kAddress = "http://127.0.0.1/shop";

// Two priced items in a list, and around them the noise of a page: a counter and a time.
const std::string kPage = "<html><head><title>Shop</title></head><body>"
                          "<div id=\"main\"><p class=\"item\">Apple 3</p>"
                          "<p class=\"item\">Pear 5</p></div>"
                          "<p class=\"ad\">Views: 123</p><p>Generated at 12:01</p>"
                          "<p>&lt;b&gt;bold?&lt;/b&gt;</p></body></html>";

// Keeps the task pool's one thread busy until released, so that the preview jobs a
// window starts wait in the pool's queue: what the user does while a preview is worked out is
// then decided by the test, not by the speed of the machine.
class PoolHold {
public:
    PoolHold() : m_threads(ui::taskPool()->maxThreadCount()) {
        QThreadPool* pool = ui::taskPool();
        pool->waitForDone();
        pool->setMaxThreadCount(1);
        pool->start([this] { m_timedOut = !m_release.tryAcquire(1, kLongestHoldMs); });
    }
    ~PoolHold() {
        release();
        ui::taskPool()->waitForDone();
        ui::taskPool()->setMaxThreadCount(m_threads);
    }
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;

    void release() {
        if (!m_released) {
            m_released = true;
            m_release.release();
        }
    }
    // Whether the hold ended by itself: something the test did waited for the pool meanwhile.
    bool timedOut() const { return m_timedOut; }

private:
    static constexpr int kLongestHoldMs = 20000;
    int m_threads;
    QSemaphore m_release;
    bool m_released = false;
    std::atomic<bool> m_timedOut = false;
};

class PageFilter : public ::testing::Test {
protected:
    void TearDown() override {
        window.reset();
        // No preview job outlives its test.
        ui::taskPool()->waitForDone();
    }

    // Opens the window on an address of the site list, once its first preview is shown unless
    // told otherwise.
    void open(const std::string& address = kAddress, bool untilPreviewShown = true) {
        folder.write("sites.ini", test::sitesFile({"Site^" + address + "!new"}));
        window = std::make_unique<PageFilterWindow>(folder.path(), QString::fromStdString(address));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        if (untilPreviewShown) {
            ASSERT_TRUE(waitUntil([&] { return !window->previewComputing(); }));
        }
        selectBox = find<QLineEdit>("txtSelect");
        ignoreBox = find<QPlainTextEdit>("txtIgnore");
        learned = find<QListWidget>("lstLearned");
        removeLearned = find<QPushButton>("cmdRemoveLearned");
        preview = find<QPlainTextEdit>("txtPreview");
        matched = find<QLabel>("lblMatched");
        save = find<QPushButton>("cmdSave");
        cancel = find<QPushButton>("cmdCancel");
    }

    template <typename Widget> Widget* find(const char* name) {
        return korvane::test::child<Widget>(*window, name);
    }

    QString problem(const char* name) {
        auto* label = find<QLabel>(name);
        return label != nullptr && label->isVisibleTo(window.get()) ? label->text() : QString();
    }

    static void type(QLineEdit* box, const QString& text) {
        box->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(box, text);
        }
    }

    bool previewIs(const QString& text) {
        return waitUntil([&] { return preview->toPlainText() == text; });
    }

    // Lets the typing pause end: the preview of the filter as typed is asked for.
    bool pauseEnds() {
        auto* timer = window->findChild<QTimer*>(QStringLiteral("previewTimer"));
        return timer != nullptr && waitUntil([&] { return !timer->isActive(); });
    }

    test::TempFolder folder;
    test::MessageCatcher messages;
    std::unique_ptr<PageFilterWindow> window;
    QLineEdit* selectBox = nullptr;
    QPlainTextEdit* ignoreBox = nullptr;
    QListWidget* learned = nullptr;
    QPushButton* removeLearned = nullptr;
    QPlainTextEdit* preview = nullptr;
    QLabel* matched = nullptr;
    QPushButton* save = nullptr;
    QPushButton* cancel = nullptr;
};

TEST_F(PageFilter, ThePreviewFollowsTheSelectorAndTheRulesAsTheyAreTyped) {
    test::keepPages(folder.path(), kAddress,
                    {"<p>Apple 1</p>", kPage}); // the preview is of the latest version
    open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Page Filter"));
    const QString whole = preview->toPlainText();
    EXPECT_TRUE(whole.contains(QStringLiteral("Apple 3"))) << whole.toStdString();
    EXPECT_TRUE(whole.contains(QStringLiteral("Views: 123")));
    EXPECT_FALSE(whole.contains(QStringLiteral("Apple 1")));
    EXPECT_TRUE(matched->text().startsWith(QStringLiteral("The whole page")));

    type(selectBox, QStringLiteral("#main > p.item"));
    EXPECT_TRUE(previewIs(QStringLiteral("Apple 3\nPear 5\n")))
        << preview->toPlainText().toStdString();
    EXPECT_EQ(matched->text(), QStringLiteral("2 elements matched, 2 lines compared"));

    ignoreBox->setFocus();
    QTest::keyClicks(ignoreBox, QStringLiteral("^Pear"));
    EXPECT_TRUE(previewIs(QStringLiteral("Apple 3\n")));
    EXPECT_EQ(matched->text(), QStringLiteral("2 elements matched, 1 line compared"));

    type(selectBox, QStringLiteral("p.nothing"));
    EXPECT_TRUE(previewIs(QString()));
    EXPECT_EQ(matched->text(), PageFilterWindow::kMatchesNothing);

    // The page's own text is shown as text: its escaped markup stays as written.
    type(selectBox, QString());
    EXPECT_TRUE(
        waitUntil([&] { return preview->toPlainText().contains(QStringLiteral("<b>bold?</b>")); }));
    EXPECT_FALSE(folder.exists("filters.ini")) << "nothing is written before Save";
}

TEST_F(PageFilter, ThePreviewDecodesThePageByTheCharsetItCameWith) {
    // Latin-1, named only in the server's header.
    test::keepPages(folder.path(), kAddress, {"<p id=p>Caf\xE9 cr\xE8me</p><p>x</p>"},
                    "text/html; charset=ISO-8859-1");
    open();
    type(selectBox, QStringLiteral("#p"));
    EXPECT_TRUE(previewIs(QStringLiteral("Caf\u00E9 cr\u00E8me\n")))
        << preview->toPlainText().toStdString();
}

TEST_F(PageFilter, WithoutAKeptVersionThereIsNoPreviewButTheFilterCanBeSaved) {
    open();
    EXPECT_EQ(matched->text(), PageFilterWindow::kNothingKept);
    type(selectBox, QStringLiteral("main"));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(filter::FilterFile(folder.path()).read(kAddress).select, "main");
}

// Input that cannot be used: named in place, with its position, and Save stays disabled.
TEST_F(PageFilter, InvalidInputIsShownInPlaceAndCannotBeSaved) {
    test::keepPages(folder.path(), kAddress, {kPage});
    struct Case {
        QString select;
        QString ignore;
        const char* problemLabel;
        QString says;
    };
    const Case cases[] = {
        {QStringLiteral("p:hover"), {}, "lblSelectProblem", QStringLiteral("hover")},
        {QStringLiteral("div >"), {}, "lblSelectProblem", QStringLiteral("position")},
        {QStringLiteral("p[class"), {}, "lblSelectProblem", QStringLiteral("position")},
        {{}, QStringLiteral("ok\n(unclosed"), "lblIgnoreProblem", QStringLiteral("Rule 2")},
        {{}, QStringLiteral("a{2,1}"), "lblIgnoreProblem", QStringLiteral("position")},
        {{}, QString(5000, QLatin1Char('x')), "lblIgnoreProblem", QStringLiteral("longer than")},
        // Compiles on its own, but not in the set the rules are matched in.
        {{},
         QStringLiteral("(?:\\pL|\\pN){1000}"),
         "lblIgnoreProblem",
         QStringLiteral("Rule 1: pattern too large for the memory of a filter's rules")},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select.toStdString() + " / " + c.ignore.toStdString());
        type(selectBox, c.select);
        ignoreBox->setPlainText(c.ignore);
        EXPECT_TRUE(problem(c.problemLabel).contains(c.says))
            << problem(c.problemLabel).toStdString();
        EXPECT_FALSE(save->isEnabled());
        EXPECT_TRUE(waitUntil([&] { return preview->toPlainText().isEmpty(); }));
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_TRUE(window->isVisible());

        // Mended, the problem goes and Save comes back.
        type(selectBox, QStringLiteral("p"));
        ignoreBox->setPlainText(QStringLiteral("Views"));
        EXPECT_TRUE(problem("lblSelectProblem").isEmpty());
        EXPECT_TRUE(problem("lblIgnoreProblem").isEmpty());
        EXPECT_TRUE(save->isEnabled());
        EXPECT_TRUE(waitUntil([&] { return !preview->toPlainText().isEmpty(); }));
    }
    EXPECT_FALSE(folder.exists("filters.ini"));
}

TEST_F(PageFilter, RemovingALearnedPlaceSavesWithoutIt) {
    test::keepPages(folder.path(), kAddress, {kPage});
    const std::string views = "html > body > p.ad:nth-child(2)";
    const std::string time = "html > body > p:nth-child(3)";
    filter::FilterFile file(folder.path());
    ASSERT_TRUE(file.addIgnore(kAddress, "^Pear"));
    ASSERT_TRUE(file.addLearned(kAddress, {views, time}));
    open();
    ASSERT_EQ(learned->count(), 2);
    EXPECT_EQ(ignoreBox->toPlainText(), QStringLiteral("^Pear"));
    EXPECT_FALSE(preview->toPlainText().contains(QStringLiteral("Views")));
    EXPECT_FALSE(removeLearned->isEnabled()) << "nothing chosen yet";

    learned->setCurrentRow(0);
    EXPECT_TRUE(removeLearned->isEnabled());
    QTest::mouseClick(removeLearned, Qt::LeftButton);
    ASSERT_EQ(learned->count(), 1);
    EXPECT_EQ(learned->item(0)->text(), QString::fromStdString(time));
    // The removed place's text is compared again.
    EXPECT_TRUE(
        waitUntil([&] { return preview->toPlainText().contains(QStringLiteral("Views: 123")); }));
    EXPECT_EQ(file.read(kAddress).learned.size(), 2U) << "nothing written before Save";

    // A pass learns a place while the window is open: it is kept.
    const std::string token = "html > body > p:nth-child(4)";
    ASSERT_TRUE(file.addLearned(kAddress, {token}));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    const filter::PageFilter saved = file.read(kAddress);
    EXPECT_EQ(saved.learned, (std::vector<std::string>{time, token}));
    EXPECT_EQ(saved.ignore, std::vector<std::string>{"^Pear"});
    EXPECT_TRUE(messages.texts().isEmpty());
}

// Strip rules and any order, as typed: the preview follows, a rule that cannot be used is named
// under its box with Save disabled, and Save writes both to filters.ini.
TEST_F(PageFilter, StripRulesAndAnyOrderArePreviewedAndSaved) {
    test::keepPages(folder.path(), kAddress, {kPage});
    open();
    auto* stripBox = find<QPlainTextEdit>("txtStrip");
    auto* anyOrder = find<QCheckBox>("chkAnyOrder");
    ASSERT_NE(stripBox, nullptr);
    ASSERT_NE(anyOrder, nullptr);
    type(selectBox, QStringLiteral("p.item"));
    EXPECT_TRUE(previewIs(QStringLiteral("Apple 3\nPear 5\n")));

    stripBox->setFocus();
    QTest::keyClicks(stripBox, QStringLiteral(" \\d+$"));
    EXPECT_TRUE(previewIs(QStringLiteral("Apple\nPear\n")));
    QTest::keyClick(stripBox, Qt::Key_Return);
    QTest::keyClicks(stripBox, QStringLiteral("(open"));
    EXPECT_TRUE(waitUntil([&] { return !problem("lblStripProblem").isEmpty(); }));
    EXPECT_TRUE(problem("lblStripProblem").startsWith(QStringLiteral("Rule 2: ")))
        << problem("lblStripProblem").toStdString();
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClicks(stripBox, QStringLiteral(")"));
    EXPECT_TRUE(waitUntil([&] { return save->isEnabled(); }));

    // Tab walks from the strip box to the order box, which Space ticks.
    QTest::keyClick(stripBox, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), anyOrder);
    QTest::keyClick(anyOrder, Qt::Key_Space);
    EXPECT_TRUE(anyOrder->isChecked());
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    const filter::PageFilter saved = filter::FilterFile(folder.path()).read(kAddress);
    EXPECT_EQ(saved.strip, (std::vector<std::string>{" \\d+$", "(open)"}));
    EXPECT_TRUE(saved.anyOrder);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(PageFilter, RunningThePageScriptsPreviewsThePageAsDrawnAndIsSaved) {
    // A shell whose items a script draws after a while: the kept version has none of them.
    const std::string shell =
        "<html><body><div id=\"main\"></div><script>setTimeout(() => { "
        "document.getElementById('main').innerHTML = '<p class=\"item\">Plum 7</p>'; }, 200);"
        "</script></body></html>";
    test::HttpServer server;
    server.server().Get("/shop", [&shell](const httplib::Request&, httplib::Response& response) {
        response.set_content(shell, "text/html");
    });
    server.start();
    const std::string address = server.url("/shop");
    test::keepPages(folder.path(), address, {shell});
    open(address);
    auto* render = find<QCheckBox>("chkRender");
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->text(), QStringLiteral("R&un the page's scripts"));
    EXPECT_FALSE(render->isChecked());
    type(selectBox, QStringLiteral("p.item"));
    EXPECT_TRUE(waitUntil([&] { return matched->text() == PageFilterWindow::kMatchesNothing; }));

    // Ticked from the order box by Tab and Space, as the other switches are.
    find<QCheckBox>("chkAnyOrder")->setFocus();
    QTest::keyClick(find<QCheckBox>("chkAnyOrder"), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), render);
    QTest::keyClick(render, Qt::Key_Space);
    EXPECT_TRUE(render->isChecked());
    // The browser draws the page off the window's thread: the window answers meanwhile.
    ASSERT_TRUE(waitUntil([&] { return window->previewComputing(); }, 2000));
    EXPECT_TRUE(selectBox->isEnabled());
    EXPECT_TRUE(
        waitUntil([&] { return preview->toPlainText() == QStringLiteral("Plum 7\n"); }, 30000))
        << matched->text().toStdString();
    EXPECT_EQ(matched->text(), QStringLiteral("1 element matched, 1 line compared"));

    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(filter::FilterFile(folder.path()).renders(address));
    EXPECT_EQ(filter::FilterFile(folder.path()).read(address).select, "p.item");
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(PageFilter, EnterNeitherSavesNorClosesAndEscClosesUnsaved) {
    open();
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    }
    selectBox->setFocus();
    QTest::keyClicks(selectBox, QStringLiteral("p.item"));
    QTest::keyClick(selectBox, Qt::Key_Return);
    QTest::keyClick(selectBox, Qt::Key_Enter);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(folder.exists("filters.ini"));

    // Tab walks top to bottom; Enter in the rules makes a new line.
    QTest::keyClick(selectBox, Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), ignoreBox);
    QTest::keyClicks(ignoreBox, QStringLiteral("one"));
    QTest::keyClick(ignoreBox, Qt::Key_Return);
    QTest::keyClicks(ignoreBox, QStringLiteral("two"));
    EXPECT_EQ(ignoreBox->toPlainText(), QStringLiteral("one\ntwo"));
    EXPECT_TRUE(window->isVisible());

    // Save had the focus last: Enter still does not press it.
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(folder.exists("filters.ini"));

    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(folder.exists("filters.ini"));
}

TEST_F(PageFilter, AFilterBrokenByHandIsNamedAndCanBeMended) {
    test::keepPages(folder.path(), kAddress, {kPage});
    // The site's section written twice, with a key of the same name in each.
    folder.write("filters.ini", "[" + kAddress + "]\r\nSELECT=#main > p.item\r\nIGNORE1=Pear\r\n[" +
                                    kAddress + "]\r\nIGNORE1=(\r\n");
    open();
    const QString stored = problem("lblStoredProblem");
    EXPECT_TRUE(stored.contains(QStringLiteral("whole page"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("rule 2"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("holds 2 sections"))) << stored.toStdString();
    EXPECT_TRUE(problem("lblIgnoreProblem").startsWith(QStringLiteral("Rule 2")));
    EXPECT_FALSE(save->isEnabled());

    ignoreBox->setPlainText(QStringLiteral("Pear"));
    EXPECT_TRUE(previewIs(QStringLiteral("Apple 3\n")));
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    const filter::PageFilter saved = filter::FilterFile(folder.path()).read(kAddress);
    EXPECT_EQ(saved.ignore, std::vector<std::string>{"Pear"});
    EXPECT_EQ(saved.select, "#main > p.item");
    EXPECT_EQ(filter::FilterFile(folder.path()).sections(kAddress), 1U);
}

TEST_F(PageFilter, OutsideTextIsShownAsPlainText) {
    const std::string address = "http://127.0.0.1/<b>x</b>";
    open(address);
    auto* label = find<QLabel>("lblAddress");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QString::fromStdString(address));
    type(selectBox, QStringLiteral("<img src=x>"));
    auto* selectProblem = find<QLabel>("lblSelectProblem");
    EXPECT_EQ(selectProblem->textFormat(), Qt::PlainText);
    EXPECT_FALSE(selectProblem->text().isEmpty());
}

TEST_F(PageFilter, OneWindowPerSite) {
    folder.write("sites.ini",
                 test::sitesFile({"Shop^" + kAddress + "!new", "B^http://127.0.0.1/b!new"}));
    QPointer<PageFilterWindow> first =
        PageFilterWindow::showFor(folder.path(), QString::fromStdString(kAddress), nullptr);
    QPointer<PageFilterWindow> again = PageFilterWindow::showFor(
        folder.path(), QStringLiteral(" HTTP://127.0.0.1/SHOP "), nullptr);
    EXPECT_EQ(first, again);
    QPointer<PageFilterWindow> other =
        PageFilterWindow::showFor(folder.path(), QStringLiteral("http://127.0.0.1/b"), nullptr);
    EXPECT_NE(first, other);
    first->close();
    other->close();
    EXPECT_TRUE(waitUntil([&] {
        test::runDeferredDeletes();
        return first.isNull() && other.isNull();
    }));
}

// A filter is kept only for a site of the list, found as the setup dialog finds one: asked for
// any other address, the window says so instead of opening.
TEST_F(PageFilter, OnlyASiteOfTheListGetsTheWindow) {
    const std::string listed = test::sitesFile({"Shop^" + kAddress + "!new", "no record here"});
    struct Case {
        std::string list; // sites.ini; empty: there is none
        QString asked;
        bool opens;
    };
    const Case cases[] = {
        {listed, QStringLiteral(" HTTP://127.0.0.1/SHOP "), true},
        {listed, QStringLiteral("http://127.0.0.1/other"), false},
        {listed, QStringLiteral("http://127.0.0.1/sho"), false},
        {listed, QStringLiteral("no record here"), false},
        {listed, QStringLiteral("  "), false},
        {{}, QString::fromStdString(kAddress), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.toStdString());
        if (c.list.empty()) {
            std::filesystem::remove(folder.path() / "sites.ini");
        } else {
            folder.write("sites.ini", c.list);
        }
        messages.clear();
        QPointer<PageFilterWindow> shown =
            PageFilterWindow::showFor(folder.path(), c.asked, nullptr);
        EXPECT_EQ(!shown.isNull(), c.opens);
        if (shown) {
            EXPECT_TRUE(shown->isVisible());
            EXPECT_EQ(shown->address().toStdString(), kAddress) << "as the list spells it";
            EXPECT_TRUE(messages.texts().isEmpty());
            shown->close();
            test::runDeferredDeletes();
        } else {
            EXPECT_EQ(messages.texts().join(QLatin1Char('|')).toStdString(),
                      PageFilterWindow::kNotListed.arg(c.asked.trimmed()).toStdString());
        }
    }
    EXPECT_FALSE(folder.exists("filters.ini"));
}

// The site is removed from the list (in Setup, or by another program) while its window is open:
// Save says why it cannot keep the filter, and writes nothing.
TEST_F(PageFilter, ASiteRemovedWhileItsWindowIsOpenIsNotGivenAFilter) {
    open();
    type(selectBox, QStringLiteral("p.item"));
    folder.write("sites.ini", test::sitesFile({"Other^http://127.0.0.1/other!new"}));
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(messages.texts().join(QLatin1Char('|')).toStdString(),
              PageFilterWindow::kNotListed.arg(QString::fromStdString(kAddress)).toStdString());
    EXPECT_FALSE(folder.exists("filters.ini"));
}

// The filter changes again while the preview of the earlier one is worked out: that preview,
// once it comes, is not shown; only the filter as it stands is, or why it cannot be used.
TEST_F(PageFilter, OnlyThePreviewOfTheFilterAsItStandsIsShown) {
    test::keepPages(folder.path(), kAddress, {kPage});
    struct Case {
        QString second;
        QString text;
        QString matched;
    };
    const Case cases[] = {
        {QStringLiteral("p.item"), QStringLiteral("Apple 3\nPear 5\n"),
         QStringLiteral("2 elements matched, 2 lines compared")},
        {QStringLiteral("p.ad"), QStringLiteral("Views: 123\n"),
         QStringLiteral("1 element matched, 1 line compared")},
        {QStringLiteral("p[class"), QString(), PageFilterWindow::kUnusable},
    };
    open();
    QStringList shown;
    QObject::connect(window.get(), &PageFilterWindow::previewShown, window.get(),
                     [&] { shown.append(preview->toPlainText()); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second.toStdString());
        PoolHold hold;
        shown.clear();
        type(selectBox, QStringLiteral("p"));
        ASSERT_TRUE(pauseEnds());
        EXPECT_TRUE(window->previewComputing());
        type(selectBox, c.second);
        ASSERT_TRUE(pauseEnds());
        hold.release();
        EXPECT_TRUE(waitUntil([&] { return !window->previewComputing(); }));
        EXPECT_EQ(shown.size(), 1) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(preview->toPlainText().toStdString(), c.text.toStdString());
        EXPECT_EQ(matched->text().toStdString(), c.matched.toStdString());
        EXPECT_FALSE(hold.timedOut());
    }
}

// The user closes the window while its preview waits for a thread, or while it is worked out on
// a page of megabytes: the window goes at once, and the job ends on its own without it.
TEST_F(PageFilter, ClosingWhileThePreviewIsWorkedOutNeitherWaitsNorBreaks) {
    const QString address = QString::fromStdString(kAddress);
    const std::string largeAddress = "http://127.0.0.1/large";
    folder.write("sites.ini",
                 test::sitesFile({"Shop^" + kAddress + "!new", "Large^" + largeAddress + "!new"}));
    const auto closeAtOnce = [](QPointer<PageFilterWindow> shown) {
        ASSERT_FALSE(shown.isNull());
        EXPECT_TRUE(shown->previewComputing());
        shown->close();
        test::runDeferredDeletes();
        EXPECT_TRUE(shown.isNull());
    };

    test::keepPages(folder.path(), kAddress, {kPage});
    {
        PoolHold hold;
        closeAtOnce(PageFilterWindow::showFor(folder.path(), address, nullptr));
        hold.release();
        ui::taskPool()->waitForDone();
        EXPECT_FALSE(hold.timedOut()) << "closing waited for the preview";
    }

    std::string large = "<html><body>";
    for (int item = 0; large.size() < 8 * 1024 * 1024; ++item) {
        large += "<p class=\"item\">Item " + std::to_string(item) + " costs 3</p>";
    }
    test::keepPages(folder.path(), largeAddress, {large});
    QPointer<PageFilterWindow> working =
        PageFilterWindow::showFor(folder.path(), QString::fromStdString(largeAddress), nullptr);
    ASSERT_FALSE(working.isNull());
    auto* job = working->findChild<QFutureWatcherBase*>(QStringLiteral("previewWatcher"));
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(waitUntil([&] { return job->isStarted(); }));
    closeAtOnce(working);
    EXPECT_GT(ui::taskPool()->activeThreadCount(), 0) << "closing waited for the preview";
    ui::taskPool()->waitForDone();
}

} // namespace
} // namespace korvane::windows
