/*
 * Tests ChangesWindow, which shows a site's latest change as a unified line diff in a plain-text
 * view whose block backgrounds mark headers, removed lines and added lines. Helpers build a
 * Content from two lists of lines and read the shown blocks and text fragments back with their
 * colours. One helper opens the diff's context menu on a given block. The tests cover the labels,
 * messages shown in place of a diff, keyboard handling, contrast in light and dark themes, word
 * marking, wrapping, and building the diff on another thread through showChanges. They also cover
 * one window per address and the Ignore This Part of the Page action, which saves a rule through a
 * callback and rebuilds the diff.
 */
#include "windows/changes_window.h"

#include "diff/line_diff.h"
#include "filter/filter_file.h"
#include "filter/ignore_rules.h"
#include "filter/site_filters.h"
#include "kept_pages.h"
#include "message_catcher.h"
#include "temp_folder.h"
#include "wait.h"
#include "windows/diff_document.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace korvane::windows {
namespace {

using namespace std::chrono_literals;
using State = history::LatestChange::State;

// open is a slot so setUrlHandler can name it by string; it collects each URL the desktop is asked
// to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// Catches what the desktop would open while it lives.
struct BrowserStandIn {
    // Only http and https are redirected, so only addresses with those schemes can reach the
    // catcher.
    BrowserStandIn() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    }
    // The handlers are application-wide, so they are removed when this object goes out of scope
    // and do not reach later tests.
    ~BrowserStandIn() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    UrlCatcher catcher;
};

// The two fetch times differ by 3600 seconds, one hour; the name carries markup so the tests can
// check it is shown as literal text.
ChangesWindow::Content changed(const std::vector<std::string>& before,
                               const std::vector<std::string>& after) {
    ChangesWindow::Content content;
    content.name = QStringLiteral("<b>News</b>");
    content.address = QStringLiteral("http://127.0.0.1/news");
    content.change.state = State::TextChanged;
    content.change.olderFetchedAt = history::Clock::time_point(1'800'000'000s);
    content.change.newerFetchedAt = history::Clock::time_point(1'800'003'600s);
    content.change.hunks = diff::lineDiff(before, after);
    return content;
}

// The kinds a shown line can be, told apart only by its block's background colour.
enum class Kind { Context, Header, Removed, Added };

struct ShownLine {
    QString text;
    Kind kind;
    // The defaulted comparison lets whole vectors of shown lines be compared with EXPECT_EQ.
    bool operator==(const ShownLine&) const = default;
};

// Lets gtest print a mismatched line as kind number and text, for example 3:+added for an added
// line.
void PrintTo(const ShownLine& line, std::ostream* out) {
    *out << static_cast<int>(line.kind) << ":" << line.text.toStdString();
}

// The kind of line its background tells, against the colours the window takes from the palette.
Kind kindOf(const QColor& background, const DiffColours& colours) {
    // Colours are compared exactly, so this classifies blocks only when the view uses the very
    // colours diffColours gives for its palette; any other background counts as context.
    if (background == colours.header.background) {
        return Kind::Header;
    }
    if (background == colours.removed.background) {
        return Kind::Removed;
    }
    if (background == colours.added.background) {
        return Kind::Added;
    }
    return Kind::Context;
}

// Reads the blocks of txtDiff in order. A block with no background brush is context; any other
// block is classified by kindOf. Index i in the result is block number i in the document, which
// blockOf and ignoreActionOn rely on.
std::vector<ShownLine> shownLines(const ChangesWindow& window) {
    const auto* view = window.findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"));
    const DiffColours colours = diffColours(view->palette());
    std::vector<ShownLine> lines;
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
        const QBrush brush = b.blockFormat().background();
        lines.push_back({b.text(), brush.style() == Qt::NoBrush ? Kind::Context
                                                                : kindOf(brush.color(), colours)});
    }
    return lines;
}

// Every piece of text in the diff with the colours it is drawn in: its own, else its line's,
// else the view's.
struct Piece {
    QString text;
    QColor foreground;
    QColor background;
};

// Walks each block's fragments, the runs of text sharing one character format. Foreground falls
// back to the palette's Text colour. Background falls back first to the block's brush, then to the
// palette's Base, the colour the view paints behind unformatted text.
std::vector<Piece> pieces(const QPlainTextEdit& view) {
    std::vector<Piece> out;
    const QPalette palette = view.palette();
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
        const QBrush blockBack = b.blockFormat().background();
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            const QColor fg = format.foreground().style() != Qt::NoBrush
                                  ? format.foreground().color()
                                  : palette.color(QPalette::Text);
            const QColor bg = format.background().style() != Qt::NoBrush
                                  ? format.background().color()
                              : blockBack.style() != Qt::NoBrush ? blockBack.color()
                                                                 : palette.color(QPalette::Base);
            out.push_back({f.text(), fg, bg});
        }
    }
    return out;
}

