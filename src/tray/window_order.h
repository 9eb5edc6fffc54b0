#pragma once

class QWidget;

namespace korvane::tray {

// Puts the window into the always-on-top band of the window order, or takes it out again. The
// hint goes to the native window directly: changing it through QWidget would recreate the window
// hidden and shown again, which flickers, loses the focus and can end up iconic on X11.
void makeTopMost(QWidget* window);
void makeNotTopMost(QWidget* window);
bool isTopMost(const QWidget* window);

// Lifts the window to the front and asks for the keyboard focus. The window manager may refuse
// the focus; returns whether the window is the active one right after the request.
bool forceForegroundWindow(QWidget* window);

} // namespace korvane::tray
