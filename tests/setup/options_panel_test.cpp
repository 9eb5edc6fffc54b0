/*
 * Tests of the Options frame: the log check box and the update-frequency combo box. They cover how
 * both load from kv.ini, how a pick reaches the host at once, and how Save and Cancel treat the
 * file and the host. RecordingHost logs each call the dialog makes as a string. So a test clears
 * host.calls at some point and then compares the exact sequence that followed.
 */
#include "setup_fixture.h"

#include <algorithm>

namespace korvane::test {
namespace {

using Options = SetupFixture;

// Collects the entries in order so the whole list, including the double blank in "1  Hour", is
// compared at once.
QStringList entries(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) {
        texts << box->itemText(i);
    }
    return texts;
}

TEST_F(Options, WithoutSettingsFileLoggingIsOnAndEightHoursIsSelected) {
    open();
    EXPECT_EQ(entries(updatetimes),
              (QStringList{"10 Mins", "30 Mins", "1  Hour", "4 Hours", "8 Hours"}));
    EXPECT_FALSE(updatetimes->isEditable());
    EXPECT_TRUE(checklog->isChecked());
    EXPECT_EQ(updatetimes->currentText(), "8 Hours");
    // With no file, the host is set from the defaults: logging on, and 8 hours as 28800 seconds.
    // The status is cleared and kv.ini is not written.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"setLogEnabled 1", "setInterval 28800", "clearStatus"}));
    EXPECT_FALSE(folder.exists("kv.ini"));
    EXPECT_EQ(dialog->checklog(), checklog);
    EXPECT_EQ(dialog->updatetimes(), updatetimes);
}

TEST_F(Options, LoadShowsTheStoredOptions) {
    struct Case {
        std::string file;
        bool log;
        QString entry;
        int seconds;
    };
    // The last two cases show how values are read. "off" leaves logging on while "00" turns it
    // off. "10 Minsxyz" still selects "10 Mins". "1 Hour" with one blank matches no entry, so the
    // 8-hour default stays.
    const Case cases[] = {
        {"[LOG]\r\nLOG=0\r\n[UPDATEFREQ]\r\nTIME=30 Mins\r\n", false, "30 Mins", 1800},
        {"[LOG]\r\nLOG=1\r\n[UPDATEFREQ]\r\nTIME=1  Hour\r\n", true, "1  Hour", 3600},
        {"[LOG]\r\nLOG=off\r\n[UPDATEFREQ]\r\nTIME=10 Minsxyz\r\n", true, "10 Mins", 600},
        {"[LOG]\r\nLOG=00\r\n[UPDATEFREQ]\r\nTIME=1 Hour\r\n", false, "8 Hours", 28800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        folder.write("kv.ini", c.file);
        host.calls.clear();
        open();
        EXPECT_EQ(checklog->isChecked(), c.log);
        EXPECT_EQ(updatetimes->currentText(), c.entry);
        EXPECT_EQ(host.logEnabled, c.log);
        EXPECT_EQ(host.interval().totalSeconds(), c.seconds);
        EXPECT_EQ(host.calls.back(), "clearStatus");
        EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "restartCountdown"), 0);
        // Loading leaves the file byte for byte as it was, carriage returns included.
        EXPECT_EQ(folder.read("kv.ini"), c.file);
    }
}

TEST_F(Options, PickSetsTheIntervalAtOnceAndLeavesTheCountdownAlone) {
    open();
    host.calls.clear();
    updatetimes->setFocus();
    QTest::keyClick(updatetimes, Qt::Key_Home); // "10 Mins", a pick by keyboard
    EXPECT_EQ(updatetimes->currentText(), "10 Mins");
    // A keyboard pick sends the new interval of 600 seconds and clears the status at once, with no
    // countdown restart and no write.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"setInterval 600", "clearStatus"}));
    QTest::keyClick(updatetimes, Qt::Key_Down);
    QTest::keyClick(updatetimes, Qt::Key_Down);
    EXPECT_EQ(updatetimes->currentText(), "1  Hour");
    EXPECT_EQ(host.interval().totalSeconds(), 3600);

    // Selecting from code, as the main window does, is no pick.
    host.calls.clear();
    // selectFrequency changes only the shown entry: no host call and no file.
    dialog->selectFrequency("4 Hours");
    EXPECT_EQ(updatetimes->currentText(), "4 Hours");
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(folder.exists("kv.ini"));
}

TEST_F(Options, SaveRestartsTheCountdownFirstThenWritesBothOptions) {
    open();
    bool fileExistedAtRestart = true;
    // Records whether kv.ini existed when the countdown restarted, which proves the restart comes
    // before the write.
    host.onRestart = [&] {
        fileExistedAtRestart = folder.exists("kv.ini");
    };
    QTest::mouseClick(checklog, Qt::LeftButton);
    EXPECT_FALSE(checklog->isChecked());
    updatetimes->setFocus();
    QTest::keyClick(updatetimes, Qt::Key_Home);
    QTest::keyClick(updatetimes, Qt::Key_Down);
    QTest::keyClick(updatetimes, Qt::Key_Down);
    ASSERT_EQ(updatetimes->currentText(), "1  Hour");
    host.calls.clear();

    QTest::mouseClick(SaveEmail, Qt::LeftButton);
    EXPECT_EQ(folder.read("kv.ini"), "[LOG]\r\nLOG=0\r\n[UPDATEFREQ]\r\nTIME=1  Hour\r\n");
    EXPECT_FALSE(fileExistedAtRestart);
    // Only the restart and the log setting reach the host on Save; the interval was already sent
    // by the pick.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"restartCountdown", "setLogEnabled 0"}));
    EXPECT_EQ(host.interval().totalSeconds(), 3600);
    EXPECT_FALSE(host.logEnabled);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(Options, SaveWithoutChangesWritesTheDefaults) {
    open();
    QTest::mouseClick(SaveEmail, Qt::LeftButton);
    EXPECT_EQ(folder.read("kv.ini"), "[LOG]\r\nLOG=1\r\n[UPDATEFREQ]\r\nTIME=8 Hours\r\n");
}

TEST_F(Options, CancelWritesNothingAndKeepsLogging) {
    const std::string stored = "[LOG]\r\nLOG=1\r\n[UPDATEFREQ]\r\nTIME=4 Hours\r\n";
    folder.write("kv.ini", stored);
    open();
    QTest::mouseClick(checklog, Qt::LeftButton);
    updatetimes->setFocus();
    QTest::keyClick(updatetimes, Qt::Key_Up); // "1  Hour": in force until the next load
    host.calls.clear();

    QTest::mouseClick(cmdClose, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(folder.read("kv.ini"), stored);
    EXPECT_TRUE(host.logEnabled);
    EXPECT_TRUE(host.calls.empty());
    // The picked 3600-second interval stays in force in the host, while the file keeps "4 Hours".
    EXPECT_EQ(host.interval().totalSeconds(), 3600);

    // Opening anew sets the stored interval again.
    dialog.reset();
    open();
    // 14400 seconds is the stored "4 Hours", 4 × 3600.
    EXPECT_EQ(host.interval().totalSeconds(), 14400);
    EXPECT_EQ(updatetimes->currentText(), "4 Hours");
}

} // namespace
} // namespace korvane::test
