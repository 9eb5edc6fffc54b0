#pragma once

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvane::ui {

// The threads that the windows' slow work runs on: reading a page history, building a diff,
// fetching the version file. A pool of its own, apart from Qt's global one, on which the raster
// engine paints large areas: a read of seconds there would hold up painting. When the
// application's event loop ends, and at the latest when the application object goes, the pool
// waits for what runs on it, so that no thread of it outlives the program's windows.
QThreadPool* taskPool();

// The work runAsync started, a child of its receiver, deleted once its result is delivered.
// Deleting it, as deleting the receiver does, skips the work if no thread has taken it yet and
// drops its result if one has: nothing is delivered then.
template <typename Result> class AsyncTask : public QFutureWatcher<Result> {
public:
    using QFutureWatcher<Result>::QFutureWatcher;
    ~AsyncTask() override { this->future().cancel(); }
    AsyncTask(const AsyncTask&) = delete;
    AsyncTask& operator=(const AsyncTask&) = delete;
};

// Runs work() on a thread of taskPool() and hands what it returns to deliver(), on the receiver's
// thread, once it is done, unless the receiver is gone by then. The work gets nothing of the
// receiver's: it holds by value what it reads. It catches what it may throw, as anything run on a
// thread must (an exception that leaves it ends the program).
template <typename Work, typename Deliver>
AsyncTask<std::invoke_result_t<Work&>>* runAsync(QObject* receiver, Work work, Deliver deliver) {
    using Result = std::invoke_result_t<Work&>;
    auto* task = new AsyncTask<Result>(receiver);
    QObject::connect(task, &QFutureWatcherBase::finished, receiver,
                     [task, deliver = std::move(deliver)]() mutable {
                         QFuture<Result> done = task->future();
                         task->deleteLater();
                         if (!done.isCanceled() && done.resultCount() > 0) {
                             deliver(done.takeResult());
                         }
                     });
    struct Job {
        QPromise<Result> promise;
        Work work;
    };
    auto job = std::make_shared<Job>(Job{QPromise<Result>(), std::move(work)});
    task->setFuture(job->promise.future());
    taskPool()->start([job] {
        // Until a thread takes it, the job waits in the pool's queue; it is begun only now.
        if (!job->promise.isCanceled()) {
            job->promise.start();
            job->promise.addResult(job->work());
        }
        job->promise.finish();
    });
    return task;
}

// Runs work() on a thread of taskPool() and returns what it returned; meanwhile the calling
// thread's events go on as flags allow (timers and painting; with ExcludeUserInputEvents, no
// input), as if the work were an ordinary blocking call. Nothing when the wait was ended early
// (the application quitting); the work's result then goes nowhere.
template <typename Work>
std::optional<std::invoke_result_t<Work&>>
runAndWait(Work work, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents) {
    using Result = std::invoke_result_t<Work&>;
    std::optional<Result> result;
    QEventLoop loop;
    runAsync(&loop, std::move(work), [&result, &loop](Result done) {
        result = std::move(done);
        loop.quit();
    });
    loop.exec(flags);
    return result;
}

} // namespace korvane::ui
