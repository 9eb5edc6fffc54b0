// The real notification-area backend over QSystemTrayIcon: which pointer actions count.
#include "tray/system_tray_backend.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <memory>

namespace korvane::test {
namespace {

struct ReasonCase {
    QSystemTrayIcon::ActivationReason reason;
    bool restores;
};

const ReasonCase kReasons[] = {
    {QSystemTrayIcon::DoubleClick, true}, {QSystemTrayIcon::Trigger, false},
    {QSystemTrayIcon::Context, false},    {QSystemTrayIcon::MiddleClick, false},
    {QSystemTrayIcon::Unknown, false},
};

TEST(SystemTrayBackend, OnlyTheDoubleClickRestores) {
    for (const ReasonCase& c : kReasons) {
        EXPECT_EQ(tray::restoresWindow(c.reason), c.restores) << c.reason;
    }
}

TEST(SystemTrayBackend, ActivationsReachTheHandlerOnlyForTheDoubleClick) {
    QObject owner;
    auto backend = tray::makeSystemTrayBackend(&owner);
    int calls = 0;
    backend->onDoubleClick = [&calls] {
        ++calls;
    };
    auto* icon = owner.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon"));
    ASSERT_NE(icon, nullptr);

    for (const ReasonCase& c : kReasons) {
        const int before = calls;
        Q_EMIT icon->activated(c.reason);
        EXPECT_EQ(calls - before, c.restores ? 1 : 0) << c.reason;
    }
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
