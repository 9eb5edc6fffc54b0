/*
 * Checks that openWebPage hands only http and https addresses to the desktop and reports whether
 * it did. Desktop URL handlers for five schemes are pointed at a catcher object for the duration
 * of the test. Any URL that is passed on therefore lands in the catcher's list rather than being
 * opened. Each case expects either exactly one catch with host example.com, or none.
 */
#include "ui/web_page.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// open is a slot so setUrlHandler can name it by string; each URL the desktop is asked to open is
// appended.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

struct Case {
    const char* text;
    bool handedOn;
};

TEST(OpenWebPage, WebAddressesAreHandedOnTolerantlyAndNothingElse) {
    // The accepted cases include padding spaces, an upper-case scheme and characters a strict URL
    // parser rejects, such as |, {, ", <, \, ` and a bare %.
    const Case cases[] = {
        {"http://example.com/", true},
        {"  https://example.com/a  ", true},
        {"HTTP://example.com/", true},
        {"http://example.com/q?a=1|2", true},
        {"http://example.com/{x}", true},
        {"http://example.com/\"quoted\"", true},
        {"http://example.com/<a>", true},
        {"http://example.com/a\\b", true},
        {"http://example.com/`tick`", true},
        {"http://example.com/100%", true},
        {"http://example.com/a^b", true},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"ftp://example.com/", false},
        {"javascript:alert(1)", false},
        {"http://", false},
        {"", false},
    };
    UrlCatcher catcher;
    // Handlers are set for the refused schemes too, so a file, ftp or javascript address that got
    // through would be counted here.
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript"}) {
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "open");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        catcher.opened.clear();
        EXPECT_EQ(korvane::ui::openWebPage(QString::fromUtf8(c.text)), c.handedOn);
        // ASSERT rather than EXPECT, because front() below needs a non-empty list.
        ASSERT_EQ(catcher.opened.size(), c.handedOn ? 1 : 0);
        if (c.handedOn) {
            EXPECT_EQ(catcher.opened.front().host(), QStringLiteral("example.com"));
        }
    }
    // The handlers are application-wide, so they are removed before the test ends.
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript"}) {
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
}

} // namespace

#include "web_page_test.moc"
