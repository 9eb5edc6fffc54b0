// The real notification-area backend over QSystemTrayIcon: which pointer actions count, on each
// kind of notification area.
#include "tray/system_tray_backend.h"

#include "tray_test_window.h"

#include "tray/tray_controller.h"

#include <QDBusConnection>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace korvane::test {
namespace {

using tray::TrayKind;

struct ReasonCase {
    QSystemTrayIcon::ActivationReason reason;
    TrayKind kind;
    bool restores;
};

// On an XEmbed tray only the double-click brings the window back. A StatusNotifier host reports a
// click in its panel as the item's activation (Trigger), its only way to ask for the window.
const ReasonCase kReasons[] = {
    {QSystemTrayIcon::DoubleClick, TrayKind::XEmbed, true},
    {QSystemTrayIcon::Trigger, TrayKind::XEmbed, false},
    {QSystemTrayIcon::Context, TrayKind::XEmbed, false},
    {QSystemTrayIcon::MiddleClick, TrayKind::XEmbed, false},
    {QSystemTrayIcon::Unknown, TrayKind::XEmbed, false},
    {QSystemTrayIcon::DoubleClick, TrayKind::StatusNotifier, true},
    {QSystemTrayIcon::Trigger, TrayKind::StatusNotifier, true},
    {QSystemTrayIcon::Context, TrayKind::StatusNotifier, false},
    {QSystemTrayIcon::MiddleClick, TrayKind::StatusNotifier, false},
    {QSystemTrayIcon::Unknown, TrayKind::StatusNotifier, false},
};

const char* kindName(TrayKind kind) {
    return kind == TrayKind::XEmbed ? "XEmbed" : "StatusNotifier";
}

TEST(SystemTrayBackend, WhichActivationsRestoreDependsOnTheKindOfTray) {
    for (const ReasonCase& c : kReasons) {
        EXPECT_EQ(tray::restoresWindow(c.reason, c.kind), c.restores)
            << c.reason << " on " << kindName(c.kind);
    }
}

TEST(SystemTrayBackend, ActivationsReachTheHandlerOnlyWhenTheyRestore) {
    for (const TrayKind kind : {TrayKind::XEmbed, TrayKind::StatusNotifier}) {
        QObject owner;
        tray::SystemTrayBackend backend(&owner, kind);
        int calls = 0;
        backend.onDoubleClick = [&calls] {
            ++calls;
        };
        auto* icon = owner.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon"));
        ASSERT_NE(icon, nullptr);

        for (const ReasonCase& c : kReasons) {
            if (c.kind != kind) {
                continue;
            }
            const int before = calls;
            Q_EMIT icon->activated(c.reason);
            EXPECT_EQ(calls - before, c.restores ? 1 : 0) << c.reason << " on " << kindName(kind);
        }
    }
}

// The window sits in the tray (hidden) when the user clicks the item once: a StatusNotifier host
// brings it back, an XEmbed tray leaves it where it is.
TEST(SystemTrayBackend, ASingleClickBringsTheWindowBackOnlyFromAStatusNotifierHost) {
    for (const TrayKind kind : {TrayKind::XEmbed, TrayKind::StatusNotifier}) {
        TrayTestWindow window;
        auto owned = std::make_unique<tray::SystemTrayBackend>(&window, kind);
        tray::TrayController controller(&window, QSize(590, 276), std::move(owned));
        controller.setFadeStepPause(std::chrono::milliseconds(0));
        window.controller = &controller;
        auto* icon = window.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon"));
        ASSERT_NE(icon, nullptr);
        ASSERT_FALSE(window.isVisible());

        Q_EMIT icon->activated(QSystemTrayIcon::Context);
        Q_EMIT icon->activated(QSystemTrayIcon::MiddleClick);
        EXPECT_FALSE(window.isVisible()) << kindName(kind);

        Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
        EXPECT_EQ(window.isVisible(), kind == TrayKind::StatusNotifier) << kindName(kind);

        Q_EMIT icon->activated(QSystemTrayIcon::DoubleClick);
        EXPECT_TRUE(window.isVisible()) << kindName(kind);
        EXPECT_FALSE(controller.inTray());
        window.controller = nullptr;
    }
}

TEST(SystemTrayBackend, OffX11TheIconIsAStatusNotifierItemWhateverTheBus) {
    // Qt has no other tray there; on X11 without a session bus there is no watcher to ask.
    const QDBusConnection none = QDBusConnection::sessionBus();
    ASSERT_FALSE(none.isConnected()) << "this test runs without a session bus";
    EXPECT_EQ(tray::trayKindFor(QStringLiteral("wayland"), none), TrayKind::StatusNotifier);
    EXPECT_EQ(tray::trayKindFor(QStringLiteral("offscreen"), none), TrayKind::StatusNotifier);
    EXPECT_EQ(tray::trayKindFor(QStringLiteral("xcb"), none), TrayKind::XEmbed);

    // The program's own backend asks the platform it runs on: offscreen here.
    QObject owner;
    tray::SystemTrayBackend backend(&owner);
    EXPECT_EQ(backend.kind(), TrayKind::StatusNotifier);
}

TEST(SystemTrayBackend, NoIconNoImageChange) {
    QObject owner;
    auto backend = tray::makeSystemTrayBackend(&owner);
    auto* icon = owner.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon"));
    ASSERT_NE(icon, nullptr);
    QPixmap picture(16, 16);
    picture.fill(Qt::red);

    backend->setIcon(QIcon(picture));
    backend->remove();

    EXPECT_TRUE(icon->icon().isNull());
    EXPECT_FALSE(icon->isVisible());
}

TEST(SystemTrayBackend, TheIconGoesWithTheBackendWhicheverGoesFirst) {
    QObject owner;
    QPointer<QSystemTrayIcon> icon;
    {
        auto backend = tray::makeSystemTrayBackend(&owner);
        icon = owner.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon"));
        ASSERT_FALSE(icon.isNull());
    }
    EXPECT_TRUE(icon.isNull());

    auto owner2 = std::make_unique<QObject>();
    auto backend = tray::makeSystemTrayBackend(owner2.get());
    owner2.reset();
    backend->remove(); // the icon went with its owner; nothing left to touch
    backend.reset();
}

} // namespace
} // namespace korvane::test
