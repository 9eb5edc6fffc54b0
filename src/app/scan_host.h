#pragma once

#include <QString>

#include <filesystem>
#include <functional>

class QWidget;

namespace korvane::net {
class MD5Hash;
}

namespace korvane::app {

class ScanInputGuard;

// What a pass run in the window needs of the window; the main window implements it.
class ScanHost {
public:
    virtual ~ScanHost() = default;

    // The window the pass runs in: its cursor, its painting, the parent of its messages.
    virtual QWidget& scanWindow() = 0;
    virtual ScanInputGuard& inputGuard() = 0;
    virtual const std::filesystem::path& folder() const = 0;
    virtual bool logEnabled() const = 0;
    // Made at its first use; throws net::HashError when it cannot be made.
    virtual net::MD5Hash& hasher() = 0;
    // The program is ending: the pass stores what it has found and fetches nothing more.
    virtual bool ending() const = 0;

    // The page check panel: the address being fetched with the start of its page, and its digest.
    virtual void showPage(const QString& address, const QString& page) = 0;
    virtual void showDigest(const QString& digest) = 0;
    // The status line, repainted only when the text differs.
    virtual void showStatus(const QString& text) = 0;
    // One more entry in the list of changed sites.
    virtual void addChangedSite(const QString& address) = 0;
    // Runs action now when no scan runs, otherwise right after the running pass has ended.
    virtual void runWhenScanIdle(std::function<void()> action) = 0;
    // The pass is over; failed of its sites could not be fetched. checkedEverySite is false when
    // a hash error ended it before its last site.
    virtual void passEnded(int failed, bool checkedEverySite) = 0;
};

} // namespace korvane::app
