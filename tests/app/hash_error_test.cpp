// Runs with an OpenSSL that offers no MD5, so the digest cannot be made for real.
#include "app/main_window.h"

#include "http_server.h"
#include "main_window_fixture.h"
#include "message_catcher.h"
#include "recording_tray.h"
#include "temp_folder.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {} // namespace

// One site whose page arrives: the first digest cannot be made, and the error must show up as
// exactly one message whose text begins with the error number shown.
TEST(WindowHashError, IsShownAtTheFirstPageAndLeavesTheWindowAbleToScanAgain) {
    korvane::test::HttpServer server;
    server.server().Get("/a", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("page A", "text/plain");
    });
    server.start();
    korvane::test::TempFolder folder;
    folder.write("sites.ini", "[URL]\r\nURLCount=1\r\nURL 1=A^" + server.url("/a") + "!new\r\n");
    korvane::app::MainWindow window(
        folder.path(),
        korvane::test::windowOptions(std::make_unique<korvane::test::RecordingBackend>(false)));
    window.Form_Load();
    korvane::test::MessageCatcher messages;

    // The checks follow update_Click directly, with no event loop run in between.
    window.update_Click();

    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().front().startsWith(QStringLiteral("Error -2147171502: ")))
        << messages.texts().front().toStdString();
    // After the error the window is as after a finished pass: the update button is enabled, Timer3
    // is running, the label shows completion, the countdown reads 28800 seconds and no scan is in
    // progress.
    EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("update"))->isEnabled());
    EXPECT_TRUE(window.findChild<QTimer*>(QStringLiteral("Timer3"))->isActive());
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lblinfo"))->text(),
              QStringLiteral("Websites scan complete"));
    EXPECT_EQ(window.countdown().secondsLeft(), 28800);
    EXPECT_FALSE(window.scanning());
}

// The hasher is made at the first digest: an empty list, or a pass where no page arrives, is no
// error without MD5.
TEST(WindowHashError, PassWithoutPagesShowsNoError) {
    // Two cases: an empty sites.ini, and one site on port 1 of the loopback interface, where no
    // page is expected to arrive.
    for (const char* sites : {"", "[URL]\r\nURLCount=1\r\nURL 1=A^http://127.0.0.1:1/!new\r\n"}) {
        SCOPED_TRACE(sites);
        korvane::test::TempFolder folder;
        folder.write("sites.ini", sites);
        korvane::app::MainWindow window(
            folder.path(),
            korvane::test::windowOptions(std::make_unique<korvane::test::RecordingBackend>(false)));
        window.Form_Load();
        korvane::test::MessageCatcher messages;

        // No page arrives, so no digest is asked for and no message may appear.
        window.update_Click();

        EXPECT_TRUE(messages.texts().empty());
        EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lblinfo"))->text(),
                  QStringLiteral("Websites scan complete"));
        EXPECT_FALSE(window.scanning());
    }
}
