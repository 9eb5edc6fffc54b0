#pragma once

class QWidget;

namespace korvane::ui {

// Centres a top-level window by its outer (framed) size: on its screen, or over another window.
// Before a window manager has put its frame around the window the outer size is not known yet;
// the window is then centred again, once, as soon as the frame is there.
void centreOnScreen(QWidget* window);
void centreOver(QWidget* window, const QWidget* owner);

} // namespace korvane::ui
