/*
 * Loads the splash picture and builds the application icon from resource images, with one file for
 * each drawn size, each registered at its own square size.
 */
#include "artwork.h"

#include <QString>

#include <array>

namespace korvane::ui {

QPixmap splashPicture() {
    return QPixmap(QStringLiteral(":/artwork/splash.png"));
}

QIcon applicationIcon() {
    static constexpr std::array kSizes{16, 24, 32, 48, 64, 128, 256};
    QIcon icon;
    for (const int size : kSizes) {
        icon.addFile(QStringLiteral(":/artwork/korvane-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace korvane::ui
