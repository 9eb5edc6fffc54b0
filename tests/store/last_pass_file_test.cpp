/*
 * Checks LastPassFile, which keeps one time point in whole seconds as END in a [LASTPASS] section
 * of lastpass.ini. Each write replaces the whole file, and a fresh object reads the value back. A
 * negative, empty, non-numeric or too large value, or no such section, reads as no record.
 */
#include "store/last_pass_file.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

using korvane::store::LastPassFile;
using korvane::test::TempFolder;

namespace {

// Builds a TimePoint from a count of seconds since the clock's epoch.
LastPassFile::TimePoint at(std::int64_t seconds) {
    return LastPassFile::TimePoint(std::chrono::seconds(seconds));
}

} // namespace

TEST(LastPassFile, KeepsTheTimeAcrossReadersAndReplacesItWhole) {
    TempFolder folder;
    EXPECT_FALSE(LastPassFile(folder.path()).read()) << "no record before the first pass";

    ASSERT_TRUE(LastPassFile(folder.path()).write(at(1765737600)));
    EXPECT_EQ(folder.read("lastpass.ini"), "[LASTPASS]\r\nEND=1765737600\r\n");
    EXPECT_EQ(LastPassFile(folder.path()).read(), at(1765737600));

    ASSERT_TRUE(LastPassFile(folder.path()).write(at(1765740000)));
    EXPECT_EQ(LastPassFile(folder.path()).read(), at(1765740000));
    EXPECT_EQ(folder.read("lastpass.ini"), "[LASTPASS]\r\nEND=1765740000\r\n");
}

TEST(LastPassFile, ADamagedRecordCountsAsNone) {
    for (const char* content :
         {"[LASTPASS]\r\nEND=\r\n", "[LASTPASS]\r\nEND=soon\r\n", "[LASTPASS]\r\nEND=-5\r\n",
          "[LASTPASS]\r\nEND=17657376x\r\n", "[LASTPASS]\r\nEND=99999999999999999999999\r\n",
          "[OTHER]\r\nEND=1765737600\r\n"}) {
        TempFolder folder;
        folder.write("lastpass.ini", content);
        EXPECT_FALSE(LastPassFile(folder.path()).read()) << content;
    }
    TempFolder folder;
    folder.write("lastpass.ini", "[lastpass]\nend= 1765737600 \n");
    EXPECT_EQ(LastPassFile(folder.path()).read(), at(1765737600)) << "as an INI file is read";
}
