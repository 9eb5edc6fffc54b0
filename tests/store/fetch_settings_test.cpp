/*
 * Checks how FetchSettings reads the fetch options from kv.ini: the parallel and per-host counts,
 * each with a default and a range, and the compressed switch. Section and key names match without
 * regard to case, and lines may end in CRLF or LF. Keys of the same name in other sections are not
 * taken.
 */
#include "store/fetch_settings.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvane::store {
namespace {

using test::TempFolder;

struct FetchCase {
    std::optional<std::string> parallel; // nothing: no such key
    std::optional<std::string> perHost;
    int expectedParallel;
    int expectedPerHost;
};

class FetchSettingsRead : public testing::TestWithParam<FetchCase> {};

TEST_P(FetchSettingsRead, TakesNumbersWithinTheirRanges) {
    const FetchCase& c = GetParam();
    TempFolder folder;
    // A [LOG] section comes first, so [fetch] must be found past another section. PERHOST ends in
    // LF while the other lines end in CRLF, so mixed line ends must be read.
    std::string text = "[LOG]\r\nLOG=1\r\n[fetch]\r\n";
    if (c.parallel) {
        text += "Parallel=" + *c.parallel + "\r\n";
    }
    if (c.perHost) {
        text += "PERHOST=" + *c.perHost + "\n";
    }
    folder.write("kv.ini", text);
    const FetchOptions options = FetchSettings(folder.path()).read();
    EXPECT_EQ(options.parallel, c.expectedParallel) << c.parallel.value_or("(missing)");
    EXPECT_EQ(options.perHost, c.expectedPerHost) << c.perHost.value_or("(missing)");
}

// Worked from the cases: a missing, empty, signed, fractional or otherwise non-digit value gives
// the default, 16 or 4. Blanks around the digits are allowed. 0 rises to 1, and values past the
// top fall to 64 and 16, even ones too large for any integer type.
INSTANTIATE_TEST_SUITE_P(Cases, FetchSettingsRead,
                         testing::Values(FetchCase{std::nullopt, std::nullopt, 16, 4},
                                         FetchCase{"1", "1", 1, 1}, FetchCase{" 32 ", "\t8", 32, 8},
                                         FetchCase{"64", "16", 64, 16},
                                         FetchCase{"65", "17", 64, 16}, FetchCase{"0", "0", 1, 1},
                                         FetchCase{"99999999999999999999", "123456789012", 64, 16},
                                         FetchCase{"-3", "+2", 16, 4},
                                         FetchCase{"8x", "two", 16, 4}, FetchCase{"", " ", 16, 4},
                                         FetchCase{"2.5", "3 4", 16, 4}));

TEST(FetchSettingsTest, MissingFileGivesTheDefaults) {
    TempFolder folder;
    const FetchOptions options = FetchSettings(folder.path()).read();
    EXPECT_EQ(options.parallel, 16);
    EXPECT_EQ(options.perHost, 4);
    EXPECT_TRUE(options.compressed);
}

struct SwitchCase {
    std::optional<std::string> value; // nothing: no such key
    bool expected;
};

class CompressedSwitch : public testing::TestWithParam<SwitchCase> {};

// Any value that reads as the number zero turns compression off, "00" and " 0\t" included. An
// empty value, "1" or "no" leave it on. PARALLEL=8 shows that the rest of the section is still
// read.
TEST_P(CompressedSwitch, OnlyZeroTurnsItOff) {
    const SwitchCase& c = GetParam();
    TempFolder folder;
    std::string text = "[FETCH]\r\nPARALLEL=8\r\n";
    if (c.value) {
        text += "compressed=" + *c.value + "\r\n";
    }
    text += "[COMPARE]\r\nCOMPRESSED=0\r\n"; // another section's key of that name counts not
    folder.write("kv.ini", text);
    const FetchOptions options = FetchSettings(folder.path()).read();
    EXPECT_EQ(options.compressed, c.expected) << c.value.value_or("(missing)");
    EXPECT_EQ(options.parallel, 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompressedSwitch,
                         testing::Values(SwitchCase{std::nullopt, true}, SwitchCase{"0", false},
                                         SwitchCase{" 0\t", false}, SwitchCase{"1", true},
                                         SwitchCase{"", true}, SwitchCase{"00", false},
                                         SwitchCase{"no", true}));

} // namespace
} // namespace korvane::store
