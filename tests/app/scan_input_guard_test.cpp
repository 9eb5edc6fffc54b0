/*
 * Checks ScanInputGuard against a live window. While the guard is engaged, mouse clicks, typing
 * and the Return shortcut aimed at the guarded window are dropped. A Pause object held in a scope
 * lets that input through again, and release() ends the guard. The fixture counts button clicks
 * and shortcut activations, and a separate line edit shows that input to another window still
 * arrives. A second test checks that a close request reaches the window's closeEvent even while
 * the guard is engaged.
 */
#include "app/scan_input_guard.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using korvane::app::ScanInputGuard;

// Counts close events and ignores each one, so window.close() leaves the window open and the count
// shows whether the event got through.
class ClosingWidget : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        event->ignore();
    }
};

// A window with a button, a box and an Enter shortcut, and a second window beside it.
class Guard : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("Update"), &window);
        box = new QLineEdit(&window);
        layout->addWidget(button);
        layout->addWidget(box);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), &window);
        QObject::connect(enter, &QShortcut::activated, [this] { ++enters; });
        window.show();
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The Return shortcut has the default window context and fires only in the active window,
        // so the guarded window is made active and the box focused before any test acts.
        QApplication::setActiveWindow(&window);
        box->setFocus();
    }

    // Clicks, types and presses Enter in the window, and types in the other one.
    void act() {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClicks(box, QStringLiteral("ab"));
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(&otherBox, QStringLiteral("xy"));
    }

    ClosingWidget window;
    QLineEdit otherBox;
    // otherBox has no parent, so it is a top-level window of its own, shown beside the guarded
    // one.
    QWidget& other = otherBox;
    QPushButton* button = nullptr;
    QLineEdit* box = nullptr;
    int clicks = 0;
    int enters = 0;
};

TEST_F(Guard, DropsInputAimedAtTheWindowOnlyWhileEngagedAndNotPaused) {
    ScanInputGuard guard(&window);
    guard.engage();
    act();
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(enters, 0);
    EXPECT_EQ(box->text(), QString());
    EXPECT_EQ(otherBox.text(), QStringLiteral("xy")) << "other windows keep their input";

    {
        const ScanInputGuard::Pause yield(guard);
        act();
    }
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(box->text(), QStringLiteral("ab"));

    // Once the Pause has gone out of scope the guard is engaged again, so clicks stay at 1 and the
    // text stays "ab".
    act(); // paused no more
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(box->text(), QStringLiteral("ab"));

    guard.release();
    act();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(enters, 2);
    EXPECT_EQ(box->text(), QStringLiteral("abab"));
}

TEST_F(Guard, AlwaysLetsACloseThrough) {
    ScanInputGuard guard(&window);
    guard.engage();
    window.close();
    EXPECT_EQ(window.closes, 1);
}

} // namespace
