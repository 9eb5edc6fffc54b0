/*
 * Tests the help window through its static entry points. helpFilePath chooses where the page
 * lives, showContents opens a window on a page (or hands back the one already open for that file)
 * and returns it, and closeAll shuts every one. Each test writes the sample page into a temporary
 * folder, opens it, and inspects the window's QTextBrowser, found by object name, through its
 * scroll position, geometry, plain text or drawn pixels. Because showContents can reuse an open
 * window, the fixture's TearDown must close and delete all windows before the next test runs.
 */
#include "ui/contrast.h"
#include "windows/help_window.h"

#include "temp_folder.h"
#include "wait.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <utility>

namespace korvane::windows {
namespace {

// Looks the browser up by its object name, so renaming that widget in the window breaks every test
// that goes through this helper.
QTextBrowser* browserOf(const HelpWindow& window) {
    return window.findChild<QTextBrowser*>(QStringLiteral("helpText"));
}

// Turns a file name in the temporary folder into the QString path that showContents takes, via the
// std::filesystem path's native string.
QString pathOf(const test::TempFolder& folder, const char* name) {
    return QString::fromStdString(folder.file(name).string());
}

// Receives the addresses that the program hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Registers this object for the http scheme, so QDesktopServices::openUrl on an http address
    // calls the open slot here instead of starting a browser; the slot is named by string and must
    // match the one declared below.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open"); }
    // Removes the handler again so later tests do not route http addresses to a destroyed object.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    // Each address received, in the order it arrived.
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// A named contents anchor at the top, an in-page link and an external link, then enough filler
// around the far section that jumping to it must scroll well past the first screen.
const char* const kPage = R"(<html><body>
<h1><a name="contents"></a>Contents</h1>
<p><a href="#far">To the far section</a> <a href="http://maker.example/">Maker</a></p>
<p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p>
<p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p>
<p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p>
<p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p>
<p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p>
<p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p>
<h2><a name="far"></a>Far section</h2>
<p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p>
<p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p>
<p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p><p>filler</p>
</body></html>)";

class HelpWindowTest : public ::testing::Test {
protected:
    // A closed help window only goes away when its deferred deletion runs, so both steps are
    // needed; without them a later test's showContents could be handed a window left over from
    // this one.
    void TearDown() override {
        HelpWindow::closeAll();
        test::runDeferredDeletes();
    }
    // A fresh temporary folder for each test.
    test::TempFolder m_folder;
};

// Without an argument the path is built from the running program's own folder.
TEST_F(HelpWindowTest, HelpFileIsKorvaneHtmlNextToTheProgram) {
    EXPECT_EQ(HelpWindow::helpFilePath(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/Korvane.html"));
}

// A program run where it was built keeps the page beside itself; an installed one finds it in
// share/korvane of its prefix.
TEST_F(HelpWindowTest, HelpFileOfAnInstalledProgramIsInItsDataFolder) {
    struct Case {
        const char* name;
        bool beside;
        bool installed;
        const char* expected;
    };
    // With both copies present the one beside the program wins, and with neither the path still
    // points beside the program.
    const Case cases[] = {
        {"neither", false, false, "bin/Korvane.html"},
        {"beside", true, false, "bin/Korvane.html"},
        {"installed", false, true, "share/korvane/Korvane.html"},
        {"both", true, true, "bin/Korvane.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own prefix named after it, so a file written for one case cannot
        // satisfy another.
        const std::filesystem::path prefix = m_folder.file(c.name);
        // Both folders exist in every case; only whether Korvane.html is written into them varies.
        std::filesystem::create_directories(prefix / "bin");
        std::filesystem::create_directories(prefix / "share/korvane");
        if (c.beside) {
            m_folder.write(std::string(c.name) + "/bin/Korvane.html", kPage);
        }
        if (c.installed) {
            m_folder.write(std::string(c.name) + "/share/korvane/Korvane.html", kPage);
        }
        // The program folder is passed as prefix/bin and the expectation is joined onto the
        // prefix, e.g. the "installed" case expects prefix/share/korvane/Korvane.html.
        EXPECT_EQ(HelpWindow::helpFilePath(QString::fromStdString((prefix / "bin").string())),
                  QString::fromStdString((prefix / c.expected).string()));
    }
}

TEST_F(HelpWindowTest, ContentsShowsThePageAtItsTableOfContents) {
    m_folder.write("help.html", kPage);

    // No owner is given here, so only visibility and the scroll position are checked.
    HelpWindow* window = HelpWindow::showContents(pathOf(m_folder, "help.html"));

    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    QTextBrowser* browser = browserOf(*window);
    // Text that starts with the first heading shows the page itself was loaded, not a missing-file
    // message.
    EXPECT_TRUE(browser->toPlainText().startsWith(QStringLiteral("Contents")));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Far section")));
    // The contents stand at the top of the page, so the view is at (or within a line of) the top.
    EXPECT_LT(browser->verticalScrollBar()->value(), browser->fontMetrics().height());
}

TEST_F(HelpWindowTest, OpensCentredOverTheWindowThatAsked) {
    m_folder.write("help.html", kPage);
    // Where the help window centred over it stays on the screen: a window is never centred off it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    // The owner is 590 by 276 and placed so its centre lies 10 pixels right of and 5 below the
    // screen area's centre (centre - 295 + 10, with 295 half the width), so centring is tested
    // against an off-centre point.
    owner.setGeometry(area.center().x() - 295 + 10, area.center().y() - 138 + 5, 590, 276);
    owner.show();

    HelpWindow* window = HelpWindow::showContents(pathOf(m_folder, "help.html"), &owner);

    const QPoint ownerCentre = owner.frameGeometry().center();
    const QPoint centre = window->frameGeometry().center();
    // Allows up to 2 pixels of rounding, summed over x and y.
    EXPECT_LE((centre - ownerCentre).manhattanLength(), 2)
        << centre.x() << "," << centre.y() << " over " << ownerCentre.x() << "," << ownerCentre.y();
    EXPECT_TRUE(area.contains(window->frameGeometry()));
}

TEST_F(HelpWindowTest, LinksMoveInThePageOrGoToTheBrowser) {
    m_folder.write("help.html", kPage);
    // Must be in place before the external link is clicked so the address lands in its list.
    UrlCatcher urls;
    HelpWindow* window = HelpWindow::showContents(pathOf(m_folder, "help.html"));
    QTextBrowser* browser = browserOf(*window);
    const QString before = browser->toPlainText();
    // Scroll position right after opening, with the contents in view.
    const int atContents = browser->verticalScrollBar()->value();

    // Emitting the signal directly runs the window's link handling without simulating a mouse
    // click.
    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("#far")));
    // The far section lies behind dozens of filler paragraphs, so a move of more than 100 pixels
    // shows the view jumped to it.
    EXPECT_GT(browser->verticalScrollBar()->value(), atContents + 100);

    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("http://maker.example/")));
    // Exactly one hand-off shows the http link went to the desktop once and was not also followed
    // in the browser.
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened.first(), QUrl(QStringLiteral("http://maker.example/")));
    EXPECT_EQ(browser->toPlainText(), before); // the help page stays

    // Contents again goes back to the top.
    EXPECT_EQ(HelpWindow::showContents(pathOf(m_folder, "help.html")), window);
    // The reused window is back exactly where it stood when first opened.
    EXPECT_EQ(browser->verticalScrollBar()->value(), atContents);
}

