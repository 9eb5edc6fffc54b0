#include "store/leftover_files.h"

#include "store/profile_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace korvane::store {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

TEST(LeftoverFiles, OnlyNamesOfTheProgramsOwnMakingAreTemporaries) {
    struct Case {
        const char* name;
        bool temporary;
    };
    const std::vector<Case> cases = {
        {"sites.ini.1234-0-abc123.tmp", true},
        {"sites.ini.7-15-0.tmp", true},
        {"sites.ini.tmp", false},
        {"sites.ini.1234-0-abc123.tmp.bak", false},
        {"sites.ini.12a-0-abc.tmp", false},
        {"sites.ini.1-2-ABC.tmp", false},
        {"sites.ini.1-2-.tmp", false},
        {"sites.ini.1--2.tmp", false},
        {"kv.ini.1-2-3.tmp", false},
        {"my sites.ini.1-2-3.tmp", false},
        {"sites.ini", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isTemporaryOf(c.name, "sites.ini"), c.temporary) << c.name;
    }
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Leftovers of a killed rewrite go; what anyone else named so, or what a running writer may be
// making under its lock, stays.
TEST(LeftoverFiles, AreRemovedOnlyUnderAFreeLock) {
    TempFolder folder;
    folder.write("sites.ini", "[URL]\r\nURLCount=0\r\n");
    folder.write("sites.ini.4242-3-1f2e.tmp", "[URL]\r\nURLC");
    folder.write("kv.ini.4242-0-9.tmp", "[LOG]");
    folder.write("sites.ini.tmp", "a file of the user's");
    folder.write("notes.1-2-3.tmp", "another program's");
    fs::create_directory(folder.file("sites.ini.1-1-1.tmp"));

    // Another process in the middle of a rewrite of sites.ini holds its lock.
    const int held = ::open(folder.file("sites.ini.lock").c_str(), O_RDONLY | O_CREAT, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(removeLeftoverTemporaries(folder.path(), {"sites.ini", "kv.ini"}), 1);
    EXPECT_TRUE(folder.exists("sites.ini.4242-3-1f2e.tmp"));
    EXPECT_FALSE(folder.exists("kv.ini.4242-0-9.tmp"));
    ::close(held);

    EXPECT_EQ(removeLeftoverTemporaries(folder.path(), {"sites.ini", "kv.ini"}), 1);
    EXPECT_EQ(namesIn(folder.path()),
              (std::set<std::string>{"sites.ini", "sites.ini.lock", "kv.ini.lock", "sites.ini.tmp",
                                     "notes.1-2-3.tmp", "sites.ini.1-1-1.tmp"}));
    EXPECT_EQ(folder.read("sites.ini"), "[URL]\r\nURLCount=0\r\n");
}

// The names the rewrite really makes are the ones recognised: a write that fails after making
// its temporary file removes it, so the name is caught on its way.
TEST(LeftoverFiles, TheRewritesOwnTemporaryNameIsRecognised) {
    TempFolder folder;
    bool seen = false;
    const Result written = writeFileAtomically(folder.file("sites.ini"), "[URL]\r\n", nullptr, [&] {
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            seen = seen || isTemporaryOf(entry.path().filename().string(), "sites.ini");
        }
        return false;
    });
    EXPECT_FALSE(written);
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace korvane::store
