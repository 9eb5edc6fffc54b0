#include "setup/address_check.h"

#include <gtest/gtest.h>

namespace korvane::setup {
namespace {

TEST(AddressCheck, AcceptsPlainWebAddressesAndPutsTheSchemeInFront) {
    struct Case {
        QString typed;
        bool valid;
        QString boxText;
    };
    const Case cases[] = {
        {"example.com/news", true, "http://example.com/news"},
        {"  example.com  ", true, "http://example.com"},
        {"http://example.com", true, "http://example.com"},
        {" HTTP://Example.com ", true, " HTTP://Example.com "},
        {"hTtP://example.com:8080/a:0", true, "hTtP://example.com:8080/a:0"},
        {"example.com: 81", true, "http://example.com: 81"},
        {"", true, "http://"},
        {"   ", true, "http://"},
        {"https://example.com", false, "https://example.com"},
        {"ftp://example.com", false, "ftp://example.com"},
        {"file:///etc/passwd", false, "file:///etc/passwd"},
        {"example.com/?next=http://other.com", false, "example.com/?next=http://other.com"},
        {"example.com:0", false, "http://example.com:0"},
        {"example.com:00/x", false, "http://example.com:00/x"},
        {"example.com:", false, "http://example.com:"},
        {"example.com:abc", false, "http://example.com:abc"},
        {"http://example.com:0/", false, "http://example.com:0/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const AddressCheck check = checkAddress(c.typed);
        EXPECT_EQ(check.valid, c.valid);
        EXPECT_EQ(check.boxText, c.boxText);
    }
}

} // namespace
} // namespace korvane::setup
