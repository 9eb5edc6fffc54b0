#pragma once

#include "tray/tray_controller.h"

#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QResizeEvent>

namespace korvane::test {

// A main window that hands its resizes and state changes to the controller, as the program's
// main window does; like it, it has a menu bar and a fixed-size client area, whose layout would
// hold the window at its size if the controller did not lift that.
class TrayTestWindow : public QMainWindow {
public:
    TrayTestWindow() {
        auto* client = new QWidget(this);
        client->setFixedSize(560, 200);
        setCentralWidget(client);
        menuBar()->addMenu(QStringLiteral("&File"));
        QPixmap picture(32, 32);
        picture.fill(Qt::darkGreen);
        setWindowIcon(QIcon(picture));
        setWindowTitle(QStringLiteral("Korvane"));
    }

    tray::TrayController* controller = nullptr;

protected:
    void changeEvent(QEvent* event) override {
        QMainWindow::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && controller != nullptr) {
            controller->formResize();
        }
    }
    void resizeEvent(QResizeEvent* event) override {
        QMainWindow::resizeEvent(event);
        if (controller != nullptr) {
            controller->formResize();
        }
    }
};

} // namespace korvane::test
