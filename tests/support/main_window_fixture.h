#pragma once

// The main window as the tests of the app start it: update checks and the maker's page pointed at
// a port where nothing answers, a tray that records what it is asked to show, the start-up work
// done. Header-only, as only the app's tests (which link the window) use it.

#include "app/main_window.h"
#include "recording_tray.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace korvane::test {

inline app::MainWindow::Options windowOptions(
    std::unique_ptr<tray::TrayIconBackend> trayBackend = std::make_unique<RecordingBackend>()) {
    return app::MainWindow::Options{QStringLiteral("http://127.0.0.1:1"),
                                    QStringLiteral("http://127.0.0.1:1/maker"),
                                    std::move(trayBackend)};
}

inline std::unique_ptr<app::MainWindow> loadedWindow(
    const std::filesystem::path& folder,
    std::unique_ptr<tray::TrayIconBackend> trayBackend = std::make_unique<RecordingBackend>()) {
    auto window = std::make_unique<app::MainWindow>(folder, windowOptions(std::move(trayBackend)));
    window->Form_Load();
    return window;
}

} // namespace korvane::test
