// The real program with a file of its folder that cannot be read, or a site list that is no list:
// every command names the file and the reason and exits with status 1, instead of taking the file
// for an empty one (and scanning no site, or comparing filtered pages whole). A missing or empty
// site list is still the empty list.
#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane::app {
namespace {

namespace fs = std::filesystem;
using korvane::test::TempFolder;
using scan::test::kAdded;
using scan::test::ProcessRun;

// What stands where the file should be.
struct Spoiler {
    const char* name;
    std::string reason;
    std::function<void(const fs::path&)> make;
    bool siteListOnly = false; // a garbage list: other files hold no list to be garbage
};

const std::vector<Spoiler>& spoilers() {
    static const std::vector<Spoiler> all = {
        {"a directory", "Is a directory",
         [](const fs::path& at) {
             fs::create_directory(at);
         }},
        // Opening it as a file would wait for a writer: the program must not hang on it.
        {"a named pipe", "it is a named pipe, not a file",
         [](const fs::path& at) {
             ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
         }},
        {"a site list without its section", "it holds no [URL] section",
         [](const fs::path& at) { std::ofstream(at) << "<html>this is not a list</html>\r\n"; },
         true},
        {"a site list with a count and no records",
         "URLCount is 2, but none of the site records is there",
         [](const fs::path& at) { std::ofstream(at) << "[URL]\r\nURLCount=2\r\n"; }, true},
    };
    return all;
}

class UnreadableFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_site = m_pages.url("a");
        scan::test::writeSites(m_folder, {"A^" + m_site + "!" + kAdded});
    }

    ProcessRun korvane(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--folder", m_folder.path().string()});
        return scan::test::runProcess(KORVANE_EXE, arguments);
    }

    // Every command that reads the folder.
    std::vector<std::vector<std::string>> commands() const {
        return {{"--scan"},
                {"--status"},
                {"--diff", m_site},
                {"--filter", m_site},
                {"--filter", m_site, "--ignore", "Visitors"}};
    }

    // sites.ini as it is, when it is a file at all (reading a pipe would wait).
    std::string siteList() const {
        return fs::is_regular_file(m_folder.file("sites.ini")) ? m_folder.read("sites.ini") : "";
    }

    TempFolder m_folder;
    scan::test::PageServer m_pages;
    std::string m_site;
};

TEST_F(UnreadableFiles, EveryCommandNamesTheFileAndTheReason) {
    for (const char* file : {"sites.ini", "kv.ini", "filters.ini"}) {
        for (const Spoiler& spoiler : spoilers()) {
            if (spoiler.siteListOnly && std::string(file) != "sites.ini") {
                continue;
            }
            fs::remove(m_folder.file(file));
            spoiler.make(m_folder.file(file));
            const std::string before = siteList();
            for (const std::vector<std::string>& command : commands()) {
                const ProcessRun run = korvane(command);
                SCOPED_TRACE(std::string(file) + " is " + spoiler.name + ", " + command.front() +
                             (command.size() > 2 ? " " + command[2] : ""));
                EXPECT_EQ(run.status, 1) << run.err;
                EXPECT_EQ(run.err, "korvane: " + m_folder.file(file).string() +
                                       " cannot be read: " + spoiler.reason + "\n");
                EXPECT_EQ(run.out, "");
            }
            // Nothing was fetched, stored, logged or written.
            EXPECT_EQ(m_pages.hits(), 0);
            EXPECT_EQ(siteList(), before);
            EXPECT_FALSE(m_folder.exists("log.txt"));
            EXPECT_FALSE(fs::is_regular_file(m_folder.file("filters.ini")));
            fs::remove_all(m_folder.file(file));
            if (std::string(file) == "sites.ini") {
                scan::test::writeSites(m_folder, {"A^" + m_site + "!" + kAdded});
            }
        }
    }
    // With every file readable again, the scan runs as before.
    const ProcessRun run = korvane({"--scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, m_site + "\n");
}

TEST_F(UnreadableFiles, AFileWithoutPermissionIsNamed) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: permission bits do not stop root from reading";
    }
    for (const char* file : {"sites.ini", "kv.ini", "filters.ini"}) {
        if (!m_folder.exists(file)) {
            m_folder.write(file, "[X]\r\n");
        }
        fs::permissions(m_folder.file(file), fs::perms::none);
        const ProcessRun run = korvane({"--scan"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "korvane: " + m_folder.file(file).string() +
                               " cannot be read: Permission denied\n");
        fs::permissions(m_folder.file(file), fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(UnreadableFiles, AMissingOrEmptySiteListIsTheEmptyList) {
    for (const bool empty : {false, true}) {
        fs::remove(m_folder.file("sites.ini"));
        if (empty) {
            m_folder.write("sites.ini", "");
        }
        for (const std::vector<std::string>& command :
             std::vector<std::vector<std::string>>{{"--scan"}, {"--status"}}) {
            const ProcessRun run = korvane(command);
            EXPECT_EQ(run.status, 0) << command.front() << ": " << run.err;
            EXPECT_EQ(run.err, "") << command.front();
        }
    }
}

} // namespace
} // namespace korvane::app
