// The options panel's "Ignore parts that change on every visit" check box.
#include "setup_fixture.h"

#include <QGroupBox>

namespace korvane::test {
namespace {

using VolatileOption = SetupFixture;

TEST_F(VolatileOption, SitsBelowTheMarkupCheckBoxInsideTheOptionsFrame) {
    open();
    auto* box = find<QCheckBox>("checkVolatile");
    auto* markup = find<QCheckBox>("checkTextOnly");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(markup, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Ignore parts that change on every visit"));
    EXPECT_FALSE(box->isChecked());
    auto* frame2 = find<QGroupBox>("Frame2");
    auto* frame5 = find<QGroupBox>("Frame5");
    EXPECT_EQ(box->parentWidget(), frame2);
    EXPECT_TRUE(frame2->rect().contains(box->geometry())) << "inside the Options frame";
    EXPECT_GE(box->y(), markup->geometry().bottom());
    EXPECT_EQ(box->x(), markup->x());
    // The same 4-pixel margin above the Options frame's lower edge that the markup box keeps.
    EXPECT_GE(frame2->height() - box->geometry().bottom(), 4);
    EXPECT_GT(frame5->y(), frame2->geometry().bottom()) << "the button frame is not covered";
    // The taller Options frame must also leave the whole button frame within the dialog.
    EXPECT_TRUE(dialog->rect().contains(frame5->geometry()));

    markup->setFocus();
    QTest::keyClick(markup, Qt::Key_Tab);
    EXPECT_EQ(dialog->focusWidget(), box);
    QTest::keyClick(box, Qt::Key_Tab);
    // The new box is the last option in the Tab chain, and Tab leaves it for SaveEmail.
    EXPECT_EQ(dialog->focusWidget(), SaveEmail);
}

// What Save leaves in kv.ini, for each file it starts from and each state of the box.
TEST_F(VolatileOption, SaveWritesTheKeyOnlyWhenOnOrAlreadyThere) {
    // Starting file for the cases; each expected result is built from it.
    const std::string designed = "[LOG]\r\nLOG=1\r\n[UPDATEFREQ]\r\nTIME=4 Hours\r\n";
    struct Case {
        const char* what;
        std::string before;
        bool shownChecked; // as the dialog opens
        bool click;        // the user toggles the box before saving
        std::string after;
    };
    // In these rows, with the box off and no key, nothing is written; once the key exists it is
    // rewritten from the box. So VOLATILE= 1 reads as on and is saved as VOLATILE=1 without a
    // click, and VOLATILE=0 stays rather than being removed. A new key joins an existing [COMPARE]
    // section after TEXTONLY.
    const Case cases[] = {
        {"never turned on, left off", designed, false, false, designed},
        {"turned on", designed, false, true, designed + "[COMPARE]\r\nVOLATILE=1\r\n"},
        {"on, turned off", designed + "[COMPARE]\r\nVOLATILE=1\r\n", true, true,
         designed + "[COMPARE]\r\nVOLATILE=0\r\n"},
        {"off but present, left off", designed + "[COMPARE]\r\nVOLATILE=0\r\n", false, false,
         designed + "[COMPARE]\r\nVOLATILE=0\r\n"},
        {"written by hand with blanks", designed + "[COMPARE]\r\nVOLATILE= 1 \r\n", true, false,
         designed + "[COMPARE]\r\nVOLATILE=1\r\n"},
        {"beside the markup option", designed + "[COMPARE]\r\nTEXTONLY=1\r\n", false, true,
         designed + "[COMPARE]\r\nTEXTONLY=1\r\nVOLATILE=1\r\n"},
    };
    for (const Case& c : cases) {
        // Tags any failure below with the case's name.
        SCOPED_TRACE(c.what);
        folder.write("kv.ini", c.before);
        open();
        auto* box = find<QCheckBox>("checkVolatile");
        // A failed ASSERT returns from the whole test, so the remaining cases do not run.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), c.shownChecked);
        if (c.click) {
            QTest::mouseClick(box, Qt::LeftButton);
        }
        QTest::mouseClick(SaveEmail, Qt::LeftButton);
        EXPECT_EQ(folder.read("kv.ini"), c.after);
        // Each case opens a fresh dialog on its own file.
        dialog.reset();
    }
}

TEST_F(VolatileOption, CancelWritesNothing) {
    const std::string before = "[LOG]\r\nLOG=0\r\n[UPDATEFREQ]\r\nTIME=10 Mins\r\n";
    folder.write("kv.ini", before);
    open();
    QTest::mouseClick(find<QCheckBox>("checkVolatile"), Qt::LeftButton);
    QTest::mouseClick(cmdClose, Qt::LeftButton);
    // Cancel after a toggle leaves the file exactly as written.
    EXPECT_EQ(folder.read("kv.ini"), before);
    dialog.reset();
    open();
    // A reopened dialog shows the box off, so the cancelled click was neither saved nor kept.
    EXPECT_FALSE(find<QCheckBox>("checkVolatile")->isChecked());
}

} // namespace
} // namespace korvane::test
