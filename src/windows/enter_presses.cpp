/*
 * Makes plain Return or Enter click a button through an event filter. The filter object is a child
 * of the button, so it lives exactly as long as the button does.
 */
#include "enter_presses.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace korvane::windows {

namespace {

class EnterPresses : public QObject {
public:
    explicit EnterPresses(QPushButton* button) : QObject(button), m_button(button) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_button && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The keypad modifier is masked off so the keypad's Enter counts. With Shift, Ctrl or
            // any other modifier held, the key passes on untouched.
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                mods == Qt::NoModifier && m_button->isEnabled()) {
                m_button->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPushButton* m_button;
};

} // namespace

void pressWithEnter(QPushButton* button) {
    // No pointer is kept: the button, as parent, deletes the filter.
    new EnterPresses(button);
}

} // namespace korvane::windows
