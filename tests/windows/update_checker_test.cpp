/*
 * Runs the update window against a local HTTP server that serves the version file at
 * /korvane/korvanever.txt under the base address given to UpdateChecker; the window's own version
 * is shown as 3.00. Every test reads labels and buttons straight after construction, so each
 * relies on the check having finished inside the constructor, and the timer test shows that events
 * keep running during that wait. The parameterised suite pairs a served status and body with the
 * expected verdict, the reply as shown and the buttons that appear. UrlCatcher takes over opening
 * http and https addresses, so the hand-off from the Yes button can be seen without starting a
 * browser.
 */
#include "windows/update_checker.h"

#include "http_server.h"
#include "message_catcher.h"
#include "wait.h"

#include <QDesktopServices>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

namespace korvane::windows {
namespace {

// Receives the addresses that the program hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Registering both schemes sends each QDesktopServices::openUrl call with an http or https
    // address to open() on this object instead of to the desktop.
    UrlCatcher() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    // Unsetting on destruction stops later openUrl calls from reaching a deleted object, so a
    // catcher has to outlive every click it is meant to record.
    ~UrlCatcher() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    // Kept in call order; the tests check both the count and the first entry.
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// Returns a marker instead of crashing when no label has that object name, so a renamed label
// shows up as a readable mismatch.
QString labelText(const QWidget& window, const char* name) {
    const auto* label = window.findChild<QLabel*>(QLatin1String(name));
    return label != nullptr ? label->text() : QStringLiteral("<no label>");
}

QPushButton* buttonOf(const QWidget& window, const char* name) {
    return window.findChild<QPushButton*>(QLatin1String(name));
}

// The server's address for an empty path, used as the base address; the checker's requests must
// reach /korvane/korvanever.txt under it.
QString base(const test::HttpServer& server) {
    return QString::fromStdString(server.url(""));
}

// Verdict texts that the tests expect in Label1.
const QString kUpToDate = QStringLiteral("Your version is up to date!");
const QString kAvailable = QStringLiteral("A new update is available!");
const QString kFailed = QStringLiteral("Unable to check for updates!");
// The address the Yes button must hand to the desktop.
const QString kDownload = QStringLiteral("https://example.org/korvane/releases");

struct CheckCase {
    const char* what;
    int status;       // 0: nobody listens
    std::string body; // the version file as served
    // Expected texts of Label1 and of newestversion; a null QString stands for an empty label.
    QString verdict;
    QString shownReply;
};

// Lets googletest print a failing case by its description instead of dumping the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.what;
}

class UpdateCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(UpdateCheck, ComparesTheServedVersionWithItsOwn) {
    const CheckCase& c = GetParam();
    test::HttpServer server;
    server.server().Get("/korvane/korvanever.txt",
                        [&c](const httplib::Request&, httplib::Response& response) {
                            response.status = c.status;
                            response.set_content(c.body, "text/plain");
                        });
    server.start();
    QString baseUrl = base(server);
    if (c.status == 0) {
        // Close the port, so that the connection is refused. A stop that comes before the server
        // listens would be lost, so wait for it to listen first.
        ASSERT_TRUE(test::waitUntil([&server] { return server.server().is_running(); }));
        server.stop();
    }
    test::MessageCatcher messages;

    UpdateChecker checker(baseUrl, kDownload);
    checker.show();

    // The window's own version is fixed at 3.00, so a served "3.01" counts as newer while "2.999"
    // does not.
    EXPECT_EQ(labelText(checker, "Label1"), c.verdict);
    EXPECT_EQ(labelText(checker, "currentversion"), QStringLiteral("3.00"));
    // The reply appears exactly as served, line end included, and stays empty when the request got
    // a 404, a 500 or no connection.
    EXPECT_EQ(labelText(checker, "newestversion"), c.shownReply);
    // Yes and Cancel appear only when an update is offered; Close appears in every other outcome,
    // failures included.
    const bool offered = c.verdict == kAvailable;
    EXPECT_EQ(buttonOf(checker, "Command1")->isVisible(), offered);
    EXPECT_EQ(buttonOf(checker, "Command2")->isVisible(), offered);
    EXPECT_EQ(buttonOf(checker, "Command3")->isVisible(), !offered);
    // Failures are also reported only through the labels: no message text may be caught in any
    // case.
    EXPECT_TRUE(messages.texts().isEmpty());
}

// The name generator uses the case index, so test names are numbers and the description reaches
// the output through PrintTo.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheck,
    ::testing::Values(
        CheckCase{"same", 200, "3.00", kUpToDate, QStringLiteral("3.00")},
        CheckCase{"whole", 200, "3", kUpToDate, QStringLiteral("3")},
        CheckCase{"one place", 200, "3.0", kUpToDate, QStringLiteral("3.0")},
        CheckCase{"with line end", 200, "3.00\r\n", kUpToDate, QStringLiteral("3.00\r\n")},
        // As written, never rounded: the verdict agrees with the versions shown beside it.
        CheckCase{"a tenth newer", 200, "3.10", kAvailable, QStringLiteral("3.10")},
        CheckCase{"just below a half", 200, "3.49", kAvailable, QStringLiteral("3.49")},
        CheckCase{"a hundredth newer", 200, "3.01", kAvailable, QStringLiteral("3.01")},
        CheckCase{"a half newer", 200, "3.5", kAvailable, QStringLiteral("3.5")},
        CheckCase{"next", 200, "4", kAvailable, QStringLiteral("4")},
        CheckCase{"lower", 200, "2.90", kUpToDate, QStringLiteral("2.90")},
        CheckCase{"just lower", 200, "2.999", kUpToDate, QStringLiteral("2.999")},
        CheckCase{"not a number", 200, "<html>soon</html>", kFailed,
                  QStringLiteral("<html>soon</html>")},
        CheckCase{"empty", 200, "", kFailed, QString()},
        CheckCase{"far newer", 200, "40000", kAvailable, QStringLiteral("40000")},
        CheckCase{"not found", 404, "4", kFailed, QString()},
        CheckCase{"server error", 500, "4", kFailed, QString()},
        CheckCase{"unreachable", 0, "", kFailed, QString()}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::to_string(info.index); });

