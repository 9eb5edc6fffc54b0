#pragma once

#include "recording_tray.h"
#include "tray_test_window.h"

#include "tray/tray_controller.h"

#include <QSize>
#include <QTest>

#include <memory>

namespace korvane::test {

// The main window's outer size of 8850 by 4140 twips.
inline const QSize kFixedSize(590, 276);

// A main window, its controller and a recording notification area, wired as the program does.
struct TrayRig {
    explicit TrayRig(bool trayAvailable = true) {
        auto owned = std::make_unique<RecordingBackend>(trayAvailable);
        backend = owned.get();
        controller = std::make_unique<tray::TrayController>(&window, kFixedSize, std::move(owned));
        controller->setFadeStepPause(std::chrono::milliseconds(0));
        window.controller = controller.get();
    }
    ~TrayRig() { window.controller = nullptr; }
    TrayRig(const TrayRig&) = delete;
    TrayRig& operator=(const TrayRig&) = delete;

    // What the main window's load does for this module.
    void startUp() {
        controller->resetForStartup();
        controller->noSysIcon();
        backend->clear();
    }

    void minimise() { window.setWindowState(window.windowState() | Qt::WindowMinimized); }

    bool waitUntilActive() {
        return QTest::qWaitFor([this] { return window.isActiveWindow(); }, 5000);
    }

    TrayTestWindow window;
    RecordingBackend* backend;
    std::unique_ptr<tray::TrayController> controller;
};

} // namespace korvane::test
