/*
 * Sets or clears the stays-on-top hint on a widget's native window, creating that window first if
 * it does not exist yet. The hint is changed only when it differs from the wanted state.
 * forceForegroundWindow raises the window and requests activation.
 */
#include "window_order.h"

#include <QWidget>
#include <QWindow>

namespace korvane::tray {

namespace {

void setStaysOnTop(QWidget* window, bool on) {
    QWindow* handle = window->windowHandle();
    if (handle == nullptr) {
        window->winId(); // creates the native window
        handle = window->windowHandle();
    }
    if (handle != nullptr && handle->flags().testFlag(Qt::WindowStaysOnTopHint) != on) {
        handle->setFlag(Qt::WindowStaysOnTopHint, on);
    }
}

} // namespace

void makeTopMost(QWidget* window) {
    setStaysOnTop(window, true);
}

void makeNotTopMost(QWidget* window) {
    setStaysOnTop(window, false);
}

bool isTopMost(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return handle != nullptr && handle->flags().testFlag(Qt::WindowStaysOnTopHint);
}

bool forceForegroundWindow(QWidget* window) {
    window->raise();
    window->activateWindow();
    return window->isActiveWindow();
}

} // namespace korvane::tray
