#pragma once

class QPushButton;

namespace korvane::windows {

// Enter or Return on the focused button presses it, as Space does, while the window keeps no
// default button that a stray Enter elsewhere would press. Only for buttons that destroy nothing.
void pressWithEnter(QPushButton* button);

} // namespace korvane::windows
