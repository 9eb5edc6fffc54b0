#include "app/main_window.h"

#include "app/autostart.h"
#include "app/change_notice.h"
#include "app/site_list_box.h"
#include "app/site_status_source.h"
#include "app/window_scan.h"
#include "net/md5_hash.h"
#include "setup/setup_dialog.h"
#include "store/last_pass_file.h"
#include "store/settings_file.h"
#include "store/site_list_file.h"
#include "tray/tray_controller.h"
#include "ui/artwork.h"
#include "ui/context_menu_key.h"
#include "ui/message_box.h"
#include "ui/twips.h"
#include "ui/web_page.h"
#include "ui/window_placement.h"
#include "windows/about_window.h"
#include "windows/help_window.h"
#include "windows/log_viewer.h"
#include "windows/page_filter_window.h"
#include "windows/site_status_window.h"
#include "windows/update_checker.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace korvane::app {

MainWindow::MainWindow(std::filesystem::path folder, Options options)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_folder(std::move(folder)), m_options(std::move(options)),
      m_scan(std::make_unique<WindowScan>(*this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Korvane"));
    setWindowIcon(ui::applicationIcon());
    // Every window of the program is opened from this one.
    ui::enableShiftF10Menus();
    buildUi();
    adjustSize();
    setFixedSize(sizeHint());

    // Enter presses "Update" unless another button has the focus, which Enter then presses.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, &MainWindow::pressDefaultButton);
    }

    auto backend = m_options.trayBackend ? std::move(m_options.trayBackend)
                                         : tray::makeSystemTrayBackend(this);
    m_tray = new tray::TrayController(this, size(), std::move(backend), this);

    // The animation's four frames, as hidden picture boxes below the visible client area. They sit
    // in the page check panel's window, which is never shown: in the main window a screen reader
    // would meet four unnamed images that nobody can see.
    auto* panel = findChild<QWidget*>(QStringLiteral("pageCheckPanel"));
    for (int n = 1; n <= 4; ++n) {
        auto* picture = new QLabel(panel);
        picture->setObjectName(QStringLiteral("Picture%1").arg(n));
        picture->setPixmap(m_tray->frame(n).pixmap(64, 64));
        picture->setGeometry(ui::px(120) + (n - 1) * 68, ui::px(8400), 64, 64);
        picture->hide();
    }
}

MainWindow::~MainWindow() = default;

setup::SetupDialog* MainWindow::setupDialog() const {
    return m_setup.data();
}

void MainWindow::Form_Load(bool minimized) {
    m_helpFile = windows::HelpWindow::helpFilePath();
    m_tray->resetForStartup();
    // Placed before it is shown: moving a window that starts minimised would show it normally.
    centre();
    if (minimized) {
        m_tray->startInTray();
    } else {
        m_tray->noSysIcon();
    }
    ApplySettings();
    restartCountdown();
    catchUpWithLastPass();
    showSiteListHint();
    // The countdown ticks from here on for the whole life of the window, shown or hidden.
    m_timer3->start();
}

PassClock::TimePoint MainWindow::now() const {
    return m_options.wallClock ? m_options.wallClock() : std::chrono::system_clock::now();
}

void MainWindow::catchUpWithLastPass() {
    // Counting a full interval at every start would never check anything in sessions shorter
    // than the interval. With no record yet the countdown runs its full interval as it always did.
    if (const auto lastPass = store::LastPassFile(m_folder).read()) {
        runCountdownFrom(PassClock::afterLastPass(m_countdown.interval(), *lastPass, now()));
    }
}

void MainWindow::runCountdownFrom(const PassClock::Due& due) {
    m_countdown.setSecondsLeft(due.secondsLeft);
    if (due.overdue) {
        m_info->setText(QStringLiteral("An update is overdue: it starts within a minute."));
    }
}

void MainWindow::centre() {
    ui::centreOnScreen(this);
}

void MainWindow::ApplySettings() {
    // The options live in the setup dialog: loading it, hidden, reads them and hands them to this
    // window (the log choice, the interval, the status line) through the host interface.
    if (!m_setup) {
        m_setup = new setup::SetupDialog(m_folder, *this, this);
    } else {
        m_setup->LoadOptions();
    }
    restartCountdown();
}

void MainWindow::setInterval(const store::Interval& interval) {
    m_countdown.setInterval(interval);
}

void MainWindow::setLogEnabled(bool enabled) {
    m_logEnabled = enabled;
}

void MainWindow::restartCountdown() {
    m_countdown.restart();
}

