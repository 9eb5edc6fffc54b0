#include "ui/context_menu_key.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A window whose second box counts the keyboard menu requests it is given.
class Counting : public QLineEdit {
public:
    int requests = 0;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (event->reason() == QContextMenuEvent::Keyboard) {
            ++requests;
        }
        event->accept();
    }
};

struct Window {
    Window() {
        auto* layout = new QVBoxLayout(&top);
        layout->addWidget(first);
        layout->addWidget(second);
        top.show();
        QApplication::setActiveWindow(&top);
        second->setFocus();
    }
    QWidget top;
    QLineEdit* first = new QLineEdit(&top);
    Counting* second = new Counting;
};

} // namespace

TEST(ShiftF10, AsksTheFocusedControlForItsMenuAndNoOtherKeyDoes) {
    korvane::ui::enableShiftF10Menus();
    korvane::ui::enableShiftF10Menus(); // a second install adds no second request
    Window window;
    ASSERT_EQ(QApplication::focusWidget(), window.second);

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int requests;
    } cases[] = {{Qt::Key_F10, Qt::ShiftModifier, 1},
                 {Qt::Key_F10, Qt::ShiftModifier | Qt::KeypadModifier, 1},
                 {Qt::Key_F10, Qt::NoModifier, 0},
                 {Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, 0},
                 {Qt::Key_F9, Qt::ShiftModifier, 0}};
    for (const auto& c : cases) {
        window.second->requests = 0;
        // Pressed on the window rather than the box: the request goes where the focus is.
        QTest::keyClick(&window.top, c.key, c.modifiers);
        EXPECT_EQ(window.second->requests, c.requests) << c.key << " " << c.modifiers;
    }
}

TEST(ShiftF10, OpensAStandardControlsOwnMenu) {
    korvane::ui::enableShiftF10Menus();
    Window window;
    window.first->setFocus();
    window.first->setText(QStringLiteral("some text"));
    // A menu that runs its own loop is checked and closed from inside it.
    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            seen = !menu->actions().isEmpty();
            menu->close();
        }
    });
    QTest::keyClick(window.first, Qt::Key_F10, Qt::ShiftModifier);
    // A menu that pops up without a loop of its own is still open here.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        seen = !menu->actions().isEmpty();
        menu->close();
    }
    EXPECT_TRUE(seen);
}
