#include "windows/version_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace korvane::windows {
namespace {

struct NumberCase {
    std::string text;
    std::optional<int> expected;
};

void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class VersionNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(VersionNumber, RoundsHalvesToEven) {
    EXPECT_EQ(versionNumber(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionNumber,
    ::testing::Values(NumberCase{"3.00", 3}, NumberCase{"3", 3}, NumberCase{"3.0", 3},
                      NumberCase{"3.49", 3}, NumberCase{"3.5", 4}, NumberCase{"4.5", 4},
                      NumberCase{"2.5", 2}, NumberCase{"2.51", 3}, NumberCase{"2.90", 3},
                      // exactly a half only when every later digit is zero
                      NumberCase{"2.50000000000000001", 3}, NumberCase{"2.50000000000000000", 2},
                      NumberCase{"3.", 3}, NumberCase{".5", 0}, NumberCase{".51", 1},
                      NumberCase{"+4", 4}, NumberCase{"-1.5", -2}, NumberCase{"-0.4", 0},
                      NumberCase{"007", 7},
                      // blanks and line ends around the number
                      NumberCase{" 3.00\r\n", 3}, NumberCase{"\t4\n", 4},
                      // the 16-bit range, after rounding
                      NumberCase{"32767", 32767}, NumberCase{"32766.5", 32766},
                      NumberCase{"32767.5", std::nullopt}, NumberCase{"32768", std::nullopt},
                      NumberCase{"-32768", -32768}, NumberCase{"-32769", std::nullopt},
                      NumberCase{"99999999999999999999999", std::nullopt},
                      // not a decimal number
                      NumberCase{"", std::nullopt}, NumberCase{"  \r\n", std::nullopt},
                      NumberCase{".", std::nullopt}, NumberCase{"-", std::nullopt},
                      NumberCase{"abc", std::nullopt}, NumberCase{"3.0a", std::nullopt},
                      NumberCase{"3 .0", std::nullopt}, NumberCase{"3.0.1", std::nullopt},
                      NumberCase{"1e2", std::nullopt}, NumberCase{"0x10", std::nullopt},
                      NumberCase{"3,5", std::nullopt},
                      NumberCase{"<html>404</html>", std::nullopt}));

} // namespace
} // namespace korvane::windows
