#pragma once

#include "tray/tray_icon_backend.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <vector>

namespace korvane::test {

// Stands in for the notification area: keeps one icon like the real one does (an image replaced
// while no icon is present changes nothing) and records every call in order.
class RecordingBackend : public tray::TrayIconBackend {
public:
    enum class Kind { Add, SetIcon, Remove };
    struct Call {
        Kind kind;
        qint64 iconKey; // QIcon::cacheKey() of the image handed over; 0 for Remove
        QString tip;
        bool iconWasPresent;
    };

    explicit RecordingBackend(bool available = true) : m_available(available) {}

    bool isAvailable() const override { return m_available; }
    // A notification area appears (a panel started after the program) or goes.
    void setAvailable(bool available) { m_available = available; }
    void add(const QIcon& icon, const QString& tip) override {
        record({Kind::Add, icon.cacheKey(), tip, m_present});
        m_present = true;
        m_shownKey = icon.cacheKey();
    }
    void setIcon(const QIcon& icon) override {
        record({Kind::SetIcon, icon.cacheKey(), {}, m_present});
        if (m_present) {
            m_shownKey = icon.cacheKey();
        }
    }
    void remove() override {
        record({Kind::Remove, 0, {}, m_present});
        m_present = false;
    }

    // Messages show only on an icon that is present, as on the real notification area.
    bool showMessage(const QString& title, const QString& body) override {
        m_messages.push_back({title, body});
        return m_present;
    }
    struct Message {
        QString title;
        QString body;
    };
    const std::vector<Message>& messages() const { return m_messages; }
    void clickMessage() {
        if (onMessageClicked) {
            onMessageClicked();
        }
    }

    // Lets the user's double-click arrive as the desktop would deliver it.
    void doubleClick() {
        if (onDoubleClick) {
            onDoubleClick();
        }
    }

    bool iconPresent() const { return m_present; }
    qint64 shownIconKey() const { return m_shownKey; }
    const std::vector<Call>& calls() const { return m_calls; }
    std::vector<Call> callsOf(Kind kind) const {
        std::vector<Call> out;
        for (const Call& call : m_calls) {
            if (call.kind == kind) {
                out.push_back(call);
            }
        }
        return out;
    }
    void clear() { m_calls.clear(); }

    // Runs at the moment of each call, before it takes effect, to look at the rest of the state.
    std::function<void(const Call&)> onCall;

private:
    void record(const Call& call) {
        if (onCall) {
            onCall(call);
        }
        m_calls.push_back(call);
    }

    bool m_available;
    bool m_present = false;
    qint64 m_shownKey = 0;
    std::vector<Call> m_calls;
    std::vector<Message> m_messages;
};

} // namespace korvane::test
