// `korvane --status` and `korvane --diff ADDRESS` only read the program folder, so they accept a
// folder that cannot be written (a read-only mount, a backup); a scan, which writes, refuses it.

#include "scan_fixture.h"

#include "http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;
using test::kAdded;

TEST(ReadOnlyFolderTest, StatusAndDiffReadAFolderThatCannotBeWritten) {
    std::setlocale(LC_TIME, "C");
    TempFolder folder;
    const std::filesystem::path disk = folder.path() / "disk";
    std::filesystem::create_directory(disk);
    // As root, file modes do not stop writes: only a read-only mount does.
    test::TmpfsMount mount(disk, "size=4m");
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.why() << ": the read-only folder is not tested";
    }
    const std::string address = "http://127.0.0.1:1/news";
    {
        std::ofstream out(disk / "sites.ini", std::ios::binary);
        out << "[URL]\r\nURLCount=1\r\nURL 1=News^" << address << "!" << kAdded << "\r\n";
    }
    const std::vector<std::string> scan = {"--scan", "--folder", disk.string()};
    if (!mount.remountReadOnly()) {
        GTEST_SKIP() << mount.why() << ": the read-only folder is not tested";
    }

    const test::ProcessRun status =
        test::runProcess(KORVANE_EXECUTABLE, {"--status", "--folder", disk.string()});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("News\t" + address), std::string::npos) << status.out;
    EXPECT_EQ(status.err, "");

    // Nothing kept yet: the answer about the site, not about the folder.
    const test::ProcessRun diff =
        test::runProcess(KORVANE_EXECUTABLE, {"--folder", disk.string(), "--diff", address});
    EXPECT_EQ(diff.status, 1);
    EXPECT_NE(diff.err.find("no change kept for " + address), std::string::npos) << diff.err;
    EXPECT_EQ(diff.err.find("not writable"), std::string::npos) << diff.err;

    // A scan writes: it still refuses the folder.
    const test::ProcessRun refused = test::runProcess(KORVANE_EXECUTABLE, scan);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("not writable"), std::string::npos) << refused.err;
}

// The history is read as it is on the read-only mount: SQLite cannot make the files it normally
// shares with writers there.
TEST(ReadOnlyFolderTest, StatusAndDiffReadAHistoryThatCannotBeWritten) {
    std::setlocale(LC_TIME, "C");
    TempFolder folder;
    const std::filesystem::path disk = folder.path() / "disk";
    std::filesystem::create_directory(disk);
    test::TmpfsMount mount(disk, "size=8m");
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.why() << ": the read-only folder is not tested";
    }
    std::atomic<int> served{0};
    korvane::test::HttpServer server;
    server.server().Get("/news", [&served](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>Bridge opens</p><p>Visit " + std::to_string(++served) + "</p>",
                             "text/html");
    });
    server.start();
    const std::string address = server.url("/news");
    {
        std::ofstream out(disk / "sites.ini", std::ios::binary);
        out << "[URL]\r\nURLCount=1\r\nURL 1=News^" << address << "!" << kAdded << "\r\n";
    }
    for (int pass = 0; pass < 2; ++pass) {
        const test::ProcessRun scan =
            test::runProcess(KORVANE_EXECUTABLE, {"--scan", "--folder", disk.string()});
        ASSERT_EQ(scan.status, 0) << scan.err;
    }
    ASSERT_TRUE(std::filesystem::exists(disk / "history.sqlite"));
    if (!mount.remountReadOnly()) {
        GTEST_SKIP() << mount.why() << ": the read-only folder is not tested";
    }

    const test::ProcessRun status =
        test::runProcess(KORVANE_EXECUTABLE, {"--status", "--folder", disk.string()});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("News\t" + address), std::string::npos) << status.out;
    EXPECT_EQ(status.err, "");

    const test::ProcessRun diff =
        test::runProcess(KORVANE_EXECUTABLE, {"--folder", disk.string(), "--diff", address});
    EXPECT_EQ(diff.status, 0) << diff.err;
    EXPECT_NE(diff.out.find("-Visit 1\n+Visit 2"), std::string::npos) << diff.out;
}

} // namespace
} // namespace korvane::scan
