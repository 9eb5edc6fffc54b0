#include "scan/scan_pass.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane::scan {
namespace {

// Runs with OPENSSL_CONF naming a configuration without MD5 (see CMakeLists.txt), so the hasher
// fails for real.
TEST(HeadlessHashError, IsReportedWithItsNumberAndEndsWithFailure) {
    try {
        net::MD5Hash probe;
        GTEST_SKIP() << "MD5 is available; run through ctest, which sets OPENSSL_CONF";
    } catch (const net::HashError&) {
    }
    test::TempFolder folder;
    const std::string sites = "[URL]\r\nURLCount=1\r\nURL 1=Alpha^http://127.0.0.1:1/!x\r\n";
    folder.write("sites.ini", sites);
    std::ostringstream out;
    std::ostringstream err;

    EXPECT_EQ(runHeadlessScan(folder.path(), out, err), 1);

    EXPECT_EQ(out.str(), "");
    const std::string expected = "korvane: error " + std::to_string(net::MD5Hash::kErrAcquire) +
                                 " (MD5Hash.Class_Initialize): ";
    EXPECT_EQ(err.str().substr(0, expected.size()), expected) << err.str();
    EXPECT_NE(err.str().find("Failed to obtain access to CryptoAPI"), std::string::npos)
        << err.str();
    EXPECT_EQ(folder.read("sites.ini"), sites);
    EXPECT_FALSE(folder.exists("log.txt"));
}

} // namespace
} // namespace korvane::scan
