/*
 * Installs a message-box interceptor for the object's lifetime that appends each message and
 * returns the current answer. The destructor removes it with an empty function.
 */
#include "message_catcher.h"

namespace korvane::test {

MessageCatcher::MessageCatcher() {
    ui::MessageBoxes::setInterceptor([this](const ui::ShownMessage& message) {
        m_messages.append(message);
        return m_answer;
    });
}

MessageCatcher::~MessageCatcher() {
    ui::MessageBoxes::setInterceptor({});
}

QStringList MessageCatcher::texts() const {
    QStringList out;
    for (const auto& message : m_messages) {
        out.append(message.text);
    }
    return out;
}

} // namespace korvane::test
