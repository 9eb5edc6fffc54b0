#include "ui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace korvane::ui {

namespace {

enum class Anchor { Screen, Owner, Cascade, Keep };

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

const QScreen* screenFor(const QWidget* window, const QWidget* other) {
    const QScreen* screen = other != nullptr ? other->screen() : window->screen();
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

QMargins frameMargins(const QWidget* window) {
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

bool fixedSize(const QWidget* window) {
    return window->minimumSize() == window->maximumSize();
}

// Makes the window no larger than the area (by its outer size) unless its size is fixed, then
// moves its top-left so that the outer rectangle lies in the area, the top-left corner winning
// where it cannot.
void fitInto(QWidget* window, const QRect& area) {
    const QMargins frame = frameMargins(window);
    if (!fixedSize(window)) {
        const QSize room = area.size().shrunkBy(frame);
        const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
        if (size != window->size()) {
            window->resize(size);
        }
    }
    const QSize outer = window->size().grownBy(frame);
    const QPoint at = window->pos(); // the outer top-left, for a window
    const int x = std::max(area.left(), std::min(at.x(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(at.y(), area.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != at) {
        window->move(x, y);
    }
}

void place(QWidget* window, Anchor anchor, const QWidget* other) {
    const bool otherShown = other != nullptr && other->isVisible();
    const QScreen* screen = screenFor(window, otherShown ? other : nullptr);
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // Limited first, so that the window is centred by the size it will have.
    fitInto(window, area);
    const QSize outer = window->frameGeometry().size();
    switch (otherShown || anchor == Anchor::Screen || anchor == Anchor::Keep ? anchor
                                                                             : Anchor::Screen) {
    case Anchor::Screen:
        // Centred on the whole screen as designed; the fit below only moves a window that would
        // reach under a panel.
        window->move(centredIn(screen->geometry(), outer));
        break;
    case Anchor::Owner:
        window->move(centredIn(other->frameGeometry(), outer));
        break;
    case Anchor::Cascade: {
        const int step = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight), 16) +
                         frameMargins(window).left();
        QPoint at = other->pos() + QPoint(step, step);
        if (at.x() + outer.width() > area.right() + 1 ||
            at.y() + outer.height() > area.bottom() + 1) {
            at = area.topLeft();
        }
        window->move(at);
        break;
    }
    case Anchor::Keep:
        break;
    }
    fitInto(window, area);
}

// Waits for the window manager's frame, places the window once more, then goes. The frame is
// announced by a window property that brings no event of its own, so the window is looked at on
// its own events and, for a short while after it is shown, on a quick timer.
class PlaceWhenFramed : public QObject {
public:
    static constexpr const char* kName = "placeWhenFramed";
    static constexpr int kLooks = 100;
    static constexpr std::chrono::milliseconds kLookInterval{20};

    PlaceWhenFramed(QWidget* window, Anchor anchor, QPointer<const QWidget> other)
        : QObject(window), m_window(window), m_anchor(anchor), m_other(std::move(other)) {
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
        // The window the placement was relative to may be gone by now: the screen is used then.
        place(m_window, m_other.isNull() && m_anchor != Anchor::Keep ? Anchor::Screen : m_anchor,
              m_other);
        deleteLater();
    }

    QWidget* m_window;
    Anchor m_anchor;
    QPointer<const QWidget> m_other;
    QTimer m_timer;
    int m_looks = 0;
    bool m_done = false;
};

void placeAndWatch(QWidget* window, Anchor anchor, const QWidget* other) {
    place(window, anchor, other);
    if (frameKnown(window)) {
        return;
    }
    // A newer placement replaces one still waiting for the frame.
    delete window->findChild<QObject*>(QLatin1String(PlaceWhenFramed::kName),
                                       Qt::FindDirectChildrenOnly);
    new PlaceWhenFramed(window, anchor, other);
}

} // namespace

void centreOnScreen(QWidget* window) {
    placeAndWatch(window, Anchor::Screen, nullptr);
}

void centreOver(QWidget* window, const QWidget* owner) {
    placeAndWatch(window, owner != nullptr ? Anchor::Owner : Anchor::Screen, owner);
}

void cascadeFrom(QWidget* window, const QWidget* previous) {
    placeAndWatch(window, previous != nullptr ? Anchor::Cascade : Anchor::Screen, previous);
}

void fitOnScreen(QWidget* window) {
    placeAndWatch(window, Anchor::Keep, nullptr);
}

} // namespace korvane::ui
