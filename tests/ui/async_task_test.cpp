#include "ui/async_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace {

using korvane::ui::runAndWait;
using korvane::ui::runAsync;
using korvane::ui::taskPool;

constexpr int kLongestWaitMs = 20000;

// Lets events run until the condition holds.
template <class Condition> bool waitUntil(Condition condition) {
    QDeadlineTimer deadline(kLongestWaitMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

// Work that says when a thread has taken it and then stands still until let go.
struct Gate {
    QSemaphore taken;
    QSemaphore open;
    std::atomic<bool> ran = false;

    auto work() {
        return [this] {
            taken.release();
            ran = open.tryAcquire(1, kLongestWaitMs);
            return std::string("done");
        };
    }
};

// Keeps every thread of the pool busy until released, so that the next work waits in its queue.
class PoolHold {
public:
    PoolHold() : m_threads(taskPool()->maxThreadCount()) {
        taskPool()->waitForDone();
        taskPool()->setMaxThreadCount(1);
        taskPool()->start([this] { m_release.tryAcquire(1, kLongestWaitMs); });
    }
    ~PoolHold() {
        release();
        taskPool()->waitForDone();
        taskPool()->setMaxThreadCount(m_threads);
    }
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;
    void release() { m_release.release(); }

private:
    int m_threads;
    QSemaphore m_release;
};

TEST(AsyncTask, DeliversOnTheReceiversThreadWhatTheWorkReturnedOnAnother) {
    QObject receiver;
    std::atomic<const QThread*> workThread = nullptr;
    std::optional<std::string> delivered;
    const QThread* deliveredOn = nullptr;
    runAsync(
        &receiver,
        [&workThread] {
            workThread = QThread::currentThread();
            return std::make_unique<std::string>("result");
        },
        [&](std::unique_ptr<std::string> result) {
            delivered = *result;
            deliveredOn = QThread::currentThread();
        });
    ASSERT_TRUE(waitUntil([&] { return delivered.has_value(); }));
    EXPECT_EQ(*delivered, "result");
    EXPECT_EQ(deliveredOn, receiver.thread());
    EXPECT_NE(workThread.load(), receiver.thread());
    // Its handle goes once the result is delivered.
    EXPECT_TRUE(waitUntil([&] { return receiver.children().isEmpty(); }));
}

// The receiver goes while the work waits for a thread, while a thread runs it, or after it ended
// with its result on the way: nothing reaches the receiver's callback (the sanitizer build would
// see a freed receiver used), and work not begun yet is not begun at all.
TEST(AsyncTask, NothingIsDeliveredOnceTheReceiverIsGone) {
    enum class Gone { WhileQueued, WhileRunning, WithTheResultOnTheWay };
    for (const Gone gone : {Gone::WhileQueued, Gone::WhileRunning, Gone::WithTheResultOnTheWay}) {
        SCOPED_TRACE(static_cast<int>(gone));
        std::optional<PoolHold> hold;
        if (gone == Gone::WhileQueued) {
            hold.emplace();
        }
        auto gate = std::make_shared<Gate>();
        auto delivered = std::make_shared<int>(0);
        auto* receiver = new QObject;
        runAsync(
            receiver, [gate, work = gate->work()] { return work(); },
            [receiver, delivered](const std::string&) {
                receiver->setObjectName(QStringLiteral("reached"));
                ++*delivered;
            });
        if (gone == Gone::WhileRunning) {
            ASSERT_TRUE(gate->taken.tryAcquire(1, kLongestWaitMs));
        }
        if (gone == Gone::WithTheResultOnTheWay) {
            gate->open.release();
            taskPool()->waitForDone();
        }
        delete receiver;
        gate->open.release();
        hold.reset();
        taskPool()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(*delivered, 0);
        EXPECT_EQ(gate->ran.load(), gone != Gone::WhileQueued);
    }
}

TEST(AsyncTask, RunAndWaitReturnsTheResultWhileTimersRun) {
    // The work ends only once a timer has fired three times during the wait.
    Gate gate;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3) {
            gate.open.release();
        }
    });
    timer.start(1);
    const std::optional<std::string> result = runAndWait(gate.work());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, "done");
    EXPECT_GE(ticks, 3);
}

// The program quits while the update check waits for its fetch, with other work of a window
// still running: the wait ends with nothing, and the application's loop does not end before the
// pool's threads have.
TEST(AsyncTask, QuittingEndsTheWaitAndWaitsForTheThreads) {
    Gate waited;
    Gate running;
    std::optional<std::optional<std::string>> waitResult;
    std::atomic<bool> runningEnded = false;
    QObject receiver;
    runAsync(&receiver, running.work(), [](const std::string&) {});
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &receiver, [&] {
        runningEnded = running.ran.load() && taskPool()->activeThreadCount() == 0;
    });
    QTimer::singleShot(0, [&] { waitResult = runAndWait(waited.work()); });
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(waited.taken.tryAcquire(1, kLongestWaitMs));
        ASSERT_TRUE(running.taken.tryAcquire(1, kLongestWaitMs));
        waited.open.release();
        running.open.release();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    ASSERT_TRUE(waitResult.has_value());
    EXPECT_FALSE(waitResult->has_value());
    EXPECT_TRUE(waited.ran);
    EXPECT_TRUE(runningEnded);
}

} // namespace
