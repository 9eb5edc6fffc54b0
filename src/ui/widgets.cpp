/*
 * Helpers that build named push buttons and plain-text labels and set window modality. A button's
 * EnterKey choice decides whether it may act as the dialog's default. PressesFocused also attaches
 * an EnterPresses filter, owned by the button, which clicks the button on Return or Enter while
 * the button receives the key.
 */
#include "ui/widgets.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace korvane::ui {

namespace {

class EnterPresses : public QObject {
public:
    // As a child of the button, the filter is deleted with it, and it watches that one button
    // only.
    explicit EnterPresses(QPushButton* button) : QObject(button), m_button(button) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_button && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Keypad Enter carries the keypad flag; masking it lets both Enter keys count, but no
            // other modifier.
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                mods == Qt::NoModifier && m_button->isEnabled()) {
                m_button->click();
                // Consumed, so the dialog does not also act on the same key.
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
    new EnterPresses(button);
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, EnterKey enter) {
    auto* result = named(new QPushButton(caption, parent), name);
    if (enter != EnterKey::DialogDefault) {
        // With neither set, Enter pressed elsewhere in the dialog never clicks this button.
        result->setAutoDefault(false);
        result->setDefault(false);
    }
    if (enter == EnterKey::PressesFocused) {
        pressWithEnter(result);
    }
    return result;
}

QLabel* plainLabel(QWidget* parent, const char* name, const QString& text) {
    auto* result = named(new QLabel(text, parent), name);
    result->setTextFormat(Qt::PlainText);
    return result;
}

void makeModalToProgram(QWidget* window) {
    // With a parent, only that window is blocked; without one, every window of the program is.
    window->setWindowModality(window->parentWidget() != nullptr ? Qt::WindowModal
                                                                : Qt::ApplicationModal);
}

} // namespace korvane::ui
