#include "ui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace korvane::ui {

namespace {

// Top-left of a window of this outer size centred on the area, halves computed in single
// precision as the designed windows do.
QPoint centredIn(const QRect& area, const QSize& outer) {
    const int top = static_cast<int>(area.height() / 2.0F - outer.height() / 2.0F);
    const int left = static_cast<int>(area.width() / 2.0F - outer.width() / 2.0F);
    return {area.left() + left, area.top() + top};
}

bool frameKnown(const QWidget* window) {
    return window->frameGeometry() != window->geometry();
}

// Waits for the window manager's frame, places the window once more, then goes. The frame is
// announced by a window property that brings no event of its own, so the window is looked at on
// its own events and, for a short while after it is shown, on a quick timer.
class PlaceWhenFramed : public QObject {
public:
    static constexpr const char* kName = "placeWhenFramed";
    static constexpr int kLooks = 100;
    static constexpr std::chrono::milliseconds kLookInterval{20};

    PlaceWhenFramed(QWidget* window, QPointer<const QWidget> owner)
        : QObject(window), m_window(window), m_owner(std::move(owner)) {
        setObjectName(QLatin1String(kName));
        window->installEventFilter(this);
        m_timer.setInterval(kLookInterval);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (++m_looks >= kLooks) {
                m_timer.stop();
            }
            placeIfFramed();
        });
        if (window->isVisible()) {
            m_timer.start();
        }
    }

    static void place(QWidget* window, const QWidget* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window) {
            if (event->type() == QEvent::Show) {
                m_looks = 0;
                m_timer.start();
            }
            placeIfFramed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void placeIfFramed() {
        // A window moved while minimised is mapped again in its normal state by some window
        // managers: it is placed once the user brings it back.
        if (m_done || !m_window->isVisible() || m_window->isMinimized() || !frameKnown(m_window)) {
            return;
        }
        m_done = true;
        m_timer.stop();
        m_window->removeEventFilter(this);
        place(m_window, m_owner);
        deleteLater();
    }

    QWidget* m_window;
    QPointer<const QWidget> m_owner;
    QTimer m_timer;
    int m_looks = 0;
    bool m_done = false;
};

void PlaceWhenFramed::place(QWidget* window, const QWidget* owner) {
    const QSize outer = window->frameGeometry().size();
    if (owner != nullptr && owner->isVisible()) {
        window->move(centredIn(owner->frameGeometry(), outer));
        return;
    }
    const QScreen* screen = owner != nullptr ? owner->screen() : window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        window->move(centredIn(screen->geometry(), outer));
    }
}

void placeAndWatch(QWidget* window, const QWidget* owner) {
    PlaceWhenFramed::place(window, owner);
    if (!frameKnown(window) && window->findChild<QObject*>(QLatin1String(PlaceWhenFramed::kName),
                                                           Qt::FindDirectChildrenOnly) == nullptr) {
        new PlaceWhenFramed(window, owner);
    }
}

} // namespace

void centreOnScreen(QWidget* window) {
    placeAndWatch(window, nullptr);
}

void centreOver(QWidget* window, const QWidget* owner) {
    placeAndWatch(window, owner);
}

} // namespace korvane::ui
