#include "system_tray_backend.h"

namespace korvane::tray {

bool restoresWindow(QSystemTrayIcon::ActivationReason reason) {
    return reason == QSystemTrayIcon::DoubleClick;
}

SystemTrayBackend::SystemTrayBackend(QObject* parent) : m_icon(new QSystemTrayIcon(parent)) {
    m_icon->setObjectName(QStringLiteral("TrayIcon"));
    QObject::connect(m_icon.data(), &QSystemTrayIcon::activated, m_icon.data(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (restoresWindow(reason) && onDoubleClick) {
                             onDoubleClick();
                         }
                     });
    QObject::connect(m_icon.data(), &QSystemTrayIcon::messageClicked, m_icon.data(), [this] {
        if (onMessageClicked) {
            onMessageClicked();
        }
    });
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
