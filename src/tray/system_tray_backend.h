#pragma once

#include "tray/tray_icon_backend.h"

#include <QDBusConnection>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

namespace korvane::tray {

// The two kinds of notification area QSystemTrayIcon can put the icon into: a window docked in an
// XEmbed tray, or a StatusNotifierItem on the session bus, shown by a StatusNotifier host (the
// panels of Plasma, of GNOME's AppIndicator extension, of most Wayland desktops).
enum class TrayKind { XEmbed, StatusNotifier };

// The kind Qt chooses for an icon made now: a StatusNotifierItem off X11 (there is nothing else)
// and on X11 when the session bus has a StatusNotifierWatcher with a host registered; an XEmbed
// tray otherwise. The same test Qt makes, through the watcher's introspection data as Qt reads it,
// so that a watcher Qt would not use counts as none here as well.
TrayKind trayKindFor(const QString& platformName, const QDBusConnection& bus);

// Whether an activation of the icon brings the window back. On an XEmbed tray only the left-button
// double-click does; single clicks, the middle and right buttons and the context-menu request do
// nothing. A StatusNotifier host has no double-click: a click in its panel arrives as the item's
// activation (Trigger), which restores as the double-click does elsewhere.
bool restoresWindow(QSystemTrayIcon::ActivationReason reason, TrayKind kind);

class SystemTrayBackend : public TrayIconBackend {
public:
    // Finds the kind of tray the icon goes into when it is made, as Qt does.
    explicit SystemTrayBackend(QObject* parent);
    SystemTrayBackend(QObject* parent, TrayKind kind);
    ~SystemTrayBackend() override;
    SystemTrayBackend(const SystemTrayBackend&) = delete;
    SystemTrayBackend& operator=(const SystemTrayBackend&) = delete;

    TrayKind kind() const { return m_kind; }

    bool isAvailable() const override;
    void add(const QIcon& icon, const QString& tip) override;
    void setIcon(const QIcon& icon) override;
    void remove() override;
    bool showMessage(const QString& title, const QString& body) override;

private:
    // A child of the parent given at construction (so it can be found in the object tree), deleted
    // with this object; guarded because the parent may delete it first.
    QPointer<QSystemTrayIcon> m_icon;
    TrayKind m_kind;
};

} // namespace korvane::tray
