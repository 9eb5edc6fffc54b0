// Desktop notifications through a stand-in notification service on a private session bus (the
// test runs under dbus-run-session), and the tray message where no service answers.
#include "tray/desktop_notifier.h"

#include "notification_service.h"
#include "tray_rig.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using korvane::test::NotificationService;
using korvane::test::RecordingBackend;
using korvane::tray::DesktopNotifier;

namespace {

bool waitFor(const std::function<bool()>& condition) {
    // Runs the event loop while polling, for up to 10 s; false means the condition never held.
    return QTest::qWaitFor(condition, 10000);
}

class Notifier : public ::testing::Test {
protected:
    // Every test here needs a session bus; without one each fails at this point.
    void SetUp() override { ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()); }

    RecordingBackend m_tray;
    // m_tray is declared before m_notifier, so it exists when the notifier is built.
    DesktopNotifier m_notifier{m_tray, QDBusConnection::sessionBus()};
    // The two spies count each notification by the route that showed it.
    QSignalSpy m_inTray{&m_notifier, &DesktopNotifier::shownByTray};
    QSignalSpy m_byService{&m_notifier, &DesktopNotifier::shownByService};
};

} // namespace

TEST_F(Notifier, SummaryAndBodyReachTheServiceAndANewOneReplacesTheLast) {
    NotificationService service;
    ASSERT_TRUE(service.registerService());

    m_notifier.notify(QStringLiteral("Korvane"), QStringLiteral("2 pages changed\nNews\nWeather"));
    ASSERT_TRUE(waitFor([&] { return m_byService.size() == 1; }));
    ASSERT_EQ(service.shown().size(), 1);
    const NotificationService::Shown first = service.shown().first();
    EXPECT_EQ(first.appName, QStringLiteral("Korvane"));
    EXPECT_EQ(first.summary, QStringLiteral("Korvane"));
    EXPECT_EQ(first.body, QStringLiteral("2 pages changed\nNews\nWeather"));
    // Zero asks for a new notification; the second call below carries the first one's id instead.
    EXPECT_EQ(first.replacesId, 0U);
    EXPECT_TRUE(first.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("com.miravell.korvane"));

    m_notifier.notify(QStringLiteral("Korvane"), QStringLiteral("1 page changed\nNews"));
    ASSERT_TRUE(waitFor([&] { return m_byService.size() == 2; }));
    ASSERT_EQ(service.shown().size(), 2);
    EXPECT_EQ(service.shown().at(1).replacesId, first.id);

    // Once the service has closed it, the next one is a new notification again.
    service.close(first.id, 2);
    // Gives the service's close signal time to reach the notifier before the next notify.
    QTest::qWait(100);
    m_notifier.notify(QStringLiteral("Korvane"), QStringLiteral("1 page changed\nWeather"));
    ASSERT_TRUE(waitFor([&] { return service.shown().size() == 3; }));
    EXPECT_EQ(service.shown().at(2).replacesId, 0U);
    // While the service answers, nothing goes to the tray.
    EXPECT_TRUE(m_tray.messages().empty());
}

