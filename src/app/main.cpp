#include "app/command_line.h"
#include "app/main_window.h"
#include "app/program_folder.h"
#include "app/splash_window.h"
#include "scan/scan_pass.h"

#include <QApplication>
#include <QStandardPaths>

#include <clocale>
#include <cstdlib>
#include <iostream>

namespace {

bool displayAvailable() {
    // Qt needs a display for windows unless a platform was chosen explicitly.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv) {
    using korvane::app::CommandLine;
    const CommandLine line =
        korvane::app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.mode) {
    case CommandLine::Mode::Help:
        std::cout << korvane::app::usageText();
        return 0;
    case CommandLine::Mode::Version:
        std::cout << "Korvane 3.00\n";
        return 0;
    case CommandLine::Mode::Error:
        std::cerr << "korvane: " << line.error << " (see korvane --help)\n";
        return 2;
    case CommandLine::Mode::Window:
    case CommandLine::Mode::Scan:
        break;
    }

    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    const auto choice = korvane::app::resolveProgramFolder(
        line.folder, korvane::app::executableFolder(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString());
    if (choice.folder.empty()) {
        std::cerr << "korvane: " << choice.error << "\n";
        return 2;
    }

    if (line.mode == CommandLine::Mode::Scan) {
        // Weekday and month names in the change log follow the user's language.
        std::setlocale(LC_ALL, "");
        return korvane::scan::runHeadlessScan(choice.folder, std::cout, std::cerr);
    }

    if (!displayAvailable()) {
        std::cerr << "korvane: no display found (DISPLAY is not set); start it on a desktop, or "
                     "use --scan to check the sites without a window (see korvane --help)\n";
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    korvane::app::MainWindow window(
        choice.folder,
        {QStringLiteral(KORVANE_UPDATE_BASE_URL), QStringLiteral(KORVANE_MAKER_PAGE_URL), {}});
    auto* splash = new korvane::app::SplashWindow([&window] { window.Form_Load(); });
    splash->show();
    return app.exec();
}
