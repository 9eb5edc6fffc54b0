#include "message_box.h"

#include "ui/widgets.h"

#include <utility>

namespace korvane::ui {

namespace {
MessageBoxes::Interceptor& interceptor() {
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
    QMessageBox box(message.icon, message.caption, message.text, message.buttons, parent);
    box.setTextFormat(Qt::PlainText);
    makeModalToProgram(&box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBoxes::setInterceptor(Interceptor next) {
    interceptor() = std::move(next);
}

} // namespace korvane::ui