void MainWindow::clearStatus() {
    m_info->clear();
}

void MainWindow::openPageFilter(const QString& address, QWidget* over) {
    windows::PageFilterWindow::showFor(m_folder, address, over);
}

void MainWindow::runWhenScanIdle(std::function<void()> action) {
    if (m_scanning) {
        m_afterScan.push_back(std::move(action));
    } else {
        action();
    }
}

void MainWindow::Timer3_Timer() {
    // The ticks stopped while the machine slept; the time it slept counts all the same.
    const std::chrono::seconds slept = m_passClock.tick(now());
    if (slept.count() > 0) {
        runCountdownFrom(PassClock::afterSleep(m_countdown.secondsLeft(), slept));
    }
    if (m_countdown.tick() == Countdown::Tick::Counted) {
        m_countdownLabel->setText(QString::fromStdString(m_countdown.display()));
        return;
    }
    update_Click();
    restartCountdown();
}

void MainWindow::pressDefaultButton() {
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if (focused != nullptr && focused != m_update && focused->window() == this) {
        focused->click();
    } else if (m_update->isEnabled()) {
        m_update->click();
    }
}

void MainWindow::update_Click() {
    if (m_scanning) {
        return;
    }
    closePopups();
    m_list->clear();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    if (m_ending) {
        return;
    }
    m_update->setEnabled(false);
    m_info->clear();
    m_info->setToolTip(QString());
    m_changedCount = 0;
    m_timer3->stop();
    ScanURLs();
}

void MainWindow::closePopups() {
    // A menu left open when a pass starts would act on the list the pass refills, and input is
    // dropped during the pass anyway. Bounded, in case a popup refuses to close.
    for (int open = 0; open < 16; ++open) {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr) {
            break;
        }
        popup->close();
    }
}

void MainWindow::ScanURLs() {
    m_scanning = true;
    m_inputGuard.engage();
    m_scan->run();
    m_inputGuard.release();
    // An open Site Status window shows what the pass found, once all of it is in the history.
    if (windows::SiteStatusWindow* status = windows::SiteStatusWindow::openWindow()) {
        status->refresh();
    }
    if (m_scanning) {
        // The pass stopped early because the program is ending: list changes that waited for it
        // are written all the same before the program ends.
        m_scanning = false;
        runAfterScan();
    }
}

void MainWindow::scanFinished(int changed, int failed, bool checkedEverySite) {
    m_update->setText(QStringLiteral("Update"));
    m_update->setEnabled(true);
    m_info->setText(QStringLiteral("Websites scan complete"));
    m_info->setToolTip(failed == 0 ? QString()
                       : failed == 1
                           ? QStringLiteral("1 site could not be fetched in this scan; see File > "
                                            "Site Status.")
                           : QStringLiteral("%1 sites could not be fetched in this scan; see "
                                            "File > Site Status.")
                                 .arg(failed));
    if (changed > 0) {
        if (m_tray->inTray()) {
            m_tray->startAnimation();
        }
        if ((m_tray->inTray() || isMinimized()) &&
            store::SettingsFile(m_folder).notificationsEnabled()) {
            QStringList addresses;
            for (int row = 0; row < m_list->count(); ++row) {
                addresses.append(m_list->item(row)->text());
            }
            m_tray->notify(QStringLiteral("Korvane"),
                           ChangeNotice::body(m_folder, changed, addresses));
        }
        m_changedCount = 0;
    }
    if (checkedEverySite) {
        // Not worth a message at every pass: without the record the next start only counts a full
        // interval, as it did before there was one.
        (void)store::LastPassFile(m_folder).write(now());
    }
    restartCountdown();
    // The ticks stood still for the pass on purpose; the next one is no wake-up.
    m_passClock.reset();
    m_timer3->start();
    m_scanning = false;
    m_inputGuard.release();
    runAfterScan();
}

void MainWindow::runAfterScan() {
    // List changes asked for during the pass, and the pass's own error message.
    auto waiting = std::exchange(m_afterScan, {});
    for (auto& action : waiting) {
        action();
    }
}

void MainWindow::getPage() {
    m_page->clear();
    setCursor(Qt::WaitCursor);
    const net::FetchResult page =
        WindowScan::fetchWhileWaiting(m_combo->currentText().toStdString());
    unsetCursor();
    m_page->setPlainText(QString::fromLatin1(
        page.body.data(),
        static_cast<qsizetype>(std::min(page.body.size(), WindowScan::kPageBoxLimit))));
    if (!page.body.empty()) {
        try {
            m_hash->setText(QString::fromStdString(hasher().hashBytes(page.body)));
        } catch (const net::HashError& error) {
            ui::MessageBoxes::inform(this, QStringLiteral("Error %1: %2")
                                               .arg(error.number())
                                               .arg(QString::fromStdString(error.description())));
        }
    }
}

