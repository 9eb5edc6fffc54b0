#pragma once

namespace korvane::ui {

// Makes Shift+F10 open the context menu of the focused control wherever the Menu key does, in
// every window of the program. The desktop turns only the Menu key into a menu request; Shift+F10
// is the same request on keyboards without that key, and the help page promises it. Installing it
// again does nothing; it needs a QApplication.
void enableShiftF10Menus();

} // namespace korvane::ui
