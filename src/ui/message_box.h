#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace korvane::ui {

// Every message box of the program goes through here, so that a test can read the text that
// would be shown and give the answer instead of a person.
struct ShownMessage {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

class MessageBoxes {
public:
    using Interceptor = std::function<QMessageBox::StandardButton(const ShownMessage&)>;

    // The program's caption for every message box.
    static QString caption();

    // OK only, no icon, caption "Korvane". The text is shown as plain text.
    static void inform(QWidget* parent, const QString& text);

    static QMessageBox::StandardButton show(QWidget* parent, const ShownMessage& message);

    // The box show() runs, made and placed over parent (or the screen) but not yet shown.
    static std::unique_ptr<QMessageBox> build(QWidget* parent, const ShownMessage& message);

    // While set, no box is shown: the interceptor receives the message and returns the answer.
    static void setInterceptor(Interceptor interceptor);
};

} // namespace korvane::ui
