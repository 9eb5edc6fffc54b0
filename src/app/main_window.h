#pragma once

#include "app/countdown.h"
#include "app/pass_clock.h"
#include "app/scan_host.h"
#include "app/scan_input_guard.h"
#include "scan/hasher_on_first_use.h"
#include "setup/setup_host.h"
#include "tray/tray_icon_backend.h"

#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace korvane::net {
class MD5Hash;
}
namespace korvane::setup {
class SetupDialog;
}
namespace korvane::tray {
class TrayController;
}

namespace korvane::app {

class ChangedListMenu;
class SiteListBox;
class WindowScan;

// Form1, the program's home: the list of changed sites, the commands, the countdown to the next
// scan and the menus. It exists from the splash's hand-over to the end of the program.
class MainWindow : public QMainWindow, public setup::SetupHost, public ScanHost {
    Q_OBJECT
public:
    struct Options {
        QString updateBaseUrl; // where the version file lives
        QString makerPageUrl;
        std::unique_ptr<tray::TrayIconBackend> trayBackend; // the system tray when empty
        // The folder named with --folder, which the start-at-login command names again.
        std::optional<std::filesystem::path> givenFolder = std::nullopt;
        // The wall clock (tests set their own); the system's when empty.
        std::function<PassClock::TimePoint()> wallClock = {};
        // The page "&Yes" of the update check opens unless kv.ini names another.
        QString downloadUrl = {};
    };

    MainWindow(std::filesystem::path folder, Options options);
    ~MainWindow() override;

    // The start-up work; shows the window, or with minimized puts it straight into the tray
    // (minimised where there is no tray).
    void Form_Load(bool minimized = false);

    const std::filesystem::path& folder() const override { return m_folder; }
    Countdown& countdown() { return m_countdown; }
    bool logEnabled() const override { return m_logEnabled; }
    tray::TrayController& tray() { return *m_tray; }
    setup::SetupDialog* setupDialog() const;
    bool scanning() const { return m_scanning; }
    ChangedListMenu& listMenu() { return *m_listMenu; }

    // SetupHost
    void setInterval(const store::Interval& interval) override;
    void setLogEnabled(bool enabled) override;
    void restartCountdown() override;
    void clearStatus() override;
    bool scanRunning() const override { return m_scanning; }
    // SetupHost and ScanHost
    void runWhenScanIdle(std::function<void()> action) override;
    void openPageFilter(const QString& address, QWidget* over) override;

    // ScanHost
    QWidget& scanWindow() override { return *this; }
    ScanInputGuard& inputGuard() override { return m_inputGuard; }
    net::MD5Hash& hasher() override { return m_hasher.get(); }
    bool ending() const override { return m_ending; }
    void showPage(const QString& address, const QString& page) override;
    void showDigest(const QString& digest) override;
    void showStatus(const QString& text) override;
    void addChangedSite(const QString& address) override;
    void passEnded(int failed, bool checkedEverySite) override;

public Q_SLOTS:
    void Timer3_Timer();                   // a second of the countdown passed
    void update_Click();                   // "Update" (or Enter): check every site now
    void List1_Click();                    // an entry of the list picked: shown in the status
    void List1_DblClick();                 // an entry double-clicked: its page in the browser
    void DeleteMessage_Click();            // "Delete" (or the Delete key): the picked entries go
    void clear_Click();                    // "Clear": the list emptied
    void EmailMessage_Click();             // "View Log": the change log's viewer
    void setup_Click();                    // File > Setup
    void siteStatus_Click();               // File > Site Status
    void getPage();                        // the hidden "Get": one page fetched and digested
    void blank_Click();                    // Help > Contents
    void miravellwebpage_Click();          // Help > Miravell Webpage
    void checkforupdate_Click();           // Help > Check For Update
    void about_Click();                    // Help > About
    void startAtLogin_Click(bool checked); // File > Start at Login ticked or unticked

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUi();
    void buildMenus();
    void showCountdownColour();
    void centre();
    void ApplySettings();
    void ScanURLs();
    void closePopups();
    void scanFinished(int changed, int failed, bool checkedEverySite);
    PassClock::TimePoint now() const;
    void catchUpWithLastPass();
    void runCountdownFrom(const PassClock::Due& due);
    void runAfterScan();
    void pressDefaultButton();
    void showStartAtLoginState();
    // The empty list says how to add a first site while the site list has none.
    void showSiteListHint();
    void endProgram();

    std::filesystem::path m_folder;
    Options m_options;
    Countdown m_countdown;
    PassClock m_passClock;
    bool m_logEnabled = true;
    int m_changedCount = 0;
    bool m_scanning = false;
    bool m_ending = false;
    std::vector<std::function<void()>> m_afterScan;
    ScanInputGuard m_inputGuard{this};
    QString m_helpFile;
    QString m_listDescription; // the list's own, without the hint

    scan::HasherOnFirstUse m_hasher; // also the "Get" command's
    std::unique_ptr<WindowScan> m_scan;
    tray::TrayController* m_tray = nullptr;
    QPointer<setup::SetupDialog> m_setup;

    SiteListBox* m_list = nullptr;
    ChangedListMenu* m_listMenu = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_viewLog = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_update = nullptr;
    QLabel* m_countdownLabel = nullptr;
    QLabel* m_info = nullptr;
    QTimer* m_timer3 = nullptr;
    QComboBox* m_combo = nullptr;
    QPushButton* m_get = nullptr;
    QPlainTextEdit* m_page = nullptr;
    QLabel* m_hash = nullptr;
    QAction* m_startAtLogin = nullptr;
};

} // namespace korvane::app
