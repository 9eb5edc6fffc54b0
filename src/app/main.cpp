/*
 * Starts the program. It reads the options and answers help, version and option errors at once. It
 * then settles the data folder, removes temporaries that a killed rewrite left there, and hands
 * over either to a mode without a window or to the window. For the window, it checks for a display
 * first and holds Qt's startup messages, so that a display nobody answers on ends the program with
 * one line and exit status 1. Exit status 2 marks an option or folder problem.
 */
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/program_folder.h"
#include "app/splash_window.h"
#include "cli/filter_command.h"
#include "cli/headless_diff.h"
#include "cli/headless_scan.h"
#include "cli/status_command.h"
#include "filter/filter_file.h"
#include "korvane_version.h"
#include "store/leftover_files.h"
#include "store/settings_file.h"
#include "store/site_list_file.h"

#include <QApplication>
#include <QStandardPaths>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Only the environment is looked at here; whether the display answers is learned later, when
// QApplication is built.
bool displayAvailable() {
    // Qt needs a display for windows unless a platform was chosen explicitly.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void reportNoDisplay(const std::string& why) {
    std::cerr << "korvane: no display found (" << why
              << "); start it on a desktop, or use --scan to check the sites without a window (see "
                 "korvane --help)\n";
}

// While the window system is being reached, Qt's own messages are held back: a display that
// nobody answers on (a stale DISPLAY in cron or over ssh) ends the program with the same one line
// as no display at all, not with Qt's plug-in advice and an abort.
struct HeldMessage {
    QtMsgType type;
    QString category;
    QString text;
};
// Filled only between installing holdStartupMessage and the return of the QApplication
// constructor.
std::vector<HeldMessage> g_heldMessages;

void holdStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // std::_Exit ends the process at once, without destructors or exit handlers, so Qt gets no
    // chance to print its own fatal advice or to abort.
    if (type == QtFatalMsg) {
        const QByteArray display = qgetenv("DISPLAY");
        reportNoDisplay(display.isEmpty() ? std::string("the window system did not answer")
                                          : "nobody answers on DISPLAY=" + display.toStdString());
        std::_Exit(1);
    }
    g_heldMessages.push_back({type, QString::fromLatin1(context.category), text});
}

// The display answered: what Qt had to say meanwhile goes out as usual.
void releaseStartupMessages(QtMessageHandler previous) {
    // The previous handler goes back first, so anything logged during the replay takes the usual
    // path.
    qInstallMessageHandler(previous);
    for (const HeldMessage& held : std::exchange(g_heldMessages, {})) {
        const QByteArray category = held.category.toLatin1();
        // File, line and function were not kept; only the category is rebuilt, from a QByteArray
        // that lives through the call.
        const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        if (previous != nullptr) {
            previous(held.type, context, held.text);
        } else {
            // With no earlier handler installed, the message is formatted by Qt's own pattern and
            // written to standard error.
            std::cerr << qPrintable(qFormatLogMessage(held.type, context, held.text)) << "\n";
        }
    }
}

// Reading only, for what only reads: the latest change, the status, a filter shown.
korvane::app::FolderUse folderUse(const korvane::app::CommandLine& line) {
    using Mode = korvane::app::CommandLine::Mode;
    // A --filter with none of the change options listed here only prints the filter.
    const bool showsFilter = line.mode == Mode::Filter && !line.filterSelect &&
                             line.filterIgnore.empty() && line.filterStrip.empty() &&
                             !line.filterAnyOrder && line.filterRemove.empty() && !line.filterClear;
    // Diff, Status and a printed filter may use a folder that cannot be written; every other mode
    // that gets here asks for a writable one.
    return line.mode == Mode::Diff || line.mode == Mode::Status || showsFilter
               ? korvane::app::FolderUse::ReadOnly
               : korvane::app::FolderUse::ReadWrite;
}

