#pragma once

#include <QString>

#include <string_view>

class QLabel;
class QPushButton;
class QWidget;

namespace korvane::ui {

// UTF-8 text of the program's own layers as Qt text.
inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Sets the object name the window's design gives the widget, so tests and accessibility tools find
// it by that name.
template <typename Widget> Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// What Enter does to a button of ours.
enum class EnterKey {
    // Nothing: the button is never a default that a stray Enter elsewhere would press, and Enter
    // on it does not press it either. For buttons that destroy something.
    Ignored,
    // Enter on the focused button presses it, as Space does; still never a default. For buttons
    // that destroy nothing.
    PressesFocused,
    // A dialog's ordinary rule: Enter presses the focused button, or else the dialog's default.
    DialogDefault,
};

// A push button of a designed window: its caption, its design name, its Enter behaviour.
QPushButton* button(QWidget* parent, const char* name, const QString& caption, EnterKey enter);

// Enter or Return on the focused button presses it, as Space does, while the window keeps no
// default button that a stray Enter elsewhere would press. Only for buttons that destroy nothing.
void pressWithEnter(QPushButton* button);

// A label whose text is shown as it stands, never as markup: much of what labels show comes from
// outside (addresses, server replies).
QLabel* plainLabel(QWidget* parent, const char* name, const QString& text);

// Makes window modal to the program: its owner and every other window of the program (all of
// which descend from the main window) wait for it, but the tray icon, which has no owner, still
// takes its double-click and brings back a minimised program with this window. Without an owner
// it is modal to the whole application. Call it before the window is shown.
void makeModalToProgram(QWidget* window);

} // namespace korvane::ui
