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

// A folder on a tmpfs of its own, which the test makes read-only once the files are in place: as
// root, file modes do not stop writes, only a read-only mount does.
class ReadOnlyFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_TIME, "C");
        if (!m_mount.mounted()) {
            GTEST_SKIP() << m_mount.why() << ": the read-only folder is not tested";
        }
    }

    void writeSite(const std::string& address) {
        std::ofstream out(m_disk / "sites.ini", std::ios::binary);
        out << "[URL]\r\nURLCount=1\r\nURL 1=News^" << address << "!" << kAdded << "\r\n";
    }
    // False when the mount cannot be made read-only here (the caller skips).
    bool makeReadOnly() { return m_mount.remountReadOnly(); }
    test::ProcessRun korvane(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--folder", m_disk.string()});
        return test::runProcess(KORVANE_EXECUTABLE, arguments);
    }
    // --status lists the site and says nothing about the folder.
    void expectStatusLists(const std::string& address) {
        const test::ProcessRun status = korvane({"--status"});
        EXPECT_EQ(status.status, 0) << status.err;
        EXPECT_NE(status.out.find("News\t" + address), std::string::npos) << status.out;
        EXPECT_EQ(status.err, "");
    }

    TempFolder m_folder;
    const std::filesystem::path m_disk = m_folder.path();
    test::TmpfsMount m_mount{m_disk, "size=8m"};
};

TEST_F(ReadOnlyFolderTest, StatusAndDiffReadAFolderThatCannotBeWritten) {
    const std::string address = "http://127.0.0.1:1/news";
    writeSite(address);
    if (!makeReadOnly()) {
        GTEST_SKIP() << m_mount.why() << ": the read-only folder is not tested";
    }

    expectStatusLists(address);
    // Nothing kept yet: the answer about the site, not about the folder.
    const test::ProcessRun diff = korvane({"--diff", address});
    EXPECT_EQ(diff.status, 1);
    EXPECT_NE(diff.err.find("no change kept for " + address), std::string::npos) << diff.err;
    EXPECT_EQ(diff.err.find("not writable"), std::string::npos) << diff.err;

    // A scan writes: it still refuses the folder.
    const test::ProcessRun refused = korvane({"--scan"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("not writable"), std::string::npos) << refused.err;
}

// The history is read as it is on the read-only mount: SQLite cannot make the files it normally
// shares with writers there.
TEST_F(ReadOnlyFolderTest, StatusAndDiffReadAHistoryThatCannotBeWritten) {
    std::atomic<int> served{0};
    korvane::test::HttpServer server;
    server.server().Get("/news", [&served](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>Bridge opens</p><p>Visit " + std::to_string(++served) + "</p>",
                             "text/html");
    });
    server.start();
    const std::string address = server.url("/news");
    writeSite(address);
    for (int pass = 0; pass < 2; ++pass) {
        const test::ProcessRun scan = korvane({"--scan"});
        ASSERT_EQ(scan.status, 0) << scan.err;
    }
    ASSERT_TRUE(std::filesystem::exists(m_disk / "history.sqlite"));
    if (!makeReadOnly()) {
        GTEST_SKIP() << m_mount.why() << ": the read-only folder is not tested";
    }

    expectStatusLists(address);
    const test::ProcessRun diff = korvane({"--diff", address});
    EXPECT_EQ(diff.status, 0) << diff.err;
    EXPECT_NE(diff.out.find("-Visit 1\n+Visit 2"), std::string::npos) << diff.out;
}

} // namespace
} // namespace korvane::scan
