#pragma once

#include <QSize>

class QWidget;

namespace korvane::ui {

// A window laid out by hand, control by control, as its design places them.
//
// The controls sit on a block of the designed size inside a scroll area that fills the window:
// the window opens at the block's size, and where the screen is smaller the placement
// (window_placement.h) makes the window smaller and the block scrolls, so that every control,
// Save and Cancel too, stays in reach. The window never grows past the block.
//
// Returns the block, the parent for the designed controls.
QWidget* designedBlock(QWidget* window, QSize designed);

// The same for a window laid out by a layout: the layout goes on the returned widget, which fills
// the window at its layout's preferred size and scrolls where the window is smaller than the
// layout's minimum.
QWidget* scrolledContent(QWidget* window);

// How much larger a control must be for its text to fit whole (descenders included) at its font:
// zero where it fits. Labels, buttons, check boxes, group box titles, line edits and combo boxes
// are measured; other widgets need nothing.
QSize textShortfall(const QWidget* control);

// Makes every designed place and size on the block larger by one factor across and one down,
// the least that lets every control's text fit (textShortfall), and the block and its window
// with them: at the designed font nothing moves, at a larger desktop font the layout keeps its
// proportions and nothing is cut. A block may also be a window of its own; a fixed size stays
// fixed, at the grown size.
void growToText(QWidget* block);

} // namespace korvane::ui