// Empty both when the label is missing and when it is hidden, so an empty expected value also
// means the label is not shown.
QString labelText(const ChangesWindow& window, const char* name) {
    const auto* label = window.findChild<QLabel*>(QLatin1String(name));
    return label != nullptr && !label->isHidden() ? label->text() : QString();
}

TEST(ChangesWindow, ShowsOnlyTheChangedRegionsRedAndGreen) {
    std::vector<std::string> before;
    for (int i = 1; i <= 40; ++i) {
        before.push_back("line " + std::to_string(i));
    }
    std::vector<std::string> after = before;
    after[19] = "<i>new</i> & line 20";
    after.insert(after.begin() + 35, "added");
    ChangesWindow window(changed(before, after));
    window.show();

    const std::vector<ShownLine> expected{
        {"@@ -17,7 +17,7 @@", Kind::Header}, {" line 17", Kind::Context},
        {" line 18", Kind::Context},         {" line 19", Kind::Context},
        {"-line 20", Kind::Removed},         {"+<i>new</i> & line 20", Kind::Added},
        {" line 21", Kind::Context},         {" line 22", Kind::Context},
        {" line 23", Kind::Context},         {"@@ -33,6 +33,7 @@", Kind::Header},
        {" line 33", Kind::Context},         {" line 34", Kind::Context},
        {" line 35", Kind::Context},         {"+added", Kind::Added},
        {" line 36", Kind::Context},         {" line 37", Kind::Context},
        {" line 38", Kind::Context},
    };
    EXPECT_EQ(shownLines(window), expected);
    EXPECT_EQ(labelText(window, "lblName"), QStringLiteral("<b>News</b>"));
    EXPECT_EQ(labelText(window, "lblAddress"), QStringLiteral("http://127.0.0.1/news"));
    // With a diff shown, the message label shows nothing.
    EXPECT_EQ(labelText(window, "lblMessage"), QString());
    const QString fetched = labelText(window, "lblFetched");
    // Both fetch times are formatted by QDateTime in local time to the minute, so the check holds
    // in any time zone.
    EXPECT_TRUE(fetched.contains(
        QDateTime::fromSecsSinceEpoch(1'800'000'000).toString(QStringLiteral("yyyy-MM-dd HH:mm"))))
        << fetched.toStdString();
    EXPECT_TRUE(fetched.contains(
        QDateTime::fromSecsSinceEpoch(1'800'003'600).toString(QStringLiteral("yyyy-MM-dd HH:mm"))))
        << fetched.toStdString();
    // Plain text format, so the bold tags in the name show as written instead of being rendered.
    for (const char* name : {"lblName", "lblAddress", "lblFetched", "lblMessage"}) {
        EXPECT_EQ(window.findChild<QLabel*>(QLatin1String(name))->textFormat(), Qt::PlainText)
            << name;
    }
}

// Cases where no diff is shown. The state chooses the message, and for NothingKept a non-empty
// problem replaces kNoEarlier with the problem text itself. The diff view is hidden in every case.
TEST(ChangesWindow, SaysWhenOnlyTheMarkupChangedOrNoEarlierVersionIsKept) {
    struct Case {
        State state;
        QString problem;
        QString message;
    };
    const std::vector<Case> cases{
        {State::MarkupOnly,
         {},
         QStringLiteral("Only the page's markup changed; its text is the same.")},
        {State::NoEarlier, {}, ChangesWindow::kNoEarlier},
        {State::NothingKept, {}, ChangesWindow::kNoEarlier},
        {State::NothingKept, QStringLiteral("cannot open history.sqlite"),
         QStringLiteral("cannot open history.sqlite")},
    };
    for (const Case& c : cases) {
        ChangesWindow::Content content;
        content.address = QStringLiteral("http://127.0.0.1/");
        content.change.state = c.state;
        content.problem = c.problem;
        ChangesWindow window(content);
        window.show();
        EXPECT_EQ(labelText(window, "lblMessage"), c.message);
        EXPECT_TRUE(window.findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"))->isHidden());
    }
}

// Open Page is clicked for an http address and for a file address. Only the first reaches the
// catcher, and the window stays open after each click.
TEST(ChangesWindow, OpenPageOpensTheAddressAsTheListDoes) {
    BrowserStandIn browser;
    for (const QString& address :
         {QStringLiteral("http://127.0.0.1/news"), QStringLiteral("file:///etc/passwd")}) {
        ChangesWindow::Content content = changed({"a"}, {"b"});
        content.address = address;
        ChangesWindow window(content);
        window.show();
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdOpenPage")),
                          Qt::LeftButton);
        EXPECT_TRUE(window.isVisible());
    }
    EXPECT_EQ(browser.catcher.opened, (QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1/news"))}));
}

TEST(ChangesWindow, StrayEnterDoesNothingEnterOnAButtonPressesItAndTabMovesOn) {
    BrowserStandIn browser;
    // Held by QPointer because pressing Close at the end is expected to destroy the window.
    QPointer<ChangesWindow> window = new ChangesWindow(changed({"a", "b"}, {"a", "c"}));
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // No button is default or auto-default, so Return in the diff view has no button to fall back
    // on.
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
        EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
    }
    auto* diff = window->findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"));
    auto* open = window->findChild<QPushButton*>(QStringLiteral("cmdOpenPage"));
    auto* close = window->findChild<QPushButton*>(QStringLiteral("cmdClose"));
    const QString shown = diff->toPlainText();

    // Enter in the diff presses no button.
    diff->setFocus();
    // Both Return and keypad Enter are tried in the view; neither may open the page, close the
    // window or change the text.
    QTest::keyClick(diff, Qt::Key_Return);
    QTest::keyClick(diff, Qt::Key_Enter);
    EXPECT_TRUE(browser.catcher.opened.isEmpty());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(diff->toPlainText(), shown);

    // Tab leaves the view instead of typing a tab, and focus runs from the diff to Open Page and
    // then to Close.
    QTest::keyClick(diff, Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), open);
    QTest::keyClick(open, Qt::Key_Return);
    QTest::keyClick(open, Qt::Key_Enter, Qt::KeypadModifier);
    // Return and keypad Enter on the focused button each press it once, so two openings are
    // caught.
    EXPECT_EQ(browser.catcher.opened.size(), 2);
    QTest::keyClick(open, Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), close);
    QTest::keyClick(close, Qt::Key_Return);
    // Polled because the window is destroyed after the key press returns, not during it.
    QTRY_VERIFY(window.isNull());
}

TEST(ChangesWindow, EveryLineKindReadsInALightAndADarkTheme) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
    // A dark theme with dim text: its own text colour reads on none of the tints.
    QPalette dim = dark;
    dim.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
    // The application's starting palette serves as the light theme; the assert stops the test if
    // that palette is not light.
    const QPalette light = QApplication::palette();
    ASSERT_GT(light.color(QPalette::Base).lightness(), 128) << "the default palette is light";

    for (const QPalette& palette : {light, dark, dim}) {
        // Set before each window is built, and the light palette is restored after the loop so
        // later tests see it.
        QApplication::setPalette(palette);
        ChangesWindow window(changed({"intro", "Price: 10 EUR today", "old line", "end"},
                                     {"intro", "Price: 12 EUR today", "end", "new"}));
        window.show();
        const auto* view = window.findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"));
        const DiffColours colours = diffColours(view->palette());
        // The tints follow the theme: dark lines in a dark theme, light ones in a light theme.
        const bool darkTheme = palette.color(QPalette::Base).lightness() < 128;
        for (const auto* pair : {&colours.removed, &colours.added, &colours.header}) {
            // The same cut of 128 lightness decides both whether the theme is dark and whether a
            // tint is dark.
            EXPECT_EQ(pair->background.lightness() < 128, darkTheme);
        }
        // Whatever the theme, removed tints lean red and added tints lean green.
        EXPECT_GT(colours.removed.background.red(), colours.removed.background.green());
        EXPECT_GT(colours.added.background.green(), colours.added.background.red());

        std::set<QString> kinds;
        for (const Piece& piece : pieces(*view)) {
            // Whitespace-only fragments carry nothing to read, so their contrast is not checked.
            if (piece.text.trimmed().isEmpty()) {
                continue;
            }
            // Keying on the first character only records that each kind showed up at least once.
            kinds.insert(piece.text.left(1));
            EXPECT_GE(contrastRatio(piece.foreground, piece.background), 4.5)
                << piece.text.toStdString() << " " << piece.foreground.name().toStdString()
                << " on " << piece.background.name().toStdString();
        }
        // Headers, context, removed and added lines, and the marked words "10" and "12".
        EXPECT_EQ(kinds, (std::set<QString>{"@", " ", "-", "+", "1"}));
    }
    // Puts the default palette back so later tests start from it.
    QApplication::setPalette(light);
}

TEST(ChangesWindow, MarksTheChangedWordsWithinAChangedLine) {
    ChangesWindow window(changed({"Opening hours: 9 to 17", "Closed on Sunday"},
                                 {"Opening hours: 10 to 18", "Shop moved"}));
    window.show();
    const auto* view = window.findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"));
    const DiffColours colours = diffColours(view->palette());
    QStringList removedWords;
    QStringList addedWords;
    for (const Piece& piece : pieces(*view)) {
        // Only pieces on the exact word tints count; text on the whole-line removed or added tint
        // is left out.
        if (piece.background == colours.removedWords.background) {
            removedWords << piece.text;
        } else if (piece.background == colours.addedWords.background) {
            addedWords << piece.text;
        }
    }
    // The second pair shares no word: shown as whole lines, nothing marked within.
    EXPECT_EQ(removedWords, (QStringList{"9", "17"}));
    EXPECT_EQ(addedWords, (QStringList{"10", "18"}));
    // Removed lines come before added lines, and the view's plain text carries no trace of the
    // word marking.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("@@ -1,2 +1,2 @@\n-Opening hours: 9 to 17\n"
                                                  "-Closed on Sunday\n+Opening hours: 10 to 18\n"
                                                  "+Shop moved"));
}

TEST(ChangesWindow, AVeryLongLineWrapsWithinTheWindow) {
    std::string longLine;
    for (int i = 0; i < 400; ++i) {
        longLine += "word" + std::to_string(i) + ' ';
    }
    // About 3,000 characters on one added line.
    ChangesWindow window(changed({"short"}, {longLine}));
    window.show();
    const auto* view = window.findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"));
    // Any wrap mode other than NoWrap passes.
    EXPECT_NE(view->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    QTextBlock added = view->document()->lastBlock();
    ASSERT_TRUE(added.text().startsWith(QLatin1Char('+')));
    // Polled because the block's layout may not exist until the view has been laid out; more than
    // five lines shows the text wrapped.
    QTRY_VERIFY(added.layout() != nullptr && added.layout()->lineCount() > 5);
}

TEST(ChangesWindow, AMessageAloneMakesACompactWindow) {
    // A window with a diff, used as the size to compare against.
    ChangesWindow diffWindow(changed({"a"}, {"b"}));
    for (const State state : {State::MarkupOnly, State::NoEarlier, State::NothingKept}) {
        ChangesWindow::Content content;
        content.name = QStringLiteral("News");
        content.address = QStringLiteral("http://127.0.0.1/");
        content.change.state = state;
        ChangesWindow window(content);
        window.show();
        const auto* message = window.findChild<QLabel*>(QStringLiteral("lblMessage"));
        EXPECT_TRUE(message->isVisible());
        // Each message-only window must be under half the height and less than the width of the
        // diff window.
        EXPECT_LT(window.height(), diffWindow.height() / 2) << static_cast<int>(state);
        EXPECT_LT(window.width(), diffWindow.width()) << static_cast<int>(state);
        // The whole message is shown, not cut off.
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    }
}

// A Content for the given address whose change is from a to b, for readers that return at once.
ChangesWindow::Content readingOf(const QString& address) {
    ChangesWindow::Content content = changed({"a"}, {"b"});
    content.address = address;
    return content;
}

TEST(ChangesWindow, BuildsTheDiffOffTheWindowThreadWhileEventsRun) {
    // The reader stands still until the test lets it go, as a page of megabytes keeps it busy.
    std::promise<void> release;
    // Shared so the reader lambda can hold its own copy and block on it until release.set_value
    // below.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> readOnOtherThread{false};
    const QThread* windowThread = QThread::currentThread();
    // showChanges returns at once with the window shown and building, and runs the reader on
    // another thread; a null owner leaves the window without one.
    QPointer<ChangesWindow> window = ChangesWindow::showChanges(
        QStringLiteral("http://127.0.0.1/big"),
        [&, released] {
            readOnOtherThread = QThread::currentThread() != windowThread;
            released.wait();
            return readingOf(QStringLiteral("http://127.0.0.1/big"));
        },
        nullptr);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->building());
    // While building, the window shows a wait cursor and the kBuilding message.
    EXPECT_EQ(window->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblMessage"))->text(),
              ChangesWindow::kBuilding);

    // The event loop keeps running: a timer (the countdown's kind) fires again and again.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    QTRY_VERIFY(ticks >= 5);
    EXPECT_TRUE(window->building());

    // Lets the reader return; the window then takes the Content back and shows the diff.
    release.set_value();
    QTRY_VERIFY(!window->building());
    EXPECT_TRUE(readOnOtherThread);
    EXPECT_NE(window->cursor().shape(), Qt::WaitCursor);
    const auto* view = window->findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->toPlainText(), QStringLiteral("@@ -1 +1 @@\n-a\n+b"));
    // The document lives on the window's thread, so the result was applied there and not on the
    // reader's thread.
    EXPECT_EQ(view->document()->thread(), windowThread);
    window->close();
    QTRY_VERIFY(window.isNull());
}

TEST(ChangesWindow, AWindowClosedWhileBuildingLeavesTheThreadToFinishAlone) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Owned through a shared pointer captured by value, so the reader's write never depends on
    // this test frame or on the closed window.
    auto done = std::make_shared<std::atomic<bool>>(false);
    QPointer<ChangesWindow> window = ChangesWindow::showChanges(
        QStringLiteral("http://127.0.0.1/gone"),
        [released, done] {
            released.wait();
            ChangesWindow::Content content = readingOf(QStringLiteral("http://127.0.0.1/gone"));
            *done = true;
            return content;
        },
        nullptr);
    window->close();
    QTRY_VERIFY(window.isNull());
    release.set_value();
    // The thread's end reaches no window (the sanitizer build would see a freed one).
    QTRY_VERIFY(done->load());
    // Gives the finished read time to be delivered; it must neither bring the window back nor
    // register a new one for the address.
    QTest::qWait(50);
    EXPECT_EQ(ChangesWindow::openFor(QStringLiteral("http://127.0.0.1/gone")), nullptr);
}

