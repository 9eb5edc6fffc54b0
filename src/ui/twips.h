#pragma once

#include <QRect>

namespace korvane::ui {

// Window layouts are designed in twips, 15 to a pixel at 96 dpi; Qt scales for denser screens.
constexpr int kTwipsPerPixel = 15;

constexpr int px(int twips) {
    return twips / kTwipsPerPixel;
}

constexpr QRect twipsRect(int left, int top, int width, int height) {
    return QRect(px(left), px(top), px(width), px(height));
}

} // namespace korvane::ui
