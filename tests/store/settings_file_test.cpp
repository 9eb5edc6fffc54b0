/*
 * Tests how SettingsFile reads and writes kv.ini: the LOG, TIME, TEXTONLY, VOLATILE and SHOW
 * values, the DOWNLOAD address, and the intervalOf table of frequency texts. Each case writes its
 * own raw file text into a TempFolder and builds a fresh SettingsFile on that folder. It then
 * checks the Options from read(), or compares the exact bytes a write left behind. Reading never
 * creates the file. Writes rewrite known keys in place and keep every other line. A write into a
 * folder that has disappeared fails without recreating the folder.
 */
#include "store/settings_file.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::store {
namespace {

using test::TempFolder;

// ---- the "LOG" value ----

struct LogCase {
    // A nullopt value writes the [LOG] header without a key line, so a missing key is tested apart
    // from an empty one.
    std::optional<std::string> value; // nothing: no "LOG" key
    bool enabled;
};

class SettingsLog : public testing::TestWithParam<LogCase> {};

// Only the first character decides: "0abc" and "0 1" turn logging off, while "10", "off", an empty
// value and a missing key all leave it on.
TEST_P(SettingsLog, IsOffExactlyWhenItBeginsWithZero) {
    const LogCase& c = GetParam();
    TempFolder folder;
    folder.write("kv.ini", c.value ? "[LOG]\r\nLOG=" + *c.value + "\r\n" : "[LOG]\r\n");
    EXPECT_EQ(SettingsFile(folder.path()).read().logEnabled, c.enabled)
        << c.value.value_or("(missing)");
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsLog,
                         testing::Values(LogCase{"0", false}, LogCase{"00", false},
                                         LogCase{"0abc", false}, LogCase{"0 1", false},
                                         LogCase{"", true}, LogCase{"1", true}, LogCase{"2", true},
                                         LogCase{"off", true}, LogCase{"10", true},
                                         LogCase{std::nullopt, true}));

// ---- the "TIME" value ----

struct TimeCase {
    // Unlike the LOG cases, a nullopt value here writes an empty file, not a bare section header.
    std::optional<std::string> value; // nothing: no "TIME" key
    std::int32_t seconds;
    // The canonical frequency text expected after reading, which must map back to the same
    // interval through intervalOf.
    std::string_view text;
};

class SettingsTime : public testing::TestWithParam<TimeCase> {};

// The first seven characters of TIME are matched exactly against the known texts. For example, "4
// Hoursx" keeps "4 Hours" and gives 14400 seconds. "8  Hours" keeps "8  Hour", which matches
// nothing, so it falls back to the default "8 Hours" (28800). A different case, as in "10 mins",
// also falls back to the default.
TEST_P(SettingsTime, MatchesTheFirstSevenCharacters) {
    const TimeCase& c = GetParam();
    TempFolder folder;
    folder.write("kv.ini", c.value ? "[UPDATEFREQ]\r\nTIME=" + *c.value + "\r\n" : "");
    const Options options = SettingsFile(folder.path()).read();
    EXPECT_EQ(options.interval.totalSeconds(), c.seconds) << c.value.value_or("(missing)");
    EXPECT_EQ(options.frequencyText, c.text);
    // Ties the two read results together, so frequencyText and interval can never disagree.
    EXPECT_EQ(intervalOf(options.frequencyText), options.interval);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTime,
    testing::Values(TimeCase{"10 Mins", 600, "10 Mins"}, TimeCase{"30 Mins", 1800, "30 Mins"},
                    TimeCase{"1  Hour", 3600, "1  Hour"}, TimeCase{"4 Hours", 14400, "4 Hours"},
                    TimeCase{"8 Hours", 28800, "8 Hours"},
                    TimeCase{"10 Mins and more", 600, "10 Mins"},
                    TimeCase{"4 Hoursx", 14400, "4 Hours"}, TimeCase{"8  Hours", 28800, "8 Hours"},
                    TimeCase{"10 mins", 28800, "8 Hours"}, TimeCase{"1 Hour", 28800, "8 Hours"},
                    TimeCase{"10 Minutes", 28800, "8 Hours"}, TimeCase{"10 Min", 28800, "8 Hours"},
                    TimeCase{"30", 28800, "8 Hours"}, TimeCase{"", 28800, "8 Hours"},
                    TimeCase{std::nullopt, 28800, "8 Hours"}));

// intervalOf needs the exact text: "1  Hour" has two blanks, so "1 Hour" gives nullopt, and a
// trailing blank in "10 Mins " gives nullopt too. The Interval fields read as hours, minutes,
// seconds.
TEST(SettingsFile, IntervalsOfTheFrequencyTexts) {
    EXPECT_EQ(intervalOf("10 Mins"), (Interval{0, 10, 0}));
    EXPECT_EQ(intervalOf("30 Mins"), (Interval{0, 30, 0}));
    EXPECT_EQ(intervalOf("1  Hour"), (Interval{1, 0, 0}));
    EXPECT_EQ(intervalOf("4 Hours"), (Interval{4, 0, 0}));
    EXPECT_EQ(intervalOf("8 Hours"), (Interval{8, 0, 0}));
    EXPECT_EQ(intervalOf("1 Hour"), std::nullopt);
    EXPECT_EQ(intervalOf("10 Mins "), std::nullopt);
    EXPECT_EQ(intervalOf(""), std::nullopt);
}

// Without kv.ini the defaults are logging on and "8 Hours". is_empty proves that reading created
// no file.
TEST(SettingsFile, NoFileGivesDefaultsAndCreatesNothing) {
    TempFolder folder;
    const Options options = SettingsFile(folder.path()).read();
    EXPECT_TRUE(options.logEnabled);
    EXPECT_EQ(options.interval, (Interval{8, 0, 0}));
    EXPECT_EQ(options.frequencyText, "8 Hours");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(SettingsFile, TheDownloadPageIsAWebAddressFromKvIniOrTheDefault) {
    const std::string fallback = "http://www.miravell.com/korvane/";
    const struct {
        std::optional<std::string> value; // nothing: no kv.ini at all
        std::string address;
    } cases[] = {
        {std::nullopt, fallback},
        {"", fallback},
        {"https://example.org/korvane/releases", "https://example.org/korvane/releases"},
        {"  HTTP://example.org/k.deb ", "HTTP://example.org/k.deb"},
        // nothing the desktop would run or open from the disk
        {"file:///usr/bin/xterm", fallback},
        {"/home/user/Korvane-Setup.exe", fallback},
        {"javascript:alert(1)", fallback},
        {"http://", fallback},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        if (c.value) {
            // DOWNLOAD sits in [UPDATE] after a [LOG] section, so the lookup must reach a later
            // section.
            folder.write("kv.ini", "[LOG]\r\nLOG=1\r\n[UPDATE]\r\nDOWNLOAD=" + *c.value + "\r\n");
        }
        EXPECT_EQ(SettingsFile(folder.path()).downloadAddress(fallback), c.address)
            << c.value.value_or("<no file>");
    }
}

// Fixes the layout of a new file: [LOG] before [UPDATEFREQ], CRLF line ends, and logging stored as
// "1".
TEST(SettingsFile, WriteGivesTheKnownFile) {
    TempFolder folder;
    SettingsFile settings(folder.path());
    ASSERT_TRUE(settings.write(true, "1  Hour"));
    EXPECT_EQ(folder.read("kv.ini"), "[LOG]\r\nLOG=1\r\n[UPDATEFREQ]\r\nTIME=1  Hour\r\n");
}

TEST(SettingsFile, WriteStoresTrimmedTextAndReadsItBack) {
    TempFolder folder;
    SettingsFile settings(folder.path());
    ASSERT_TRUE(settings.write(true, "1  Hour"));
    // The second write replaces the first: LOG becomes "0", and the blanks around the frequency
    // text are trimmed before it is stored.
    ASSERT_TRUE(settings.write(false, "  30 Mins  "));
    EXPECT_EQ(folder.read("kv.ini"), "[LOG]\r\nLOG=0\r\n[UPDATEFREQ]\r\nTIME=30 Mins\r\n");
    const Options options = SettingsFile(folder.path()).read();
    EXPECT_FALSE(options.logEnabled);
    EXPECT_EQ(options.interval, (Interval{0, 30, 0}));
    EXPECT_EQ(options.frequencyText, "30 Mins");
    // The object that wrote reads the new text back, not a state it saw earlier.
    EXPECT_EQ(settings.read().frequencyText, "30 Mins");
}

// Section and key names match case-insensitively, and only the values change. The comment line,
// the blank line, the lowercase key names and the section order all survive.
TEST(SettingsFile, WriteKeepsOtherLinesOfAnEditedFile) {
    TempFolder folder;
    folder.write("kv.ini",
                 "; my settings\r\n[UPDATEFREQ]\r\ntime=4 Hours\r\n\r\n[LOG]\r\nlog=1\r\n");
    SettingsFile settings(folder.path());
    ASSERT_TRUE(settings.write(false, "10 Mins"));
    EXPECT_EQ(folder.read("kv.ini"),
              "; my settings\r\n[UPDATEFREQ]\r\ntime=10 Mins\r\n\r\n[LOG]\r\nlog=0\r\n");
}

// TEXTONLY is read only from [COMPARE], with case-insensitive names and either LF or CRLF line
// ends. The same key under [LOG] is ignored, and any value not starting with "1" reads as off.
TEST(SettingsFile, TextOnlyIsOnExactlyWhenItBeginsWithOne) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"", false},
        {"[COMPARE]\r\nTEXTONLY=1\r\n", true},
        {"[compare]\nTextOnly=1 \n", true},
        {"[COMPARE]\r\nTEXTONLY=0\r\n", false},
        {"[COMPARE]\r\nTEXTONLY=yes\r\n", false},
        {"[COMPARE]\r\nTEXTONLY=\r\n", false},
        {"[LOG]\r\nTEXTONLY=1\r\n", false},
    };
    for (const auto& [content, on] : cases) {
        TempFolder folder;
        if (!content.empty()) {
            folder.write("kv.ini", content);
        }
        EXPECT_EQ(SettingsFile(folder.path()).read().textOnly, on) << content;
    }
}