// The checker is never shown here, which is enough to check object names, texts and the default
// button.
TEST(UpdateChecker, HasItsDesignedCaptions) {
    test::HttpServer server;
    server.server().Get("/korvane/korvanever.txt",
                        [](const httplib::Request&, httplib::Response& response) {
                            response.set_content("3.00", "text/plain");
                        });
    server.start();

    UpdateChecker checker(base(server), kDownload);

    EXPECT_EQ(checker.objectName(), QStringLiteral("frmupdate"));
    EXPECT_EQ(checker.windowTitle(), QStringLiteral("Korvane Update"));
    EXPECT_EQ(labelText(checker, "Label2"), QStringLiteral("Current  Version :"));
    EXPECT_EQ(labelText(checker, "Label3"), QStringLiteral("Newest  Version :"));
    EXPECT_EQ(buttonOf(checker, "Command1")->text(), QStringLiteral("&Yes"));
    EXPECT_TRUE(buttonOf(checker, "Command1")->isDefault());
    EXPECT_EQ(buttonOf(checker, "Command2")->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(buttonOf(checker, "Command3")->text(), QStringLiteral("Cl&ose"));
    // Plain text makes a served body such as <html>soon</html> appear literally instead of being
    // rendered as markup.
    EXPECT_EQ(checker.findChild<QLabel*>(QStringLiteral("newestversion"))->textFormat(),
              Qt::PlainText);
}

TEST(UpdateChecker, FollowsARedirect) {
    test::HttpServer server;
    server.server().Get("/korvane/korvanever.txt",
                        [](const httplib::Request&, httplib::Response& response) {
                            // The checker has to follow this redirect to reach 5.10, which is
                            // newer than 3.00 and so yields the update offer.
                            response.set_redirect("/moved/korvanever.txt");
                        });
    server.server().Get("/moved/korvanever.txt",
                        [](const httplib::Request&, httplib::Response& response) {
                            response.set_content("5.10", "text/plain");
                        });
    server.start();

    UpdateChecker checker(base(server), kDownload);

    EXPECT_EQ(labelText(checker, "Label1"), kAvailable);
    EXPECT_EQ(labelText(checker, "newestversion"), QStringLiteral("5.10"));
}

TEST(UpdateChecker, YesHandsTheDownloadPageToTheDesktopAndCloses) {
    test::HttpServer server;
    server.server().Get("/korvane/korvanever.txt",
                        [](const httplib::Request&, httplib::Response& response) {
                            response.set_content("4.00", "text/plain");
                        });
    server.start();
    UrlCatcher urls;
    UpdateChecker checker(base(server), kDownload);
    checker.show();
    // 4.00 is newer than 3.00, so Yes must be showing; asserting it first keeps the click below
    // meaningful.
    ASSERT_TRUE(buttonOf(checker, "Command1")->isVisible());

    QTest::mouseClick(buttonOf(checker, "Command1"), Qt::LeftButton);

    // Exactly one address, the one passed as kDownload, reaches the desktop, and the window is
    // hidden afterwards.
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened.first(), QUrl(QStringLiteral("https://example.org/korvane/releases")));
    EXPECT_FALSE(checker.isVisible());
}

TEST(UpdateChecker, CancelAndCloseCloseWithoutOpeningAnything) {
    test::HttpServer server;
    // Captured by reference, so changing it before the second window is built changes what that
    // window's check receives.
    std::string served = "4";
    server.server().Get("/korvane/korvanever.txt",
                        [&served](const httplib::Request&, httplib::Response& response) {
                            response.set_content(served, "text/plain");
                        });
    server.start();
    UrlCatcher urls;

    UpdateChecker offered(base(server), kDownload);
    offered.show();
    QTest::mouseClick(buttonOf(offered, "Command2"), Qt::LeftButton);
    EXPECT_FALSE(offered.isVisible());

    // 3 equals the window's own version, so only Close is shown for the second window.
    served = "3";
    UpdateChecker upToDate(base(server), kDownload);
    upToDate.show();
    QTest::mouseClick(buttonOf(upToDate, "Command3"), Qt::LeftButton);
    EXPECT_FALSE(upToDate.isVisible());

    // Neither Cancel nor Close hands any address to the desktop.
    EXPECT_TRUE(urls.opened.isEmpty());
}

TEST(UpdateChecker, TheProgramKeepsRunningItsTimersWhileWaiting) {
    test::HttpServer server;
    server.server().Get("/korvane/korvanever.txt",
                        [](const httplib::Request&, httplib::Response& response) {
                            // Holds the reply back for about 300 ms, so the constructor has to
                            // wait that long.
                            std::this_thread::sleep_for(std::chrono::milliseconds(300));
                            response.set_content("3", "text/plain");
                        });
    server.start();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // Fires every 10 ms; any tick counted by the time the constructor returns proves that events
    // were processed while it waited.
    timer.start(10);

    UpdateChecker checker(base(server), kDownload);

    EXPECT_GT(ticks, 0);
    EXPECT_EQ(labelText(checker, "Label1"), kUpToDate);
}

} // namespace
} // namespace korvane::windows

#include "update_checker_test.moc"
