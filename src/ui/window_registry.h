#pragma once

#include <QList>
#include <QPointer>
#include <QString>

namespace korvane::ui {

// The windows of one kind open for an address (or a file) each, so that asking again for the
// same one brings its window back rather than opening a second. A window counts while it is
// shown (minimised too): one closed is not brought back, even before it is deleted.
template <typename Window> class WindowRegistry {
public:
    explicit WindowRegistry(Qt::CaseSensitivity sensitivity = Qt::CaseSensitive)
        : m_sensitivity(sensitivity) {}

    void add(Window* window, const QString& key) {
        entries();
        m_entries.append({window, key});
    }

    // The newest window shown for key, if any.
    Window* find(const QString& key) {
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
            if (shown(*it) && it->key.compare(key, m_sensitivity) == 0) {
                return it->window;
            }
        }
        return nullptr;
    }

    // The window shown last opened, if any.
    Window* newest() {
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
            if (shown(*it)) {
                return it->window;
            }
        }
        return nullptr;
    }

    // Every window still there, shown or not, oldest first.
    QList<Window*> windows() {
        QList<Window*> all;
        for (const Entry& entry : entries()) {
            all.append(entry.window);
        }
        return all;
    }

private:
    struct Entry {
        QPointer<Window> window;
        QString key;
    };

    static bool shown(const Entry& entry) {
        return !entry.window.isNull() && entry.window->isVisible();
    }

    // The entries of windows not yet deleted.
    const QList<Entry>& entries() {
        m_entries.removeIf([](const Entry& entry) { return entry.window.isNull(); });
        return m_entries;
    }

    Qt::CaseSensitivity m_sensitivity;
    QList<Entry> m_entries;
};

} // namespace korvane::ui
