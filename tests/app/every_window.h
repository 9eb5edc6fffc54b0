/*
 * Builds a program folder with twelve sites, a twelve-entry change log and a help page, opens a
 * main window on it, and hands out one named opener per window the program can show. Each opener
 * builds its window over that main window. Windows built here with make_unique are kept in m_owned
 * until destruction; the rest come from the windows' own show functions. Some openers capture
 * this, so they may only be called while the EveryWindow that made them lives, and the class
 * cannot be copied.
 */
#pragma once

// Every window, dialog and message box of the program, opened one at a time over a main window
// of its own, on a folder that gives each something to show: sites, a change log, a site
// status with long addresses.
#include "app/main_window.h"
#include "diff/line_diff.h"
#include "setup/setup_dialog.h"
#include "ui/message_box.h"
#include "windows/about_window.h"
#include "windows/changes_window.h"
#include "windows/help_window.h"
#include "windows/log_viewer.h"
#include "windows/page_filter_window.h"
#include "windows/site_status_window.h"
#include "windows/update_checker.h"

#include "recording_tray.h"
#include "site_list_text.h"
#include "temp_folder.h"

#include <QMessageBox>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::test {

class EveryWindow {
public:
    // One entry of openers(): a label and the call that builds that window, returned as a QWidget.
    struct Opener {
        const char* name;
        // Opens the window, not yet shown where the program shows it itself.
        std::function<QWidget*()> open;
    };

    EveryWindow() {
        std::vector<std::string> sites;
        std::string log;
        for (int i = 1; i <= 12; ++i) {
            const std::string address =
                "http://127.0.0.1/a/rather/long/path/to/page" + std::to_string(i) + ".html";
            // Each site is a record of the form "name^address!new", with a long loopback address.
            sites.push_back("Site number " + std::to_string(i) + "^" + address + "!new");
            // The same name and address go into log.txt with a time stamp whose last minute digit
            // is i % 10, so site 10 gets 21:00 and site 12 gets 21:02.
            log += "Site number " + std::to_string(i) + "^" + address + "!Mon, 14 Dec 2026 21:0" +
                   std::to_string(i % 10) + ":00 GMT\r\n";
        }
        m_folder.write("sites.ini", sitesFile(sites));
        m_folder.write("log.txt", log);
        m_folder.write("Korvane.html", "<h1 id=contents>Contents</h1><p>Help.</p>");
        // Both addresses are on port 9 of the loopback interface, and tray calls go to a
        // RecordingBackend.
        m_main = std::make_unique<app::MainWindow>(
            m_folder.path(), app::MainWindow::Options{QStringLiteral("http://127.0.0.1:9"),
                                                      QStringLiteral("http://127.0.0.1:9/maker"),
                                                      std::make_unique<RecordingBackend>()});
        // Form_Load runs once here, so every opener finds a loaded main window.
        m_main->Form_Load();
    }
    ~EveryWindow() {
        // Help windows are closed first. The windows in m_owned are then destroyed while the main
        // window they were made over still exists, and only after that the main window.
        windows::HelpWindow::closeAll();
        m_owned.clear();
        m_main.reset();
    }
    EveryWindow(const EveryWindow&) = delete;
    EveryWindow& operator=(const EveryWindow&) = delete;

    app::MainWindow& main() { return *m_main; }
    const std::filesystem::path& folder() const { return m_folder.path(); }

    // The lambdas hold owner, folder and, for some, this, so they must only be called while this
    // EveryWindow lives.
    std::vector<Opener> openers() {
        QWidget* owner = m_main.get();
        const std::filesystem::path folder = m_folder.path();
        return {
            {"Korvane",
             [owner] {
                 // The main window is returned as it stands and stays owned by m_main.
                 return owner;
             }},
            {"Setup",
             [this, owner, folder] {
                 // SetupDialog gets the folder and the main window itself as well as the owner;
                 // own() keeps it until destruction.
                 return own(std::make_unique<setup::SetupDialog>(folder, *m_main, owner));
             }},
            {"Log File",
             [this, owner, folder] {
                 return own(std::make_unique<windows::LogViewer>(folder, owner));
             }},
            {"Site Status",
             [owner] {
                 // statusRows is passed as a function, not called here.
                 return windows::SiteStatusWindow::showStatus(statusRows, owner);
             }},
            {"Page Filter",
             [owner, folder] {
                 // The address given is the first site's, which sites.ini holds.
                 return windows::PageFilterWindow::showFor(
                     folder, QStringLiteral("http://127.0.0.1/a/rather/long/path/to/page1.html"),
                     owner);
             }},
            {"Changes",
             [owner] {
                 return changes(owner);
             }},
            {"Help",
             [owner, folder] {
                 return windows::HelpWindow::showContents(
                     QString::fromStdString((folder / "Korvane.html").string()), owner);
             }},
            {"Korvane Update",
             [this, owner] {
                 // Nothing listens there: the check ends at once.
                 return own(std::make_unique<windows::UpdateChecker>(
                     QStringLiteral("http://127.0.0.1:9"), QStringLiteral("http://127.0.0.1:9/k/"),
                     owner));
             }},
            {"About",
             [owner] {
                 return windows::AboutWindow::showAbout(owner);
             }},
            {"message box",
             [this, owner] {
                 // A warning with the program's caption and Yes and No buttons; own() keeps what
                 // build returns.
                 return own(ui::MessageBoxes::build(
                     owner,
                     ui::ShownMessage{ui::MessageBoxes::caption(),
                                      QStringLiteral("The site list could not be saved. "
                                                     "The disk is full."),
                                      QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No}));
             }},
        };
    }

private:
    // Eight rows named Site number 0 to 7, each with a long loopback address. lastFetched differs
    // by one second per row, while lastChanged is the same for all. The Snapshot's second member
    // is left empty.
    static windows::SiteStatusWindow::Snapshot statusRows() {
        std::vector<history::SiteStatusRow> rows(8);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].name = "Site number " + std::to_string(i);
            rows[i].address =
                "http://127.0.0.1/a/rather/long/path/to/page" + std::to_string(i) + ".html";
            rows[i].lastFetched = history::Clock::time_point(std::chrono::seconds(1800000000 + i));
            rows[i].lastChanged = history::Clock::time_point(std::chrono::seconds(1790000000));
            rows[i].outcome = "fetched";
        }
        return {rows, {}};
    }

    static QWidget* changes(QWidget* owner) {
        // Sixty equal lines with only index 30 changed give lineDiff one changed line inside a
        // long text.
        std::vector<std::string> before(60, "line");
        std::vector<std::string> after = before;
        after[30] = "changed";
        return windows::ChangesWindow::showChanges(
            QStringLiteral("http://127.0.0.1/a"),
            [before, after] {
                windows::ChangesWindow::Content content;
                content.address = QStringLiteral("http://127.0.0.1/a");
                content.change.state = history::LatestChange::State::TextChanged;
                content.change.hunks = diff::lineDiff(before, after);
                return content;
            },
            owner);
    }

    // Keeps the window alive in m_owned and returns a plain pointer to it, valid until the
    // EveryWindow is destroyed.
    template <typename Window> QWidget* own(std::unique_ptr<Window> window) {
        QWidget* shown = window.get();
        m_owned.push_back(std::move(window));
        return shown;
    }

    TempFolder m_folder;
    std::unique_ptr<app::MainWindow> m_main;
    std::vector<std::unique_ptr<QWidget>> m_owned;
};

} // namespace korvane::test
