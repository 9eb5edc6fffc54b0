/*
 * Builds the notification text: a count line, then one line per shown address, with the address
 * replaced by its site's name when a listed site with that address has a non-empty name. The list
 * file is read once, front to back, and reading stops early once every shown address has been
 * named.
 */
#include "change_notice.h"

#include "store/site_list_file.h"

#include <QHash>

namespace korvane::app {

QString ChangeNotice::body(const std::filesystem::path& folder, int changed,
                           const QStringList& addresses) {
    QString text = changed == 1 ? QStringLiteral("1 page changed")
                                : QStringLiteral("%1 pages changed").arg(changed);
    const QStringList shown = addresses.mid(0, kNamesShown);
    if (shown.isEmpty()) {
        return text;
    }
    QHash<QString, QString> names;
    for (const QString& address : shown) {
        names.insert(address, address);
    }
    const store::SiteListFile sites(folder);
    const int count = sites.count();
    int found = 0;
    for (int number = 1; number <= count && found < names.size(); ++number) {
        const store::SiteRead site = sites.read(number);
        const QString address = QString::fromStdString(site.record.address);
        const auto entry = names.find(address);
        // A value still equal to the address means it is not yet named, so when two list records
        // share an address, the first with a non-empty name wins.
        if (site.state == store::RecordState::Ok && entry != names.end() &&
            entry.value() == address && !site.record.name.empty()) {
            entry.value() = QString::fromStdString(site.record.name);
            ++found;
        }
    }
    for (const QString& address : shown) {
        text += QLatin1Char('\n') + names.value(address);
    }
    if (addresses.size() > shown.size()) {
        text += QStringLiteral("\n…");
    }
    return text;
}

} // namespace korvane::app