TEST(ChangesWindow, OneWindowPerSiteAndLaterWindowsCascade) {
    auto owner = std::make_unique<QWidget>();
    owner->resize(300, 200);
    owner->show();
    // Opens a window through showChanges with a reader that returns at once, and waits for the
    // build to end.
    const auto open = [&owner](const QString& address) {
        ChangesWindow* window = ChangesWindow::showChanges(
            address, [address] { return readingOf(address); }, owner.get());
        EXPECT_TRUE(test::waitUntil([window] { return !window->building(); }));
        return window;
    };
    QPointer<ChangesWindow> first = open(QStringLiteral("http://127.0.0.1/a"));
    QPointer<ChangesWindow> second = open(QStringLiteral("http://127.0.0.1/b"));
    ASSERT_TRUE(first && second);
    // Different addresses get different windows.
    EXPECT_NE(first, second);
    // Each title bar stays in sight: the later window lies lower and to the right.
    EXPECT_GT(second->pos().x(), first->pos().x());
    EXPECT_GT(second->pos().y(), first->pos().y());

    // Show Changes for a site whose window is open brings that window back, minimised or not.
    first->showMinimized();
    // The same address returns the window already open and restores it from minimised.
    EXPECT_EQ(open(QStringLiteral("http://127.0.0.1/a")), first.data());
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(ChangesWindow::openFor(QStringLiteral("http://127.0.0.1/b")), second.data());

    // A closed window is not brought back; the next one opens afresh.
    second->close();
    QTRY_VERIFY(second.isNull());
    // openFor finds only windows that still exist.
    EXPECT_EQ(ChangesWindow::openFor(QStringLiteral("http://127.0.0.1/b")), nullptr);
    // Opening the closed address again gives a new window, distinct from the other address's
    // window.
    QPointer<ChangesWindow> third = open(QStringLiteral("http://127.0.0.1/b"));
    EXPECT_NE(third, first);

    // The windows go with their owner.
    owner.reset();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(third.isNull());
}

