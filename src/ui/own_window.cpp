#include "ui/own_window.h"

#include <QWidget>

namespace korvane::ui {

void makeOwnWindow(QWidget* window, QWidget* owner) {
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (owner != nullptr) {
        // Not a child of the owner (that would make it transient for it), yet gone with it.
        QObject::connect(owner, &QObject::destroyed, window, [window] { delete window; });
    }
}

void bringToFront(QWidget* window) {
    if (window->isMinimized()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace korvane::ui
