#include "windows/changes_window.h"

#include "history/line_diff.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::windows {
namespace {

using namespace std::chrono_literals;
using State = history::LatestChange::State;

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// Catches what the desktop would open while it lives.
struct BrowserStandIn {
    BrowserStandIn() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    }
    ~BrowserStandIn() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    UrlCatcher catcher;
};

ChangesWindow::Content changed(const std::vector<std::string>& before,
                               const std::vector<std::string>& after) {
    ChangesWindow::Content content;
    content.name = QStringLiteral("<b>News</b>");
    content.address = QStringLiteral("http://127.0.0.1/news");
    content.change.state = State::TextChanged;
    content.change.olderFetchedAt = history::Clock::time_point(1'800'000'000s);
    content.change.newerFetchedAt = history::Clock::time_point(1'800'003'600s);
    content.change.hunks = history::lineDiff(before, after);
    return content;
}

struct ShownLine {
    QString text;
    QColor background; // invalid: none
    bool operator==(const ShownLine&) const = default;
};

std::vector<ShownLine> shownLines(const ChangesWindow& window) {
    const auto* view = window.findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"));
    std::vector<ShownLine> lines;
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
        const QBrush brush = b.blockFormat().background();
        lines.push_back({b.text(), brush.style() == Qt::NoBrush ? QColor() : brush.color()});
    }
    return lines;
}

QString labelText(const ChangesWindow& window, const char* name) {
    const auto* label = window.findChild<QLabel*>(QLatin1String(name));
    return label != nullptr && !label->isHidden() ? label->text() : QString();
}

const QColor kRed(255, 215, 215);
const QColor kGreen(215, 255, 215);
const QColor kGrey(232, 232, 232);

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
        {"@@ -17,7 +17,7 @@", kGrey},
        {" line 17", {}},
        {" line 18", {}},
        {" line 19", {}},
        {"-line 20", kRed},
        {"+<i>new</i> & line 20", kGreen},
        {" line 21", {}},
        {" line 22", {}},
        {" line 23", {}},
        {"@@ -33,6 +33,7 @@", kGrey},
        {" line 33", {}},
        {" line 34", {}},
        {" line 35", {}},
        {"+added", kGreen},
        {" line 36", {}},
        {" line 37", {}},
        {" line 38", {}},
    };
    EXPECT_EQ(shownLines(window), expected);
    EXPECT_EQ(labelText(window, "lblName"), QStringLiteral("<b>News</b>"));
    EXPECT_EQ(labelText(window, "lblAddress"), QStringLiteral("http://127.0.0.1/news"));
    EXPECT_EQ(labelText(window, "lblMessage"), QString());
    const QString fetched = labelText(window, "lblFetched");
    EXPECT_TRUE(fetched.contains(
        QDateTime::fromSecsSinceEpoch(1'800'000'000).toString(QStringLiteral("yyyy-MM-dd HH:mm"))))
        << fetched.toStdString();
    EXPECT_TRUE(fetched.contains(
        QDateTime::fromSecsSinceEpoch(1'800'003'600).toString(QStringLiteral("yyyy-MM-dd HH:mm"))))
        << fetched.toStdString();
    for (const char* name : {"lblName", "lblAddress", "lblFetched", "lblMessage"}) {
        EXPECT_EQ(window.findChild<QLabel*>(QLatin1String(name))->textFormat(), Qt::PlainText)
            << name;
    }
}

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

TEST(ChangesWindow, StrayEnterDoesNothingAndTabMovesBetweenControls) {
    BrowserStandIn browser;
    QPointer<ChangesWindow> window = new ChangesWindow(changed({"a", "b"}, {"a", "c"}));
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
        EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
    }
    auto* diff = window->findChild<QPlainTextEdit*>(QStringLiteral("txtDiff"));
    auto* open = window->findChild<QPushButton*>(QStringLiteral("cmdOpenPage"));
    auto* close = window->findChild<QPushButton*>(QStringLiteral("cmdClose"));
    const QString shown = diff->toPlainText();

    diff->setFocus();
    QTest::keyClick(diff, Qt::Key_Return);
    QTest::keyClick(diff, Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), open);
    QTest::keyClick(open, Qt::Key_Return);
    QTest::keyClick(open, Qt::Key_Enter);
    QTest::keyClick(open, Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), close);
    QTest::keyClick(close, Qt::Key_Return);

    EXPECT_TRUE(browser.catcher.opened.isEmpty());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(diff->toPlainText(), shown);

    // Escape and the Close button close it, and it goes with its contents.
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(window.isNull());
}

} // namespace
} // namespace korvane::windows

#include "changes_window_test.moc"
