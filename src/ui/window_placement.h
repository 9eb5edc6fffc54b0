#pragma once

class QWidget;

namespace korvane::ui {

// Every top-level window is placed through these, so that it opens wholly inside the available
// area of its screen (the screen less panels and docks): a window larger than that area is made
// smaller, or, when its size is fixed, shows at least its top-left corner with the title bar.
//
// Before a window manager has put its frame around the window the outer size is not known yet;
// the window is then placed again, once, as soon as the frame is there.

// Centres the window by its outer (framed) size on its screen.
void centreOnScreen(QWidget* window);
// Centres the window over another window, or on the screen when that one is out of sight.
void centreOver(QWidget* window, const QWidget* owner);
// Puts the window a title bar's height lower and to the right of another one of its kind, so
// that both title bars stay in sight; back at the top-left of the area when it would leave it.
void cascadeFrom(QWidget* window, const QWidget* previous);
// Keeps the window where it is, only limited to the area and moved wholly into it.
void fitOnScreen(QWidget* window);

} // namespace korvane::ui