TEST_F(HelpWindowTest, AMissingFileIsReportedInTheWindow) {
    // The name is that of the shipped page, but the file is never written, so the path does not
    // exist.
    const QString missing = pathOf(m_folder, "Korvane.html");

    HelpWindow* window = HelpWindow::showContents(missing);

    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The browser holds only the message, with the full path filled in.
    EXPECT_EQ(browserOf(*window)->toPlainText(),
              QStringLiteral("The help file %1 is missing.").arg(missing));

    // Once the file is there, the next "Contents" shows it.
    m_folder.write("Korvane.html", kPage);
    // The same path returns the same window, which now loads the page instead of keeping the
    // earlier message.
    EXPECT_EQ(HelpWindow::showContents(missing), window);
    EXPECT_TRUE(browserOf(*window)->toPlainText().startsWith(QStringLiteral("Contents")));
}

TEST_F(HelpWindowTest, CloseAllClosesEveryHelpWindow) {
    m_folder.write("a.html", kPage);
    m_folder.write("b.html", kPage);
    // QPointer turns null once its window is deleted, so the test can observe the deferred
    // deletion without touching a freed object.
    const QPointer<HelpWindow> a = HelpWindow::showContents(pathOf(m_folder, "a.html"));
    const QPointer<HelpWindow> b = HelpWindow::showContents(pathOf(m_folder, "b.html"));
    // Two different files give two separate windows.
    ASSERT_NE(a.data(), b.data());

    HelpWindow::closeAll();

    // Deletion is deferred, so the test waits for the event loop to run it instead of checking at
    // once.
    ASSERT_TRUE(test::waitUntil([&] { return a.isNull() && b.isNull(); }));
    // Help opens again afterwards.
    const QPointer<HelpWindow> again = HelpWindow::showContents(pathOf(m_folder, "a.html"));
    EXPECT_TRUE(again->isVisible());
}

// Asked for again, the help comes back in front: restored when it was minimised, and in a new
// window when the one open was closed a moment ago (that one goes once its deletion runs).
TEST_F(HelpWindowTest, AskedForAgainTheHelpComesBack) {
    m_folder.write("a.html", kPage);
    const QString file = pathOf(m_folder, "a.html");
    const QPointer<HelpWindow> first = HelpWindow::showContents(file);
    first->showMinimized();
    ASSERT_TRUE(first->isMinimized());
    // Asked for while minimised, the same window is returned and restored.
    EXPECT_EQ(HelpWindow::showContents(file), first.data());
    EXPECT_FALSE(first->isMinimized());

    first->close();
    // Closing only schedules the deletion; the object still exists at this point.
    ASSERT_FALSE(first.isNull()) << "deleted later, not at once";
    // Asked for while the closed window still exists, the help must come back as a new visible
    // window, and the old one is deleted only when deferred deletes run.
    const QPointer<HelpWindow> second = HelpWindow::showContents(file);
    test::runDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
}

