/*
 * Table-driven tests of judgeAdd, the check that decides whether a typed name and address may join
 * a list of rows, and what message, focused box and address-box text follow. Each case passes a
 * name, an address, the current rows and a fixed stamp, then compares all four verdict fields. A
 * second test checks the trimmed name and address an accepted add hands back. A third pins the
 * limit on the stored record's length in bytes.
 */
#include "setup/add_refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::setup {
namespace {

// Builds a row whose stored check value is "1" and whose optional part is left empty, so only its
// name and address take part in matching.
ListedSite site(const std::string& name, const std::string& address) {
    return ListedSite{{name, address, "1"}, std::nullopt};
}

// Its 21 characters are fewer than the 32 of a digest, so the length test counts 32 for the check
// value.
const std::string kStamp = "12/14/2026 2:33:00 AM";

struct Case {
    const char* why;
    QString name;
    QString address;
    std::vector<ListedSite> sites;
    bool accepted;
    QString message;
    // None both for silent outcomes and for the full list, which has a message but names no box.
    AddBox focus;
    QString boxText; // the address box afterwards
};

TEST(AddRefusal, EachRefusalHasItsMessageFocusAndBoxText) {
    const std::vector<ListedSite> two = {site("Alpha", "http://a.com"),
                                         site("Beta", "http://b.com")};
    // A list already at SiteListStore::kMaxSites rows, where an otherwise acceptable name and
    // address are refused with kListFull.
    const std::vector<ListedSite> full(SiteListStore::kMaxSites, site("X", "http://x.com"));
    const QString longName(4900, QLatin1Char('n'));
    const std::vector<Case> cases = {
        {"empty name", "", "b.com", two, false, kNameMissing, AddBox::Name, "b.com"},
        {"caret in name", "A^b", "c.com", two, false, kSeparatorRefused, AddBox::Name, "c.com"},
        {"bang in name", "A!b", "c.com", two, false, kSeparatorRefused, AddBox::Name, "c.com"},
        {"line break in name", "A\nb", "c.com", two, false, kSeparatorRefused, AddBox::Name,
         "c.com"},
        {"bang in address", "C", "c.com/!", two, false, kAddressSeparatorRefused, AddBox::Address,
         "c.com/!"},
        {"caret in address is fine", "C", "c.com/^", two, true, "", AddBox::None, "http://c.com/^"},
        {"other scheme: no message, but the box is not rewritten", "C", "ftp://c.com", two, false,
         "", AddBox::None, "ftp://c.com"},
        {"port 0: no message, scheme added", "C", "c.com:0", two, false, "", AddBox::None,
         "http://c.com:0"},
        {"blank name on an empty list", "  ", "c.com", {}, false, "", AddBox::None, "http://c.com"},
        {"same address in other case", "C", "HTTP://A.COM", two, false, kSiteExists,
         AddBox::Address, "HTTP://A.COM"},
        {"same name with blanks", " beta ", "c.com", two, false, kNameExists, AddBox::Name,
         "http://c.com"},
        {"address matched before name on the same row", "Alpha", "http://b.com", two, false,
         kNameExists, AddBox::Name, "http://b.com"},
        {"the first row that matches decides", "Beta", "a.com", two, false, kSiteExists,
         AddBox::Address, "http://a.com"},
        {"empty name cell matches a blank name silently",
         " ",
         "c.com",
         {site("", "http://z.com")},
         false,
         "",
         AddBox::None,
         "http://c.com"},
        {"full list", "C", "c.com", full, false, kListFull, AddBox::None, "http://c.com"},
        {"too long to store", longName, "c.com/" + QString(100, QLatin1Char('p')), two, false,
         kEntryTooLong, AddBox::Address, "http://c.com/" + QString(100, QLatin1Char('p'))},
        {"accepted", "  Gamma ", " c.com ", two, true, "", AddBox::None, "http://c.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const AddVerdict verdict = judgeAdd(c.name, c.address, c.sites, kStamp);
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.message, c.message);
        EXPECT_EQ(verdict.focus, c.focus);
        EXPECT_EQ(verdict.addressBoxText, c.boxText);
    }
}

TEST(AddRefusal, AnAcceptedAddGivesTheFieldsToStore) {
    // The name loses its blanks and tab, the address its trailing blank, and the scheme is put in
    // front.
    const AddVerdict verdict =
        judgeAdd(" Gamma\t", "c.com/x ", {site("A", "http://a.com")}, kStamp);
    ASSERT_TRUE(verdict.accepted);
    EXPECT_EQ(verdict.name, "Gamma");
    EXPECT_EQ(verdict.address, "http://c.com/x");
    EXPECT_TRUE(verdict.message.isEmpty());
}

// The limit counts the stored bytes: name, "^", address, "!" and the longer of the stamp and a
// digest.
TEST(AddRefusal, TheLengthLimitIsTheStoredRecordInBytes) {
    const QString address = QStringLiteral("http://c.com");
    // Worked numbers: 12 address characters + 2 separators + 32 = 46, so fits holds 4953 'n's and
    // reaches exactly 4999 bytes; one more 'n' is refused.
    const std::size_t fixed = static_cast<std::size_t>(address.size()) + 2 + 32;
    const QString fits(static_cast<qsizetype>(4999 - fixed), QLatin1Char('n'));
    EXPECT_TRUE(judgeAdd(fits, address, {}, kStamp).accepted);
    EXPECT_EQ(judgeAdd(fits + "n", address, {}, kStamp).message, kEntryTooLong);
    // A letter of two bytes counts twice.
    const QString wide = QString(fits).replace(0, 1, QStringLiteral("\u00e9"));
    EXPECT_EQ(judgeAdd(wide, address, {}, kStamp).message, kEntryTooLong);
}

} // namespace
} // namespace korvane::setup