TEST(ChangesWindow, IsAWindowOfItsOwnThatMinimisesAlone) {
    QWidget owner;
    owner.show();
    QPointer<ChangesWindow> window = ChangesWindow::showChanges(
        QStringLiteral("http://127.0.0.1/own"),
        [] { return readingOf(QStringLiteral("http://127.0.0.1/own")); }, &owner);
    QTRY_VERIFY(!window->building());
    ASSERT_NE(window->windowHandle(), nullptr);
    // Neither transient for the main window nor a dialog (which X11 makes transient for the
    // whole program): the window manager iconifies such windows with the one they belong to.
    EXPECT_EQ(window->windowHandle()->transientParent(), nullptr);
    EXPECT_EQ(window->windowHandle()->type(), Qt::Window);
    EXPECT_EQ(window->parentWidget(), nullptr);

    // Minimising the changes window leaves its owner shown and not minimised.
    window->showMinimized();
    QTRY_VERIFY(window->isMinimized());
    EXPECT_FALSE(owner.isMinimized());
    EXPECT_TRUE(owner.isVisible());
}

// Reads the site's latest change from the folder, as the changed list's menu does.
ChangesWindow::Reader folderReader(const std::filesystem::path& folder, const std::string& key) {
    // The store is opened read-only on each call, so the rebuild after a rule is saved reads the
    // folder as it is at that moment.
    return [folder, key] {
        ChangesWindow::Content content;
        content.address = QString::fromStdString(key);
        history::HistoryStore store(folder / history::HistoryStore::kFileName,
                                    history::HistoryStore::Access::ReadOnly);
        content.change = filter::latestChange(folder, store, key);
        return content;
    };
}