TEST_F(HelpWindowTest, EscAndCtrlWCloseTheWindow) {
    m_folder.write("a.html", kPage);
    // Each key gets a fresh window; a closed window may be either deleted or just hidden, so both
    // count as closed.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::CTRL)}}) {
        const QPointer<HelpWindow> window = HelpWindow::showContents(pathOf(m_folder, "a.html"));
        // Activating the window and focusing its browser makes the key press arrive as a user's
        // would, through the focused widget.
        QApplication::setActiveWindow(window);
        browserOf(*window)->setFocus();
        QTest::keyClick(browserOf(*window), key, modifiers);
        EXPECT_TRUE(test::waitUntil([&] { return window.isNull() || !window->isVisible(); }))
            << "key " << key;
    }
}

// The shipped page's headings, measured from the pixels drawn under a light and a dark theme.
TEST_F(HelpWindowTest, HeadingsAreReadableInALightAndADarkTheme) {
    // designed says whether the fixed heading colour below must appear among the drawn pixels:
    // expected in the light theme only, so under the dark base the heading is drawn in some other
    // colour.
    const struct {
        const char* theme;
        QColor base;
        QColor text;
        bool designed;
    } themes[] = {{"light", Qt::white, Qt::black, true},
                  {"dark", QColor(0x2a, 0x2a, 0x2a), QColor(0xee, 0xee, 0xee), false}};
    const QColor designed(0x16, 0x4a, 0x8c);
    const QPalette before = QApplication::palette();
    // KORVANE_HELP_PAGE is a path given as a macro, the page that ships with the program, not the
    // sample above.
    HelpWindow* window = HelpWindow::showContents(QStringLiteral(KORVANE_HELP_PAGE));
    for (const auto& theme : themes) {
        SCOPED_TRACE(theme.theme);
        QPalette palette = before;
        palette.setColor(QPalette::Base, theme.base);
        palette.setColor(QPalette::Text, theme.text);
        QApplication::setPalette(palette);
        // Lets the palette change reach the widgets before the view is scrolled to the top and
        // grabbed.
        QCoreApplication::processEvents();
        browserOf(*window)->verticalScrollBar()->setValue(0);
        // The first heading, "Korvane Help", at the top of the page.
        const QImage drawn = browserOf(*window)->viewport()->grab(QRect(0, 0, 300, 50)).toImage();
        // A pixel near the corner is taken as the background and must equal the theme's base
        // colour, which shows the palette took effect.
        const QColor background = drawn.pixelColor(2, 2);
        ASSERT_EQ(background.rgb(), theme.base.rgb());
        QColor heading = background;
        bool designedSeen = false;
        // Keeps the pixel with the highest contrast against the background, taken to be the
        // heading's text, starting from the background itself.
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                designedSeen = designedSeen || pixel.rgb() == designed.rgb();
                if (ui::contrastRatio(pixel, background) > ui::contrastRatio(heading, background)) {
                    heading = pixel;
                }
            }
        }
        // The heading must reach a ratio of at least 4.5 against the background.
        EXPECT_GE(ui::contrastRatio(heading, background), 4.5) << heading.name().toStdString();
        EXPECT_EQ(designedSeen, theme.designed);
        // Blue above red keeps the heading's hue bluish in both themes.
        EXPECT_GT(heading.blue(), heading.red()) << "still blue: " << heading.name().toStdString();
    }
    QApplication::setPalette(before);
}

TEST_F(HelpWindowTest, TheShippedHelpPageHasATableOfContentsWhoseLinksAllLead) {
    const QString page = QStringLiteral(KORVANE_HELP_PAGE);
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());

    QSet<QString> anchors;
    // Collects every name or id attribute value as a possible link target.
    const QRegularExpression named(QStringLiteral(R"re((?:name|id)="([^"]+)")re"));
    for (const auto& match : named.globalMatch(html)) {
        anchors.insert(match.captured(1));
    }
    EXPECT_TRUE(anchors.contains(QStringLiteral("contents")));
    // Every in-page link's target after the '#' must be among the anchors, and at least 6 such
    // links must exist so the contents really leads to its sections.
    const QRegularExpression internal(QStringLiteral(R"re(href="#([^"]+)")re"));
    int links = 0;
    for (const auto& match : internal.globalMatch(html)) {
        ++links;
        EXPECT_TRUE(anchors.contains(match.captured(1))) << match.captured(1).toStdString();
    }
    EXPECT_GE(links, 6);

    HelpWindow* window = HelpWindow::showContents(page);
    const QString text = browserOf(*window)->toPlainText();
    // Topics the help must mention, checked in the rendered text so they show on the page and not
    // only in markup.
    for (const char* topic : {"Next Update", "View Log", "sites.ini", "kv.ini", "log.txt",
                              "--folder", "--scan", "--version", "--help", "Log Changes"}) {
        EXPECT_TRUE(text.contains(QLatin1String(topic))) << topic;
    }
}

} // namespace
} // namespace korvane::windows

#include "help_window_test.moc"
