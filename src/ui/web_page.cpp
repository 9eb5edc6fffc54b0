/*
 * Hands an address on only if, after trimming, it parses, has a host and has an http or https
 * scheme in any letter case.
 */
#include "web_page.h"

#include <QDesktopServices>
#include <QUrl>

namespace korvane::ui {

bool openWebPage(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

} // namespace korvane::ui