// The diff's menu on the line shown in block, and its "Ignore This Part of the Page".
QAction* ignoreActionOn(ChangesWindow& window, int block) {
    auto* view = window.findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"));
    QTextCursor cursor(view->document()->findBlockByNumber(block));
    // Emits the view's context-menu signal at the centre of that block's cursor rectangle, as a
    // right click there would.
    Q_EMIT view->customContextMenuRequested(view->cursorRect(cursor).center());
    QMenu* shown = nullptr;
    // Menus from earlier calls may remain as children, so the last visible one named DiffMenu is
    // taken; null if none is visible.
    for (QMenu* menu : window.findChildren<QMenu*>(QStringLiteral("DiffMenu"))) {
        if (menu->isVisible()) {
            shown = menu;
        }
    }
    if (shown == nullptr) {
        return nullptr;
    }
    return shown->findChild<QAction*>(QStringLiteral("mnuIgnoreLines"));
}

// Block number of the first shown line whose text, diff marker included, matches exactly; -1 if
// none does.
int blockOf(const ChangesWindow& window, const QString& text) {
    const std::vector<ShownLine> lines = shownLines(window);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text == text) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(ChangesWindow, IgnoreThisPartLearnsTheLinesPlaceAndDrawsTheDiffWithoutIt) {
    test::TempFolder folder;
    test::MessageCatcher messages;
    const std::string address = "http://127.0.0.1/prices";
    // Each version has two "Views 100" paragraphs; only the first of them changes, to 205, along
    // with the price.
    test::keepPages(folder.path(), address,
                    {"<p>Price 10</p><p>Stock</p><p>Views 100</p><p>Views 100</p>",
                     "<p>Price 12</p><p>Stock</p><p>Views 205</p><p>Views 100</p>"});
    std::vector<std::string> asked;
    QPointer<ChangesWindow> window = ChangesWindow::showChanges(
        QString::fromStdString(address), folderReader(folder.path(), address), nullptr,
        [&](const std::string& line) {
            asked.push_back(line);
            history::HistoryStore store(folder.path() / history::HistoryStore::kFileName,
                                        history::HistoryStore::Access::ReadOnly);
            return filter::ignorePartOfPage(folder.path(), store, address, line);
        });
    ASSERT_TRUE(window);
    QTRY_VERIFY(!window->building());
    const int added = blockOf(*window, QStringLiteral("+Views 205"));
    ASSERT_GE(added, 0);
    ASSERT_GE(blockOf(*window, QStringLiteral("-Price 10")), 0);

    // Headers and unchanged lines offer nothing to ignore.
    for (const QString& line : {QStringLiteral(" Stock")}) {
        QAction* action = ignoreActionOn(*window, blockOf(*window, line));
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->isEnabled());
    }
    // Block 0 is the first hunk header.
    QAction* onHeader = ignoreActionOn(*window, 0);
    ASSERT_NE(onHeader, nullptr);
    EXPECT_FALSE(onHeader->isEnabled());

    QAction* ignore = ignoreActionOn(*window, added);
    ASSERT_NE(ignore, nullptr);
    EXPECT_EQ(ignore->text(), QStringLiteral("&Ignore This Part of the Page"));
    ASSERT_TRUE(ignore->isEnabled());
    // Triggering the action calls the saver with the line's text and then rebuilds the diff.
    ignore->trigger();
    EXPECT_EQ(asked, std::vector<std::string>{"Views 205"});
    // The place of that line, not every line of its shape: the other counter is no noise.
    EXPECT_EQ(filter::FilterFile(folder.path()).read(address).learned,
              std::vector<std::string>{"html > body > p:nth-child(3)"});
    // Saving a rule starts a rebuild, so the test waits for it again.
    QTRY_VERIFY(!window->building());
    // Both versions' counter lines go, the real change stays.
    EXPECT_EQ(blockOf(*window, QStringLiteral("+Views 205")), -1);
    EXPECT_EQ(blockOf(*window, QStringLiteral("-Views 100")), -1);
    EXPECT_GE(blockOf(*window, QStringLiteral("-Price 10")), 0);
    EXPECT_GE(blockOf(*window, QStringLiteral("+Price 12")), 0);

    // Ignoring the price too leaves no change in the compared text.
    QAction* price = ignoreActionOn(*window, blockOf(*window, QStringLiteral("+Price 12")));
    ASSERT_NE(price, nullptr);
    price->trigger();
    QTRY_VERIFY(!window->building());
    // With both changed parts ignored, the two versions' compared text is the same, so the window
    // shows kMarkupOnly in place of a diff.
    EXPECT_EQ(labelText(*window, "lblMessage"), ChangesWindow::kMarkupOnly);
    // No message box was raised at any step.
    EXPECT_TRUE(messages.texts().isEmpty());
    window->close();
    QTRY_VERIFY(window.isNull());
}

