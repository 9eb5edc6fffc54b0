// The options panel's "Ignore changes in markup only" check box.
#include "setup_fixture.h"

#include "desktop_font.h"

#include <QGroupBox>

namespace korvane::test {
namespace {

using TextOnlyOption = SetupFixture;

TEST_F(TextOnlyOption, SitsBelowTheLoggingCheckBoxWithoutMovingTheDesignedControls) {
    // Built before open() and kept to the end of the test, so the dialog is laid out while
    // kDesignedPoints is in effect; the exact rectangles checked below assume it.
    const DesktopFont designedFont(kDesignedPoints);
    open();
    auto* box = find<QCheckBox>("checkTextOnly");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Ignore changes in markup only"));
    EXPECT_FALSE(box->isChecked());
    auto* frame2 = find<QGroupBox>("Frame2");
    auto* frame3 = find<QGroupBox>("Frame3");
    auto* u = find<QGroupBox>("U");
    EXPECT_EQ(box->parentWidget(), frame2);
    // QWidget::rect() is in the frame's own coordinates and geometry() is in the box's parent's,
    // so this containment check holds only because the line above pins the parent to frame2.
    EXPECT_TRUE(frame2->rect().contains(box->geometry())) << "inside the Options frame";
    EXPECT_GE(box->y(), frame3->geometry().bottom());
    EXPECT_FALSE(box->geometry().intersects(u->geometry()));
    // The designed places, in pixels at 15 twips each.
    EXPECT_EQ(frame3->geometry(), QRect(8, 16, 129, 49));
    EXPECT_EQ(checklog->geometry(), QRect(16, 16, 97, 25));
    EXPECT_EQ(u->geometry(), QRect(160, 16, 209, 49));
    // Lined up with "Log Changes", clear of the Options frame's lower edge.
    EXPECT_EQ(box->mapTo(frame2, QPoint()).x(), checklog->mapTo(frame2, QPoint()).x());
    // QRect::bottom() is top plus height minus one, so in a frame 100 pixels high the box's last
    // row may be at most 96.
    EXPECT_GE(frame2->height() - box->geometry().bottom(), 4);

    // Tab reaches it after the frequency list, and leaves it for the check box below it.
    updatetimes->setFocus();
    QTest::keyClick(updatetimes, Qt::Key_Tab);
    EXPECT_EQ(dialog->focusWidget(), box);
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_EQ(dialog->focusWidget(), dialog->findChild<QWidget*>(QStringLiteral("checkVolatile")));
}

TEST_F(TextOnlyOption, SaveWritesItWithTheOtherOptionsAndCancelWritesNothing) {
    folder.write("kv.ini", "[LOG]\r\nLOG=1\r\n[UPDATEFREQ]\r\nTIME=4 Hours\r\n");
    open();
    QTest::mouseClick(find<QCheckBox>("checkTextOnly"), Qt::LeftButton);
    // Closing after a toggle must leave the file byte for byte as written.
    QTest::mouseClick(cmdClose, Qt::LeftButton);
    EXPECT_EQ(folder.read("kv.ini"), "[LOG]\r\nLOG=1\r\n[UPDATEFREQ]\r\nTIME=4 Hours\r\n");

    // Dropping the dialog lets open() build a new one that reads kv.ini again.
    dialog.reset();
    open();
    EXPECT_FALSE(find<QCheckBox>("checkTextOnly")->isChecked());
    QTest::mouseClick(find<QCheckBox>("checkTextOnly"), Qt::LeftButton);
    QTest::mouseClick(SaveEmail, Qt::LeftButton);
    // Save adds a new [COMPARE] section after the existing ones and keeps their text and CRLF line
    // ends unchanged.
    EXPECT_EQ(folder.read("kv.ini"), "[LOG]\r\nLOG=1\r\n[UPDATEFREQ]\r\nTIME=4 Hours\r\n"
                                     "[COMPARE]\r\nTEXTONLY=1\r\n");

    dialog.reset();
    open();
    // Asserted, since the click below turns the box off only if it opened on.
    ASSERT_TRUE(find<QCheckBox>("checkTextOnly")->isChecked());
    QTest::mouseClick(find<QCheckBox>("checkTextOnly"), Qt::LeftButton);
    QTest::mouseClick(SaveEmail, Qt::LeftButton);
    // Turning the option off writes TEXTONLY=0 rather than removing the key.
    EXPECT_EQ(folder.read("kv.ini"), "[LOG]\r\nLOG=1\r\n[UPDATEFREQ]\r\nTIME=4 Hours\r\n"
                                     "[COMPARE]\r\nTEXTONLY=0\r\n");
}

} // namespace
} // namespace korvane::test
