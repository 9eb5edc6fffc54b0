/*
 * An application-wide event filter turns Shift+F10 into the same keyboard context menu request the
 * Menu key makes. enableShiftF10Menus installs one filter, owned by the application and found
 * again by its object name, so later calls leave that first one in place. The filter looks at
 * every key press in the program, swallows Shift+F10, and sends a keyboard QContextMenuEvent to
 * the window's platform handle, or to the focused widget when the window has none.
 */
#include "ui/context_menu_key.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace korvane::ui {

namespace {

class ShiftF10Filter : public QObject {
public:
    explicit ShiftF10Filter(QObject* parent) : QObject(parent) {
        // enableShiftF10Menus looks the filter up by this name; if the two differ, each call
        // installs another filter and one press opens several menus.
        setObjectName(QStringLiteral("korvaneShiftF10Menus"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out; F10 alone or with Ctrl as well as Shift passes through
        // untouched.
        if (key->key() != Qt::Key_F10 ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier) {
            return false;
        }
        // Objects that are not widgets, such as a QWindow, are let through unchanged.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr) {
            return false;
        }
        // The window's own handling of a keyboard menu request chooses the control (the focused
        // one, or an open popup) and where the menu goes, exactly as for the Menu key.
        QWidget* top = widget->window();
        if (QWindow* handle = top->windowHandle()) {
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos(),
                                      key->modifiers());
            QCoreApplication::sendEvent(handle, &request);
        } else {
            // With no focused widget, the menu goes to the widget that received the key, at its
            // top-left corner.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : widget;
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(),
                                      target->mapToGlobal(QPoint()), key->modifiers());
            QCoreApplication::sendEvent(target, &request);
        }
        // The press is consumed, so it never reaches the widget as ordinary key input.
        return true;
    }
};

} // namespace

void enableShiftF10Menus() {
    QCoreApplication* app = QCoreApplication::instance();
    // Only direct children count: a filter of that name further down the object tree does not stop
    // installation.
    if (app == nullptr || app->findChild<QObject*>(QStringLiteral("korvaneShiftF10Menus"),
                                                   Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    app->installEventFilter(new ShiftF10Filter(app));
}

} // namespace korvane::ui
