#pragma once

#include <QIcon>
#include <QPixmap>

namespace korvane::ui {

// The product picture behind the splash and About windows, 445x320 pixels. It carries no version
// text: each window lays its own version label over the plain strip along the bottom.
QPixmap splashPicture();

// The program's icon (window frames and the tray), with drawn sizes 16, 24, 32, 48, 64, 128, 256.
QIcon applicationIcon();

} // namespace korvane::ui
