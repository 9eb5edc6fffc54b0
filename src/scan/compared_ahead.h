#pragma once

#include "filter/compared_text.h"
#include "net/md5_hash.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvane::scan {

// Works out, on threads of its own, what a pass needs of a page that was fetched before its
// site's turn: the page's digest and, for a site with a page filter whose digest no longer is the
// check value, the summary of its compared text. Reading a page's compared text costs several
// times what fetching it over a fast network does, so this lets it run beside the pass rather
// than within it. Jobs are taken in the order they were prepared; a job no thread has started
// yet is handed back undone, for the pass to do itself rather than wait.
class ComparedAhead {
public:
    struct Ready {
        std::string digest; // as net::MD5Hash gives it
        // The compared text's summary; none when the digest was the check value given.
        std::optional<std::string> summary;
    };

    // threads: how many work at most; 0 picks one fewer than the machine has cores (one at
    // least), as the pass keeps a core busy itself.
    explicit ComparedAhead(unsigned threads = 0);
    ~ComparedAhead(); // waits for the jobs being worked on, drops the others
    ComparedAhead(const ComparedAhead&) = delete;
    ComparedAhead& operator=(const ComparedAhead&) = delete;

    // filter must outlive this object, or the job.
    void prepare(std::string address, std::string checkValue, const filter::CompiledFilter* filter,
                 std::string page, std::string contentType);

    // What was worked out for this page of address: waited for if a thread is at it, worked out
    // here if none has begun it. Nothing when it was not prepared, was prepared for another page,
    // or failed (the hasher could not be made). Jobs prepared before it are dropped: the pass has
    // gone past their sites.
    std::optional<Ready> take(const std::string& address, std::string_view page);

private:
    struct Job;

    // Each thread's loop.
    void serve();
    static std::optional<Ready> work(const Job& job, std::optional<net::MD5Hash>& hasher);

    unsigned m_threadLimit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
    // For the jobs take does itself, made once.
    std::optional<net::MD5Hash> m_callerHasher;
};

} // namespace korvane::scan
