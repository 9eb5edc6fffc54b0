#include "cli/headless_scan.h"
#include "scan/scan_pass.h"

#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;

// Runs with OPENSSL_CONF naming a configuration without MD5 (see CMakeLists.txt), so the hasher
// fails for real.
class HeadlessHashError : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            net::MD5Hash probe;
            GTEST_SKIP() << "MD5 is available; run through ctest, which sets OPENSSL_CONF";
        } catch (const net::HashError&) {
        }
        // One page at a time, each at its site's turn, so a page after the failure is never
        // asked for.
        m_folder.write("kv.ini", "[FETCH]\r\nPARALLEL=1\r\n");
    }

    int run() { return cli::runHeadlessScan(m_folder.path(), m_out, m_err); }

    test::PageServer m_pages;
    TempFolder m_folder;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

TEST_F(HeadlessHashError, IsReportedWithItsNumberAtTheFirstPageAndEndsWithFailure) {
    test::writeSites(m_folder,
                     {"Gone^" + m_pages.deadAddress() + "!x", "Alpha^" + m_pages.url("a") + "!x",
                      "Beta^" + m_pages.url("b") + "!x"});
    const std::string sites = m_folder.read("sites.ini");

    EXPECT_EQ(run(), 1);

    EXPECT_EQ(m_out.str(), "");
    const std::string expected = "korvane: could not fetch " + m_pages.deadAddress() +
                                 "\nkorvane: error " + std::to_string(net::MD5Hash::kErrAcquire) +
                                 " (MD5Hash.Class_Initialize): ";
    EXPECT_EQ(m_err.str().substr(0, expected.size()), expected) << m_err.str();
    EXPECT_NE(m_err.str().find("Failed to obtain access to CryptoAPI"), std::string::npos)
        << m_err.str();
    // The pass ended at the first page: Beta was never fetched.
    EXPECT_EQ(m_pages.hits(), 1);
    EXPECT_EQ(m_folder.read("sites.ini"), sites);
    EXPECT_FALSE(m_folder.exists("log.txt"));
}

// The hasher is made when the first digest needs it: a pass with nothing to digest is sound.
TEST_F(HeadlessHashError, PassWithoutPagesNeedsNoHasher) {
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(m_err.str(), "");

    test::writeSites(m_folder, {"Gone^" + m_pages.deadAddress() + "!x"});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(m_err.str(), "korvane: could not fetch " + m_pages.deadAddress() + "\n");
}

} // namespace
} // namespace korvane::scan
