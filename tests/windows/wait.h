#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace korvane::test {

// Polls until the condition holds, letting events (and deferred deletions) run in between.
template <class Condition> bool waitUntil(Condition condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

// Runs the deletions that deleteLater() queued.
inline void runDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace korvane::test
