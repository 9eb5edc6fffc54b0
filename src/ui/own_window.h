#pragma once

class QWidget;

namespace korvane::ui {

// Makes window a window of its own in the task bar rather than a dialog over its owner: the window
// manager minimises a transient window together with the window it belongs to, and the main
// window would then go into the tray with it. It is deleted when closed and, with an owner, when
// the owner goes (it is then to be made with new). Call it before the window is shown.
void makeOwnWindow(QWidget* window, QWidget* owner);

// Shows the window in front of the others, restored if it was minimised, with the keyboard.
void bringToFront(QWidget* window);

} // namespace korvane::ui
