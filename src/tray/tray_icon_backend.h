#pragma once

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace korvane::tray {

// The notification-area service as the tray controller needs it: one icon that can be added,
// given a new image and deleted, and that reports the user's request to bring the window back.
// The real one wraps QSystemTrayIcon; tests put a recording stand-in in its place.
class TrayIconBackend {
public:
    virtual ~TrayIconBackend() = default;

    // Whether the desktop has a notification area that can show the icon at all.
    virtual bool isAvailable() const = 0;
    virtual void add(const QIcon& icon, const QString& tip) = 0;
    // No effect when no icon is present.
    virtual void setIcon(const QIcon& icon) = 0;
    // No effect when no icon is present.
    virtual void remove() = 0;

    // A message shown by the icon itself, for desktops without a notification service; false when
    // it cannot be shown (no icon present, or a backend without messages).
    virtual bool showMessage(const QString& title, const QString& body) {
        (void)title;
        (void)body;
        return false;
    }

    // Called when the user asks for the window from the icon, and for nothing else: a left-button
    // double-click on an XEmbed tray, the item's activation (a click in the panel, which has no
    // double-click) on a StatusNotifier host.
    std::function<void()> onDoubleClick;
    // Called when the user clicks the icon's message.
    std::function<void()> onMessageClicked;
};

// The desktop's notification area through QSystemTrayIcon; the icon object is a child of parent.
std::unique_ptr<TrayIconBackend> makeSystemTrayBackend(QObject* parent);

} // namespace korvane::tray
