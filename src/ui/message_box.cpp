/*
 * Routes every message box through one stored function object. When a test has set an interceptor,
 * show hands it the message and returns its answer without building a box. Otherwise build makes a
 * plain-text box that is modal to the parent's window, or to the whole program without a parent,
 * and centres it over parent; show then runs it modally.
 */
#include "message_box.h"

#include "ui/widgets.h"
#include "ui/window_placement.h"

#include <utility>

namespace korvane::ui {

namespace {
MessageBoxes::Interceptor& interceptor() {
    // A function-local static, created on first use and shared by all callers; it is empty until
    // setInterceptor is called.
    static MessageBoxes::Interceptor current;
    return current;
}
} // namespace

QString MessageBoxes::caption() {
    return QStringLiteral("Korvane");
}

void MessageBoxes::inform(QWidget* parent, const QString& text) {
    show(parent, ShownMessage{caption(), text, QMessageBox::NoIcon, QMessageBox::Ok});
}

QMessageBox::StandardButton MessageBoxes::show(QWidget* parent, const ShownMessage& message) {
    if (interceptor()) {
        return interceptor()(message);
    }
    const std::unique_ptr<QMessageBox> box = build(parent, message);
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

std::unique_ptr<QMessageBox> MessageBoxes::build(QWidget* parent, const ShownMessage& message) {
    auto box = std::make_unique<QMessageBox>(message.icon, message.caption, message.text,
                                             message.buttons, parent);
    box->setTextFormat(Qt::PlainText);
    makeModalToProgram(box.get());
    // Placed again once shown, when the box has taken the size its text needs.
    centreOver(box.get(), parent);
    return box;
}

// Passing an empty function switches interception off, so boxes are shown again.
void MessageBoxes::setInterceptor(Interceptor next) {
    interceptor() = std::move(next);
}

} // namespace korvane::ui