// Each switch of the table reads by its own rule; the one added since, VOLATILE, is on for "1"
// alone, and is written as the other added switch is: "0" only where the key already is.
TEST(SettingsFile, EachSwitchReadsByItsRule) {
    struct Case {
        // Written straight after a "[COMPARE]" header line, so both switches share that section.
        std::string stored; // the [COMPARE] section's lines
        bool textOnly;
        bool volatileLines;
    };
    const std::vector<Case> cases{
        {"", false, false},
        {"TEXTONLY=1\r\nVOLATILE=1\r\n", true, true},
        {"TEXTONLY=1x\r\nVOLATILE=1x\r\n", true, false},
        {"TEXTONLY= 1\r\nVOLATILE= 1 \r\n", true, true}, // the file drops the blanks
        {"TEXTONLY=0\r\nVOLATILE=0\r\n", false, false},
        {"TEXTONLY=yes\r\nVOLATILE=yes\r\n", false, false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.write("kv.ini", "[COMPARE]\r\n" + c.stored);
        const Options options = SettingsFile(folder.path()).read();
        EXPECT_EQ(options.textOnly, c.textOnly) << c.stored;
        EXPECT_EQ(options.volatileLines, c.volatileLines) << c.stored;
    }
    TempFolder folder;
    SettingsFile settings(folder.path());
    // Writing VOLATILE off where no key exists writes nothing. Once the key has been written on,
    // turning it off stores "0" rather than removing the key.
    ASSERT_TRUE(settings.writeSwitch(settings::kVolatile, false));
    EXPECT_FALSE(folder.exists("kv.ini")) << "no default written";
    ASSERT_TRUE(settings.writeSwitch(settings::kVolatile, true));
    ASSERT_TRUE(settings.writeSwitch(settings::kVolatile, false));
    EXPECT_EQ(folder.read("kv.ini"), "[COMPARE]\r\nVOLATILE=0\r\n");
}

// The third argument turns TEXTONLY on, which appends a [COMPARE] section at the end, after the
// unknown [FETCH] section. Turning it off later keeps the section and stores "0".
TEST(SettingsFile, WriteWithTextOnlyAddsItsSectionAndKeepsTheRest) {
    TempFolder folder;
    folder.write("kv.ini",
                 "[LOG]\r\nLOG=1\r\n[UPDATEFREQ]\r\nTIME=4 Hours\r\n[FETCH]\r\nPARALLEL=8\r\n");
    SettingsFile settings(folder.path());
    ASSERT_TRUE(settings.write(false, "10 Mins", true));
    EXPECT_EQ(folder.read("kv.ini"), "[LOG]\r\nLOG=0\r\n[UPDATEFREQ]\r\nTIME=10 Mins\r\n"
                                     "[FETCH]\r\nPARALLEL=8\r\n[COMPARE]\r\nTEXTONLY=1\r\n");
    EXPECT_TRUE(SettingsFile(folder.path()).read().textOnly);
    ASSERT_TRUE(settings.write(false, "10 Mins", false));
    EXPECT_FALSE(SettingsFile(folder.path()).read().textOnly);
    EXPECT_NE(folder.read("kv.ini").find("[COMPARE]\r\nTEXTONLY=0\r\n"), std::string::npos);
}

// With TEXTONLY false and never stored, the write adds no [COMPARE] section.
TEST(SettingsFile, TextOnlyNeverTurnedOnLeavesTheDesignedFile) {
    TempFolder folder;
    SettingsFile settings(folder.path());
    ASSERT_TRUE(settings.write(true, "8 Hours", false));
    EXPECT_EQ(folder.read("kv.ini"), "[LOG]\r\nLOG=1\r\n[UPDATEFREQ]\r\nTIME=8 Hours\r\n");
}

// The folder is removed after the SettingsFile is built. The write must report failure, and the
// final check shows it did not recreate the folder.
TEST(SettingsFile, WriteIntoVanishedFolderFails) {
    TempFolder folder;
    const std::filesystem::path sub = folder.path() / "gone";
    std::filesystem::create_directory(sub);
    SettingsFile settings(sub);
    std::filesystem::remove(sub);
    EXPECT_FALSE(settings.write(true, "10 Mins"));
    EXPECT_FALSE(std::filesystem::exists(sub));
}

// ---- desktop notifications, [NOTIFY] "SHOW" ----

TEST(SettingsFile, NotificationsAreOnUnlessShowBeginsWithZero) {
    // SHOW in [NOTIFY] is off only when its value, after leading blanks, begins with "0", as in "=
    // 0". An empty value, "no", a missing key or a missing file all leave notifications on.
    const struct {
        const char* content;
        bool enabled;
    } cases[] = {
        {nullptr, true},
        {"[LOG]\r\nLOG=0\r\n", true},
        {"[NOTIFY]\r\nSHOW=0\r\n", false},
        {"[notify]\r\nshow= 0\r\n", false},
        {"[NOTIFY]\r\nSHOW=1\r\n", true},
        {"[NOTIFY]\r\nSHOW=\r\n", true},
        {"[NOTIFY]\r\nSHOW=no\r\n", true},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        if (c.content != nullptr) {
            folder.write("kv.ini", c.content);
        }
        EXPECT_EQ(SettingsFile(folder.path()).notificationsEnabled(), c.enabled)
            << (c.content != nullptr ? c.content : "(no file)");
        // Every case checks that asking for the setting left the folder as it was.
        EXPECT_EQ(folder.exists("kv.ini"), c.content != nullptr) << "reading writes nothing";
    }
}

} // namespace
} // namespace korvane::store
