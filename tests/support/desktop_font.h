#pragma once

#include <QApplication>
#include <QFont>

namespace korvane::test {

// The windows are designed for an 8-point font (8.25-point "MS Sans Serif"); at that size they
// keep their designed places and sizes.
constexpr double kDesignedPoints = 8.0;

// The desktop's font at a given size while it lives, as a user's setting would make it.
class DesktopFont {
public:
    explicit DesktopFont(double points) : m_before(QApplication::font()) {
        QFont font = m_before;
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    ~DesktopFont() { QApplication::setFont(m_before); }
    DesktopFont(const DesktopFont&) = delete;
    DesktopFont& operator=(const DesktopFont&) = delete;

private:
    QFont m_before;
};

} // namespace korvane::test
