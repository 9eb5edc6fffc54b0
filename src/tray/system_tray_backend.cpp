#include "system_tray_backend.h"

#include <QDBusInterface>
#include <QGuiApplication>
#include <QVariant>

namespace korvane::tray {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

void connectIcon(QSystemTrayIcon* icon, SystemTrayBackend* backend) {
    icon->setObjectName(QStringLiteral("TrayIcon"));
    QObject::connect(icon, &QSystemTrayIcon::activated, icon,
                     [backend](QSystemTrayIcon::ActivationReason reason) {
                         if (restoresWindow(reason, backend->kind()) && backend->onDoubleClick) {
                             backend->onDoubleClick();
                         }
                     });
    QObject::connect(icon, &QSystemTrayIcon::messageClicked, icon, [backend] {
        if (backend->onMessageClicked) {
            backend->onMessageClicked();
        }
    });
}

} // namespace

TrayKind trayKindFor(const QString& platformName, const QDBusConnection& bus) {
    if (platformName != QLatin1String("xcb")) {
        return TrayKind::StatusNotifier;
    }
    if (!bus.isConnected()) {
        return TrayKind::XEmbed;
    }
    QDBusInterface watcher(kWatcherService, kWatcherPath, kWatcherService, bus);
    const bool hostRegistered =
        watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
    return hostRegistered ? TrayKind::StatusNotifier : TrayKind::XEmbed;
}

bool restoresWindow(QSystemTrayIcon::ActivationReason reason, TrayKind kind) {
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        return true;
    case QSystemTrayIcon::Trigger:
        return kind == TrayKind::StatusNotifier;
    default:
        return false;
    }
}

SystemTrayBackend::SystemTrayBackend(QObject* parent)
    : m_icon(new QSystemTrayIcon(parent)),
      // Qt chose the icon's kind of tray while making it, just now; the answer is asked again at
      // the same moment, from the same watcher.
      m_kind(trayKindFor(QGuiApplication::platformName(), QDBusConnection::sessionBus())) {
    connectIcon(m_icon.data(), this);
}

SystemTrayBackend::SystemTrayBackend(QObject* parent, TrayKind kind)
    : m_icon(new QSystemTrayIcon(parent)), m_kind(kind) {
    connectIcon(m_icon.data(), this);
}

SystemTrayBackend::~SystemTrayBackend() {
    // The icon must neither stay on the desktop nor call back into a backend that is gone.
    delete m_icon.data();
}

bool SystemTrayBackend::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayBackend::add(const QIcon& icon, const QString& tip) {
    if (m_icon.isNull()) {
        return;
    }
    m_icon->setIcon(icon);
    m_icon->setToolTip(tip);
    m_icon->show();
}

void SystemTrayBackend::setIcon(const QIcon& icon) {
    // The image is kept for nobody when the icon is not in the tray: the next add brings its own.
    // Each call is one image change, so one animation frame is one update of the item on the bus.
    if (!m_icon.isNull() && m_icon->isVisible()) {
        m_icon->setIcon(icon);
    }
}

void SystemTrayBackend::remove() {
    if (!m_icon.isNull()) {
        m_icon->hide();
    }
}

bool SystemTrayBackend::showMessage(const QString& title, const QString& body) {
    if (m_icon.isNull() || !m_icon->isVisible() || !QSystemTrayIcon::supportsMessages()) {
        return false;
    }
    m_icon->showMessage(title, body, m_icon->icon());
    return true;
}

std::unique_ptr<TrayIconBackend> makeSystemTrayBackend(QObject* parent) {
    return std::make_unique<SystemTrayBackend>(parent);
}

} // namespace korvane::tray
