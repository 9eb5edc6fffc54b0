/*
 * Checks compareVersions on pairs of strings; the expected result is a std::strong_ordering, or
 * std::nullopt when a string is not a plain decimal number. Each pair is also compared in reverse,
 * which must give the mirrored ordering or, again, no result. The cases show that surrounding
 * whitespace, leading and trailing zeros and a bare leading or trailing point leave a value
 * unchanged. They also show that no digit is rounded away and that numbers past 64-bit range still
 * compare. Signs, exponents, hex, commas, inner spaces and a second point are refused.
 */
#include "windows/version_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace korvane::windows {
namespace {

struct CompareCase {
    std::string a;
    std::string b;
    // Empty when a string must be refused; because of the reverse check, this holds whichever side
    // the bad string is on.
    std::optional<std::strong_ordering> expected;
};

void PrintTo(const CompareCase& c, std::ostream* out) {
    *out << '"' << c.a << "\" against \"" << c.b << '"';
}

class VersionCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VersionCompare, ComparesTheNumbersAsWritten) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(compareVersions(c.a, c.b), c.expected);
    // The other way round gives the opposite answer.
    const auto reversed = compareVersions(c.b, c.a);
    ASSERT_EQ(reversed.has_value(), c.expected.has_value());
    if (c.expected) {
        // 0 <=> x swaps less and greater and keeps equal, so an expected less must come out
        // greater for the reversed pair.
        EXPECT_EQ(*reversed, 0 <=> *c.expected);
    }
}

constexpr auto kLess = std::strong_ordering::less;
constexpr auto kSame = std::strong_ordering::equal;
constexpr auto kMore = std::strong_ordering::greater;

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionCompare,
    ::testing::Values(
        // the same version however it is written
        CompareCase{"3.00", "3", kSame}, CompareCase{"3.0", "3.00", kSame},
        CompareCase{"003.10", "3.1", kSame}, CompareCase{" 3.00\r\n", "3.00", kSame},
        CompareCase{"\t4\n", "4.", kSame}, CompareCase{".5", "0.50", kSame},
        // no rounding: every digit counts
        CompareCase{"3.10", "3.00", kMore}, CompareCase{"3.49", "3.00", kMore},
        CompareCase{"3.01", "3", kMore}, CompareCase{"3.5", "3.49", kMore},
        CompareCase{"3.5", "3.10", kMore}, CompareCase{"3.12", "3.1", kMore},
        CompareCase{"2.90", "3.00", kLess}, CompareCase{"2.999", "3", kLess},
        CompareCase{"10", "9.99", kMore}, CompareCase{"40000", "3.00", kMore},
        CompareCase{"99999999999999999999999", "99999999999999999999998", kMore},
        // not a decimal number
        CompareCase{"", "3.00", std::nullopt}, CompareCase{"  \r\n", "3", std::nullopt},
        CompareCase{".", "3", std::nullopt}, CompareCase{"-1", "3", std::nullopt},
        CompareCase{"+4", "3", std::nullopt}, CompareCase{"abc", "3", std::nullopt},
        CompareCase{"3.0a", "3", std::nullopt}, CompareCase{"3 .0", "3", std::nullopt},
        CompareCase{"3.0.1", "3", std::nullopt}, CompareCase{"1e2", "3", std::nullopt},
        CompareCase{"0x10", "3", std::nullopt}, CompareCase{"3,5", "3", std::nullopt},
        CompareCase{"<html>404</html>", "3", std::nullopt}));

} // namespace
} // namespace korvane::windows
