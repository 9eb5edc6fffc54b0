/*
 * Checks the MD5 digest wrapper against known digests: hashBytes takes strings, string views, byte
 * spans or byte vectors and must return the 32-character upper-case hex digest. Parameterised
 * suites feed input and expected output through small structs. One MD5Hash object is reused across
 * calls to show that no state carries over from one digest to the next. An empty input must throw
 * a HashError, and makeHashError is checked on its own: for each failing step and system code, the
 * error's number, source, description and what() text must agree.
 */
#include "net/md5_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::net {
namespace {

// One parameter row: the bytes to hash and the digest they must give, in upper-case hex.
struct DigestCase {
    std::string input;
    std::string digest;
};

class Md5Rfc1321Test : public ::testing::TestWithParam<DigestCase> {};

// RFC 1321, appendix A.5, in upper case. Its first string, the empty one, is refused by design
// and is covered by EmptyBlockIsRefused below.
INSTANTIATE_TEST_SUITE_P(
    Suite, Md5Rfc1321Test,
    ::testing::Values(DigestCase{"a", "0CC175B9C0F1B6A831C399E269772661"},
                      DigestCase{"abc", "900150983CD24FB0D6963F7D28E17F72"},
                      DigestCase{"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
                      DigestCase{"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
                      DigestCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                 "D174AB98D277D9F5A5611C2C9F419D9F"},
                      DigestCase{
                          "1234567890123456789012345678901234567890123456789012345678901234567890"
                          "1234567890",
                          "57EDF4A22BE3C955AC49DA2E2107B67A"}));

// Each row gets a fresh MD5Hash, so this checks only the digest itself; reuse of one object is
// tested further down.
TEST_P(Md5Rfc1321Test, MatchesReferenceDigest) {
    MD5Hash hash;
    EXPECT_EQ(hash.hashBytes(GetParam().input), GetParam().digest);
}

// Single bytes go in through a span, covering the smallest byte value, a line feed and the largest
// value.
TEST(Md5HashTest, SingleBytesGiveTheirOwnDigest) {
    const std::vector<std::pair<unsigned char, std::string>> cases = {
        {0x00, "93B885ADFE0DA089CDF634904FD59F71"},
        {0x0A, "68B329DA9893E34099C7D8AD5CB9C940"},
        {0xFF, "00594FD4F42BA43FC1CA0427A0576295"},
    };
    MD5Hash hash;
    for (const auto& [byte, digest] : cases) {
        // A one-element array gives a span of exactly one byte, the zero byte included.
        const unsigned char block[] = {byte};
        EXPECT_EQ(hash.hashBytes(std::span<const unsigned char>(block)), digest)
            << "byte " << int{byte};
    }
}

TEST(Md5HashTest, ZeroBytesAreDigestedLikeAnyOther) {
    MD5Hash hash;
    using namespace std::string_literals;
    // The s suffix makes std::string literals whose size counts the embedded zeros; converting a
    // plain literal would stop at the first zero and hash only "a".
    EXPECT_EQ(hash.hashBytes("a\0b"s), "70350F6027BCE3713F6B76473084309B");
    EXPECT_EQ(hash.hashBytes("\0\0\0"s), "693E9AF84D3DFCC71E640E005BDC5E2E");

    // Byte values 0 to 255 in order, so every possible value passes through one call.
    std::vector<unsigned char> everyByte(256);
    for (std::size_t i = 0; i < everyByte.size(); ++i) {
        everyByte[i] = static_cast<unsigned char>(i);
    }
    EXPECT_EQ(hash.hashBytes(everyByte), "E2C865DB4162BED963BFAA9EF6AC18F0");
}

// Three calls on the same object, where the third must equal the first, so the middle digest left
// nothing behind.
TEST(Md5HashTest, DigestsInARowAreIndependent) {
    MD5Hash hash;
    EXPECT_EQ(hash.hashBytes(std::string_view("abc")), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(hash.hashBytes(std::string_view("message digest")),
              "F96B697D7CB7938D525A2F31AAF161D0");
    EXPECT_EQ(hash.hashBytes(std::string_view("abc")), "900150983CD24FB0D6963F7D28E17F72");
}

// Empty input throws instead of producing a digest; FAIL is reached only if no exception came.
TEST(Md5HashTest, EmptyBlockIsRefused) {
    MD5Hash hash;
    try {
        hash.hashBytes(std::string_view());
        FAIL() << "an empty block was digested";
    } catch (const HashError& error) {
        // Number, source and text are fixed, and what() carries the same text as description().
        EXPECT_EQ(error.number(), 9);
        EXPECT_EQ(error.source(), "MD5Hash");
        EXPECT_EQ(error.description(), "Subscript out of range");
        EXPECT_STREQ(error.what(), "Subscript out of range");
    }
    // The refusal leaves the object fit for the next digest.
    EXPECT_EQ(hash.hashBytes(std::string_view("a")), "0CC175B9C0F1B6A831C399E269772661");
}

// One row: the failing step and the system code passed in, and the number, source and description
// the built error must carry.
struct ErrorCase {
    HashStep step;
    std::int32_t code;
    std::int32_t number;
    std::string source;
    std::string description;
};

class HashErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Only the Acquire step reports the longer source name; every description ends with the system
// code in decimal, negative values included.
INSTANTIATE_TEST_SUITE_P(
    Steps, HashErrorTest,
    ::testing::Values(ErrorCase{HashStep::HashData, 87, -2147171566, "MD5Hash",
                                "Failed to hash data block, system error 87"},
                      ErrorCase{HashStep::HashSize, 0, -2147171550, "MD5Hash",
                                "Failed to obtain hash value length, system error 0"},
                      ErrorCase{HashStep::HashValue, 234, -2147171548, "MD5Hash",
                                "Failed to obtain hash value, system error 234"},
                      ErrorCase{HashStep::CreateHash, -2146893816, -2147171534, "MD5Hash",
                                "Failed to create CryptoAPI Hash object, system error -2146893816"},
                      ErrorCase{HashStep::Acquire, 478150830, -2147171502,
                                "MD5Hash.Class_Initialize",
                                "Failed to obtain access to CryptoAPI, system error 478150830"}));

TEST_P(HashErrorTest, CarriesNumberSourceAndDescription) {
    const ErrorCase& expected = GetParam();
    // makeHashError builds the error directly, so each step's message is checked without forcing a
    // real failure.
    const HashError error = makeHashError(expected.step, expected.code);
    EXPECT_EQ(error.number(), expected.number);
    EXPECT_EQ(error.source(), expected.source);
    EXPECT_EQ(error.description(), expected.description);
    EXPECT_EQ(std::string(error.what()), expected.description);
}

} // namespace
} // namespace korvane::net
