#pragma once

#include "ui/message_box.h"

#include <QList>

namespace korvane::test {

// Catches every message box while it lives: records what would have been shown and answers with
// the preset answer (OK unless told otherwise). No test ever blocks on a real modal box.
class MessageCatcher {
public:
    MessageCatcher();
    ~MessageCatcher();
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    const QList<ui::ShownMessage>& messages() const { return m_messages; }
    QStringList texts() const;
    void clear() { m_messages.clear(); }

private:
    QList<ui::ShownMessage> m_messages;
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;
};

} // namespace korvane::test
