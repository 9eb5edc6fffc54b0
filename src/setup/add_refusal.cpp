#include "add_refusal.h"

#include "setup/address_check.h"
#include "store/profile_file.h"

#include <algorithm>

namespace korvane::setup {

namespace {

// A record is split at its first "^" and its first "!", and a line break would end its line. The
// name stands before the first "^", so it may hold neither; the address follows that "^", so only
// a "!" or a line break would cut it.
bool holdsAny(const QString& text, QLatin1StringView refused) {
    for (const QChar c : text) {
        if (refused.contains(c)) {
            return true;
        }
    }
    return false;
}

// The longest check value a record holds: the time stamp of its adding, later a digest.
constexpr std::size_t kDigestLength = 32;

std::size_t storedLength(const QString& name, const QString& address, std::string_view checkValue) {
    return static_cast<std::size_t>(name.toUtf8().size()) + 1 +
           static_cast<std::size_t>(address.toUtf8().size()) + 1 +
           std::max(checkValue.size(), kDigestLength);
}

AddVerdict refuse(QString message, AddBox focus, QString addressBoxText) {
    AddVerdict verdict;
    verdict.message = std::move(message);
    verdict.focus = focus;
    verdict.addressBoxText = std::move(addressBoxText);
    return verdict;
}

} // namespace

AddVerdict judgeAdd(const QString& nameBox, const QString& addressBox,
                    const std::vector<ListedSite>& sites, std::string_view checkValue) {
    // Only a box left empty is asked about; a name of blanks is dealt with by the duplicate scan.
    if (nameBox.isEmpty()) {
        return refuse(kNameMissing, AddBox::Name, addressBox);
    }
    if (holdsAny(nameBox, QLatin1StringView("^!\r\n"))) {
        return refuse(kSeparatorRefused, AddBox::Name, addressBox);
    }
    if (holdsAny(addressBox, QLatin1StringView("!\r\n"))) {
        return refuse(kAddressSeparatorRefused, AddBox::Address, addressBox);
    }
    const AddressCheck check = checkAddress(addressBox);
    if (!check.valid) {
        return refuse({}, AddBox::None, check.boxText);
    }

    const QString address = trimBlanks(check.boxText);
    const QString name = trimBlanks(nameBox);
    // An empty list still shows one empty row, and a name of blanks matches its empty name cell:
    // the add ends without a message.
    if (sites.empty() && name.isEmpty()) {
        return refuse({}, AddBox::None, check.boxText);
    }
    // Stored fields are already free of surrounding blanks. An empty cell matches only an empty
    // entry, which ends the add without a message.
    for (const ListedSite& site : sites) {
        const QString siteAddress = QString::fromStdString(site.record.address);
        if (siteAddress.compare(address, Qt::CaseInsensitive) == 0) {
            return siteAddress.isEmpty() ? refuse({}, AddBox::None, check.boxText)
                                         : refuse(kSiteExists, AddBox::Address, check.boxText);
        }
        const QString siteName = QString::fromStdString(site.record.name);
        if (siteName.compare(name, Qt::CaseInsensitive) == 0) {
            return siteName.isEmpty() ? refuse({}, AddBox::None, check.boxText)
                                      : refuse(kNameExists, AddBox::Name, check.boxText);
        }
    }
    if (sites.size() >= SiteListStore::kMaxSites) {
        return refuse(kListFull, AddBox::None, check.boxText);
    }
    if (storedLength(name, address, checkValue) > store::ProfileFile::kMaxValueLength) {
        return refuse(kEntryTooLong, AddBox::Address, check.boxText);
    }
    AddVerdict verdict;
    verdict.accepted = true;
    verdict.addressBoxText = check.boxText;
    verdict.name = name;
    verdict.address = address;
    return verdict;
}

} // namespace korvane::setup