// The modes without a window: their exit status; nothing for the window.
std::optional<int> runWithoutWindow(const korvane::app::CommandLine& line,
                                    const std::filesystem::path& folder) {
    using Mode = korvane::app::CommandLine::Mode;
    switch (line.mode) {
    case Mode::Scan:
        // Weekday and month names in the change log follow the user's language.
        std::setlocale(LC_ALL, "");
        return korvane::cli::runCommandLineScan(folder, line.printDiffs);
    case Mode::Diff:
        return korvane::cli::printLatestChange(folder, line.diffAddress, std::cout, std::cerr);
    case Mode::Filter: {
        korvane::cli::FilterRequest request;
        request.address = line.filterAddress;
        request.select = line.filterSelect;
        request.ignore = line.filterIgnore;
        request.clear = line.filterClear;
        request.strip = line.filterStrip;
        request.anyOrder = line.filterAnyOrder;
        request.render = line.filterRender;
        request.remove = line.filterRemove;
        return korvane::cli::runFilterCommand(folder, request, std::cout, std::cerr);
    }
    case Mode::Status:
        // The user's locale, as for Scan, is set before the status is printed.
        std::setlocale(LC_ALL, "");
        return korvane::cli::printSiteStatus(folder, std::cout, std::cerr);
    // Window mode comes here; Help, Version and Error never reach this function, because main
    // returns first for them.
    default:
        return std::nullopt;
    }
}

int runWindow(int argc, char** argv, const korvane::app::CommandLine& line,
              const std::filesystem::path& folder) {
    if (!displayAvailable()) {
        reportNoDisplay("DISPLAY is not set");
        return 1;
    }

    // Installed before QApplication, whose constructor is where the window system is reached, and
    // released right after it returns.
    const QtMessageHandler previous = qInstallMessageHandler(holdStartupMessage);
    QApplication app(argc, argv);
    releaseStartupMessages(previous);
    // Closing the last window does not quit, so the program can keep counting down from the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    QGuiApplication::setDesktopFileName(QStringLiteral("com.miravell.korvane"));

    korvane::app::MainWindow window(folder, {QStringLiteral(KORVANE_UPDATE_BASE_URL),
                                             QStringLiteral(KORVANE_MAKER_PAGE_URL),
                                             {},
                                             line.folder ? std::optional(folder) : std::nullopt,
                                             {},
                                             QStringLiteral(KORVANE_DOWNLOAD_URL)});
    // --minimized loads the form straight away; otherwise the splash calls Form_Load through its
    // callback.
    if (line.minimized) {
        window.Form_Load(true);
    } else {
        // The callback captures window by reference; window lives until app.exec below returns.
        auto* splash = new korvane::app::SplashWindow([&window] { window.Form_Load(); });
        splash->show();
    }
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    using korvane::app::CommandLine;
    const CommandLine line =
        korvane::app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // Help, Version and Error are answered before any folder is chosen, so they work even where no
    // folder can be used.
    switch (line.mode) {
    case CommandLine::Mode::Help:
        std::cout << korvane::app::usageText();
        return 0;
    case CommandLine::Mode::Version:
        std::cout << "Korvane " << korvane::kVersion << "\n";
        return 0;
    case CommandLine::Mode::Error:
        std::cerr << "korvane: " << line.error << " (see korvane --help)\n";
        return 2;
    case CommandLine::Mode::Window:
    case CommandLine::Mode::Scan:
    case CommandLine::Mode::Diff:
    case CommandLine::Mode::Status:
    case CommandLine::Mode::Filter:
        break;
    }

    // Set before asking for AppDataLocation, whose path Qt builds from the application name.
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    const auto choice = korvane::app::resolveProgramFolder(
        line.folder, korvane::app::executableFolder(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString(),
        folderUse(line));
    // An empty folder means none could be used; choice.error says why.
    if (choice.folder.empty()) {
        std::cerr << "korvane: " << choice.error << "\n";
        return 2;
    }
    // What a run killed in the middle of rewriting a file left beside it.
    korvane::store::removeLeftoverTemporaries(choice.folder,
                                              {korvane::store::SiteListFile::kFileName,
                                               korvane::store::SettingsFile::kFileName,
                                               korvane::filter::FilterFile::kFileName});
    // runWithoutWindow returns nothing only for Window mode, which goes on to runWindow.
    if (const std::optional<int> status = runWithoutWindow(line, choice.folder)) {
        return *status;
    }
    return runWindow(argc, argv, line, choice.folder);
}