TEST(ChangesWindow, ARuleThatCannotBeSavedIsSaidAndTheDiffStays) {
    test::TempFolder folder;
    test::MessageCatcher messages;
    const std::string address = "http://127.0.0.1/stuck";
    test::keepPages(folder.path(), address, {"<p>Views 1</p>", "<p>Views 2</p>"});
    QPointer<ChangesWindow> window = ChangesWindow::showChanges(
        QString::fromStdString(address), folderReader(folder.path(), address), nullptr,
        [](const std::string&) { return false; });
    QTRY_VERIFY(!window->building());
    QAction* ignore = ignoreActionOn(*window, blockOf(*window, QStringLiteral("+Views 2")));
    ASSERT_NE(ignore, nullptr);
    ignore->trigger();
    // The failure is reported once with kRuleNotSaved, no rebuild starts, and the diff stays as it
    // was.
    EXPECT_EQ(messages.texts(), QStringList{ChangesWindow::kRuleNotSaved});
    EXPECT_FALSE(window->building());
    EXPECT_GE(blockOf(*window, QStringLiteral("+Views 2")), 0);
    window->close();
    QTRY_VERIFY(window.isNull());
}

TEST(ChangesWindow, AWindowWithoutAWayToSaveRulesOffersNone) {
    // Built directly from a Content with no rule saver.
    ChangesWindow window(changed({"a"}, {"b"}));
    window.show();
    QAction* ignore = ignoreActionOn(window, blockOf(window, QStringLiteral("+b")));
    ASSERT_NE(ignore, nullptr);
    // The action is still in the menu but disabled, even on an added line.
    EXPECT_FALSE(ignore->isEnabled());
}

} // namespace
} // namespace korvane::windows

#include "changes_window_test.moc"
