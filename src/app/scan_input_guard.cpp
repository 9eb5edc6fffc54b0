#include "app/scan_input_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace korvane::app {

namespace {

// Events that would act: presses, keys, wheel turns, shortcuts and menus. Releases pass, so that a
// press let through at a yield is not left hanging; a release alone clicks nothing.
bool actsAsInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

} // namespace

ScanInputGuard::ScanInputGuard(QWidget* window) : m_window(window) {}

ScanInputGuard::~ScanInputGuard() {
    release();
}

void ScanInputGuard::engage() {
    if (!m_engaged) {
        m_engaged = true;
        QCoreApplication::instance()->installEventFilter(this);
    }
}

void ScanInputGuard::release() {
    if (m_engaged) {
        m_engaged = false;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->removeEventFilter(this);
        }
    }
}

ScanInputGuard::Pause::Pause(ScanInputGuard& guard) : m_guard(guard), m_wasPaused(guard.m_paused) {
    m_guard.m_paused = true;
}

ScanInputGuard::Pause::~Pause() {
    m_guard.m_paused = m_wasPaused;
}

bool ScanInputGuard::aimedAtWindow(QObject* watched) const {
    if (m_window.isNull() || watched == nullptr) {
        return false;
    }
    if (watched->isWidgetType()) {
        return static_cast<QWidget*>(watched)->window() == m_window;
    }
    if (watched->isWindowType()) {
        return watched == m_window->windowHandle();
    }
    // Shortcuts and menu actions of the window are owned by it or by its children.
    for (QObject* owner = watched->parent(); owner != nullptr; owner = owner->parent()) {
        if (owner->isWidgetType()) {
            return static_cast<QWidget*>(owner)->window() == m_window;
        }
    }
    return false;
}

bool ScanInputGuard::eventFilter(QObject* watched, QEvent* event) {
    if (m_engaged && !m_paused && actsAsInput(event->type()) && aimedAtWindow(watched)) {
        // An accepted override keeps the key from being tried as a shortcut at all.
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace korvane::app