void MainWindow::List1_Click() {
    // Only an entry the user picked is shown; a current row that focus alone gave is not.
    if (m_list->currentRow() < 0) {
        return;
    }
    if (const QListWidgetItem* item = m_list->currentItem()) {
        m_info->setText(item->text());
    }
}

void MainWindow::List1_DblClick() {
    if (const QListWidgetItem* item = m_list->currentItem()) {
        ui::openWebPage(item->text());
    }
}

void MainWindow::DeleteMessage_Click() {
    if (m_list->currentRow() == -1) {
        return;
    }
    // From the last entry to the first, so the rows still to visit keep their numbers.
    for (int row = m_list->count() - 1; row >= 0; --row) {
        if (m_list->item(row)->isSelected()) {
            delete m_list->takeItem(row);
        }
    }
    m_info->clear();
}

void MainWindow::clear_Click() {
    m_list->clear();
    m_info->clear();
}

void MainWindow::EmailMessage_Click() {
    windows::LogViewer viewer(m_folder, this);
    viewer.exec();
}

void MainWindow::setup_Click() {
    if (!m_setup) {
        m_setup = new setup::SetupDialog(m_folder, *this, this);
    }
    m_setup->exec();
    // Closing the dialog unloads it; the next opening loads it afresh.
    delete m_setup.data();
    showSiteListHint();
}

void MainWindow::showSiteListHint() {
    if (m_listDescription.isEmpty()) {
        m_listDescription = m_list->accessibleDescription();
    }
    const bool noSites = store::SiteListFile(m_folder).count() <= 0;
    const QString hint =
        QStringLiteral("No sites are watched yet. To add one, choose File > Setup.");
    m_list->setHint(noSites ? hint : QString());
    m_list->setAccessibleDescription(noSites ? hint + QLatin1Char(' ') + m_listDescription
                                             : m_listDescription);
}

void MainWindow::siteStatus_Click() {
    windows::SiteStatusWindow::showStatus(siteStatusReader(m_folder), this);
}

void MainWindow::blank_Click() {
    windows::HelpWindow::showContents(m_helpFile, this);
}

void MainWindow::miravellwebpage_Click() {
    ui::openWebPage(m_options.makerPageUrl);
}

void MainWindow::checkforupdate_Click() {
    const QString download = QString::fromStdString(
        store::SettingsFile(m_folder).downloadAddress(m_options.downloadUrl.toStdString()));
    windows::UpdateChecker checker(m_options.updateBaseUrl, download, this);
    checker.exec();
}

void MainWindow::about_Click() {
    windows::AboutWindow::showAbout(this);
}

void MainWindow::showStartAtLoginState() {
    // The entry may have been removed or added outside the program since the menu was last open.
    m_startAtLogin->setChecked(Autostart(Autostart::configHomeFromEnvironment()).enabled());
}

void MainWindow::startAtLogin_Click(bool checked) {
    Autostart autostart(Autostart::configHomeFromEnvironment());
    const bool done = checked
                          ? autostart.enable(QCoreApplication::applicationFilePath().toStdString(),
                                             m_options.givenFolder)
                          : autostart.disable();
    showStartAtLoginState();
    if (!done) {
        ui::MessageBoxes::inform(
            this, QStringLiteral("Start at Login could not be %1: %2")
                      .arg(checked ? QStringLiteral("turned on") : QStringLiteral("turned off"),
                           QString::fromStdString(autostart.error())));
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        m_tray->formResize();
    }
    // The desktop's theme changed: the countdown's colour is measured against it again.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) &&
        m_countdownLabel != nullptr) {
        showCountdownColour();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (m_tray != nullptr) {
        m_tray->formResize();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_tray->unloading()) {
        event->accept();
        return;
    }
    windows::HelpWindow::closeAll();
    m_tray->setUnloading();
    m_tray->removeProgramFromTray();
    if (!m_tray->inTray()) {
        m_tray->fadeScreen(this, QStringLiteral("tl"));
    }
    event->accept();
    endProgram();
}

void MainWindow::endProgram() {
    // A pass that is waiting in its yield stops at once and keeps what it found so far.
    m_ending = true;
    m_timer3->stop();
    QCoreApplication::exit(0);
}

} // namespace korvane::app
