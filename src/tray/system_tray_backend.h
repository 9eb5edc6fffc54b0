#pragma once

#include "tray/tray_icon_backend.h"

#include <QPointer>
#include <QSystemTrayIcon>

namespace korvane::tray {

// Only a left-button double-click on the icon brings the window back; single clicks, the middle
// and right buttons and the context-menu request do nothing.
bool restoresWindow(QSystemTrayIcon::ActivationReason reason);

class SystemTrayBackend : public TrayIconBackend {
public:
    explicit SystemTrayBackend(QObject* parent);
    ~SystemTrayBackend() override;
    SystemTrayBackend(const SystemTrayBackend&) = delete;
    SystemTrayBackend& operator=(const SystemTrayBackend&) = delete;

    bool isAvailable() const override;
    void add(const QIcon& icon, const QString& tip) override;
    void setIcon(const QIcon& icon) override;
    void remove() override;
    bool showMessage(const QString& title, const QString& body) override;

private:
    // A child of the parent given at construction (so it can be found in the object tree), deleted
    // with this object; guarded because the parent may delete it first.
    QPointer<QSystemTrayIcon> m_icon;
};

} // namespace korvane::tray
