/*
 * Works out page digests and compared-text summaries on a few threads for pages the pass prepared
 * ahead. All jobs sit in one deque under one mutex, and one condition variable wakes threads for
 * new jobs and take for finished ones. prepare queues a job and starts a thread while under the
 * limit; serve picks the oldest queued job, works it unlocked and marks it done. take removes the
 * address's job with all before it, doing the work itself if no thread has begun it.
 */
#include "scan/compared_ahead.h"

#include "net/md5_hash.h"
#include "store/site_list_file.h"

#include <algorithm>
#include <utility>

namespace korvane::scan {

namespace {

// Beyond this many jobs waiting, a page is left for the pass to read at its turn: the pages
// fetched ahead are bounded already, this only keeps a stalled pass from piling up copies.
constexpr std::size_t kMaxJobs = 256;
// Caps only the count picked from the cores; a count given to the constructor is kept as it is.
constexpr unsigned kMaxThreads = 4;

} // namespace

// Held by shared_ptr so a thread keeps its job alive after take or the destructor removes it from
// the deque; state changes only under m_mutex.
struct ComparedAhead::Job {
    enum class State { Queued, Running, Done };

    std::string address;
    std::string checkValue;
    const filter::CompiledFilter* filter = nullptr;
    std::string page;
    std::string contentType;
    State state = State::Queued;
    // Set together with Done; empty when work failed.
    std::optional<Ready> ready;
};

ComparedAhead::ComparedAhead(unsigned threads) : m_threadLimit(threads) {
    if (m_threadLimit == 0) {
        const unsigned cores = std::thread::hardware_concurrency();
        // 8 cores give 7, clamped to 4; 2 cores give 1; an unknown count (0) gives 1.
        m_threadLimit = std::clamp(cores > 1 ? cores - 1 : 1U, 1U, kMaxThreads);
    }
}

ComparedAhead::~ComparedAhead() {
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
        // A running job ends normally, then its thread sees m_closing at its next wait and
        // returns.
        m_jobs.clear();
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void ComparedAhead::prepare(std::string address, std::string checkValue,
                            const filter::CompiledFilter* filter, std::string page,
                            std::string contentType) {
    auto job = std::make_shared<Job>();
    job->address = std::move(address);
    job->checkValue = std::move(checkValue);
    job->filter = filter;
    job->page = std::move(page);
    job->contentType = std::move(contentType);
    {
        const std::lock_guard lock(m_mutex);
        // A dropped job is not found by take, which then returns nothing and the pass does the
        // work.
        if (m_jobs.size() >= kMaxJobs) {
            return;
        }
        m_jobs.push_back(std::move(job));
        if (m_threads.size() < m_threadLimit) {
            m_threads.emplace_back([this] { serve(); });
        }
    }
    m_changed.notify_one();
}

std::optional<ComparedAhead::Ready> ComparedAhead::take(const std::string& address,
                                                        std::string_view page) {
    std::unique_lock lock(m_mutex);
    const auto found = std::find_if(m_jobs.begin(), m_jobs.end(),
                                    [&](const auto& job) { return job->address == address; });
    if (found == m_jobs.end()) {
        return std::nullopt;
    }
    // A job being worked on lives on in its thread's hands.
    const std::shared_ptr<Job> job = *found;
    // Dropping every job up to this one keeps sites the pass skipped from lingering; ones running
    // finish unseen.
    m_jobs.erase(m_jobs.begin(), std::next(found));
    // Work done on other bytes than the page now held is of no use.
    if (job->page != page) {
        return std::nullopt;
    }
    if (job->state == Job::State::Queued) {
        // Sooner done here than waited for.
        lock.unlock();
        return work(*job, m_callerHasher);
    }
    // Woken by serve's notify_all once the job is Done.
    m_changed.wait(lock, [&] { return job->state == Job::State::Done; });
    return std::move(job->ready);
}

std::optional<ComparedAhead::Ready> ComparedAhead::work(const Job& job,
                                                        std::optional<net::MD5Hash>& hasher) {
    try {
        // A failed construction is caught below, and the next job tries again.
        if (!hasher) {
            hasher.emplace();
        }
        Ready ready;
        ready.digest = hasher->hashBytes(job.page);
        if (!store::sameCheckValue(ready.digest, job.checkValue)) {
            ready.summary =
                job.filter->summary(job.filter->comparedLines(job.page, job.contentType));
        }
        return ready;
    } catch (...) {
        // The pass does the work itself, and meets the error there.
        return std::nullopt;
    }
}

void ComparedAhead::serve() {
    // A hasher of the thread's own: a digest object is not shared between threads.
    std::optional<net::MD5Hash> hasher;
    std::unique_lock lock(m_mutex);
    for (;;) {
        std::shared_ptr<Job> job;
        m_changed.wait(lock, [&] {
            if (m_closing) {
                return true;
            }
            const auto queued = std::find_if(m_jobs.begin(), m_jobs.end(), [](const auto& j) {
                return j->state == Job::State::Queued;
            });
            if (queued != m_jobs.end()) {
                job = *queued;
            }
            return job != nullptr;
        });
        if (m_closing) {
            return;
        }
        job->state = Job::State::Running;
        // Unlocked while working, so prepare and take are not held up by it.
        lock.unlock();
        std::optional<Ready> ready = work(*job, hasher);
        lock.lock();
        job->ready = std::move(ready);
        job->state = Job::State::Done;
        m_changed.notify_all();
    }
}

} // namespace korvane::scan
