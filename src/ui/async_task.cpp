#include "ui/async_task.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace korvane::ui {

namespace {

// Enough threads that a fetch waiting on the network does not hold up a diff, and one window's
// work does not wait for another's.
constexpr int kLeastThreads = 4;

} // namespace

QThreadPool* taskPool() {
    static QPointer<QThreadPool> pool;
    if (pool.isNull()) {
        QCoreApplication* application = QCoreApplication::instance();
        pool = new QThreadPool(application);
        pool->setObjectName(QStringLiteral("taskPool"));
        pool->setMaxThreadCount(std::max(kLeastThreads, QThread::idealThreadCount()));
        if (application != nullptr) {
            // While the windows and the fonts are still there: work that ends after them would
            // build its documents without them.
            QObject::connect(application, &QCoreApplication::aboutToQuit, pool,
                             [] { pool->waitForDone(); });
        }
    }
    return pool;
}

} // namespace korvane::ui
