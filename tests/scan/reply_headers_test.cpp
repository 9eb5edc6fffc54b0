// A server whose reply carries a header line of 1 MB: libcurl refuses it with its "Out of memory"
// code. `korvane --status` says what happened instead.

#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;
using test::kAdded;

// The oversized reply is listed before the normal one, so the test also shows that one failed
// fetch does not stop the pass: the second site is still reported on stdout and the exit status
// stays 0.
TEST(ReplyHeadersTest, AHugeHeaderLineShowsAsReplyHeadersTooLarge) {
    korvane::test::HttpServer server;
    server.server().Get("/huge", [](const httplib::Request&, httplib::Response& response) {
        // `1 << 20` is 1,048,576 bytes in a single header value, which is one line far longer than
        // libcurl accepts for a header.
        response.set_header("X-Padding", std::string(1 << 20, 'h'));
        response.set_content("the page", "text/plain");
    });
    server.server().Get("/fine", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("the page", "text/plain");
    });
    server.start();
    TempFolder folder;
    test::writeSites(folder, {"Huge^" + server.url("/huge") + "!" + kAdded,
                              "Fine^" + server.url("/fine") + "!" + kAdded});

    const test::ProcessRun scan =
        test::runProcess(KORVANE_EXECUTABLE, {"--scan", "--folder", folder.path().string()});
    EXPECT_EQ(scan.status, 0) << scan.err;
    // During the scan, stderr names only the address that failed.
    EXPECT_NE(scan.err.find("could not fetch " + server.url("/huge")), std::string::npos)
        << scan.err;
    EXPECT_EQ(scan.out, server.url("/fine") + "\n");

    const test::ProcessRun status =
        test::runProcess(KORVANE_EXECUTABLE, {"--status", "--folder", folder.path().string()});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("could not fetch (reply headers too large)"), std::string::npos)
        << status.out;
    EXPECT_EQ(status.out.find("Out of memory"), std::string::npos) << status.out;
}

} // namespace
} // namespace korvane::scan
