/*
 * Checks the built-in artwork: the splash pixmap has the 445 by 320 size the About window uses.
 * The application icon must offer each listed square size, with see-through corners and an opaque
 * centre at every size.
 */
#include "ui/artwork.h"

#include <QImage>

#include <gtest/gtest.h>

namespace korvane::ui {
namespace {

TEST(Artwork, SplashPictureIsTheDesignedSize) {
    const QPixmap picture = splashPicture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(445, 320));
}

TEST(Artwork, IconHasEveryDrawnSize) {
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        // QIcon::pixmap may return a smaller image than asked for, so the rendered size is checked
        // as well as the listed one.
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        // The corners are cut round; the middle of the page is opaque.
        EXPECT_LT(qAlpha(image.pixel(0, 0)), 64);
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }
}

} // namespace
} // namespace korvane::ui