TEST_F(Notifier, NamesAreShownAsTypedByAServiceThatReadsMarkup) {
    const QString body = QStringLiteral("1 page changed\nTom & Jerry <b>fans</b>");
    const struct {
        QStringList capabilities;
        QString expected;
    } cases[] = {
        {{QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("1 page changed\nTom &amp; Jerry &lt;b&gt;fans&lt;/b&gt;")},
        {{QStringLiteral("body")}, body},
    };
    for (const auto& c : cases) {
        // Each round registers a fresh service that ends with the round.
        NotificationService service(c.capabilities);
        ASSERT_TRUE(service.registerService());
        m_notifier.notify(QStringLiteral("Korvane"), body);
        ASSERT_TRUE(waitFor([&] { return service.shown().size() == 1; }));
        EXPECT_EQ(service.shown().first().body, c.expected);
        // Neither capability list offers actions, so the notification carries none.
        EXPECT_TRUE(service.shown().first().actions.isEmpty()) << "no actions offered";
    }
}

TEST_F(Notifier, ClickingTheNotificationActivatesOnlyForOurOwn) {
    NotificationService service;
    ASSERT_TRUE(service.registerService());
    QSignalSpy activated(&m_notifier, &DesktopNotifier::activated);
    m_notifier.notify(QStringLiteral("Korvane"), QStringLiteral("1 page changed\nNews"));
    ASSERT_TRUE(waitFor([&] { return m_byService.size() == 1; }));
    const uint id = service.shown().first().id;

    // A wrong id and a wrong action key must both be ignored; only this notification's id with
    // "default" activates.
    service.invokeAction(id + 100, QStringLiteral("default"));
    service.invokeAction(id, QStringLiteral("other"));
    // Leaves time for any wrong activation to arrive before counting.
    QTest::qWait(100);
    EXPECT_EQ(activated.size(), 0);
    service.invokeAction(id, QStringLiteral("default"));
    EXPECT_TRUE(waitFor([&] { return activated.size() == 1; }));
}

TEST_F(Notifier, WithoutAServiceOrWhenItRefusesTheTrayIconShowsTheMessage) {
    // Covers a bus with no service registered and a registered service set to fail.
    for (const bool serviceThere : {false, true}) {
        SCOPED_TRACE(serviceThere ? "service refuses" : "no service");
        NotificationService service;
        if (serviceThere) {
            ASSERT_TRUE(service.registerService());
            service.setFailing(true);
        }
        m_tray.add(QIcon(), QStringLiteral("Korvane"));
        // Counts taken first, since both rounds share one fixture.
        const auto before = m_tray.messages().size();
        const auto shownBefore = m_inTray.size();
        m_notifier.notify(QStringLiteral("Korvane"), QStringLiteral("3 pages changed\nA\nB\nC"));
        ASSERT_TRUE(waitFor([&] { return m_inTray.size() == shownBefore + 1; }));
        ASSERT_EQ(m_tray.messages().size(), before + 1);
        EXPECT_EQ(m_tray.messages().back().title, QStringLiteral("Korvane"));
        EXPECT_EQ(m_tray.messages().back().body, QStringLiteral("3 pages changed\nA\nB\nC"));
        // shownByTray's first argument is true for a message the tray showed.
        EXPECT_TRUE(m_inTray.last().first().toBool());
        EXPECT_EQ(m_byService.size(), 0);
    }
    QSignalSpy activated(&m_notifier, &DesktopNotifier::activated);
    // Clicking the tray's message counts as activation too.
    m_tray.clickMessage();
    EXPECT_EQ(activated.size(), 1);
}

TEST(NotifierThroughTheTray, ActivationBringsTheWindowBackAsTheDoubleClickDoes) {
    NotificationService service;
    ASSERT_TRUE(service.registerService());
    korvane::test::TrayRig rig;
    rig.startUp();
    rig.minimise();
    // Minimising puts the window into the tray, which the activation must undo.
    ASSERT_TRUE(rig.controller->inTray());

    rig.controller->notify(QStringLiteral("Korvane"), QStringLiteral("1 page changed\nNews"));
    ASSERT_TRUE(waitFor([&] { return service.shown().size() == 1; }));
    service.invokeAction(service.shown().first().id, QStringLiteral("default"));
    ASSERT_TRUE(waitFor([&] { return !rig.controller->inTray(); }));
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_FALSE(rig.window.isMinimized());
    // Once the window is back, the tray icon is gone.
    EXPECT_FALSE(rig.backend->iconPresent());
}

TEST(NotifierThroughTheTray, ActivationWhileTheProgramEndsShowsNothing) {
    NotificationService service;
    ASSERT_TRUE(service.registerService());
    korvane::test::TrayRig rig;
    rig.startUp();
    rig.minimise();
    rig.controller->notify(QStringLiteral("Korvane"), QStringLiteral("1 page changed\nNews"));
    ASSERT_TRUE(waitFor([&] { return service.shown().size() == 1; }));

    // Set before the click, so the activation must leave the window hidden.
    rig.controller->setUnloading();
    service.invokeAction(service.shown().first().id, QStringLiteral("default"));
    // A sentinel behind the click: once it is back, the click has been handled.
    rig.controller->notify(QStringLiteral("Korvane"), QStringLiteral("sentinel"));
    ASSERT_TRUE(waitFor([&] { return service.shown().size() == 2; }));
    // The click came while the program was ending, so the window stays hidden.
    EXPECT_FALSE(rig.window.isVisible());
}
