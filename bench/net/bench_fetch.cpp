// 1,000 fetches of a 10 KiB page from a loopback server, one after another, beside one curl
// process fetching the same 1,000 addresses. The server closes every connection after its reply,
// so both sides pay for a new connection per fetch.
#include "net/page_fetcher.h"

#include "http_server.h"
#include "measure.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using korvane::bench::milliseconds;

// 1,000 fetches make the 99th percentile index 1000 * 99 / 100 - 1 = 989, the 990th smallest time.
constexpr int kFetches = 1000;
constexpr std::size_t kPageSize = 10 * 1024;

// Runs curl with a config file of addresses; no shell involved. True when it exits with 0.
bool runCurl(const std::string& configPath) {
    // The child replaces itself with curl. If exec fails it exits with 127, which the parent reads
    // as a failed run.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("curl", "curl", "-s", "--config", configPath.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main() {
    const std::string page(kPageSize, 'k');
    std::atomic<int> served = 0;
    korvane::test::HttpServer http;
    httplib::Server& server = http.server();
    // Together with the Connection: close header below, this lets each connection carry a single
    // request, so every fetch by either client opens a new connection.
    server.set_keep_alive_max_count(1);
    server.Get(R"(/page/(\d+))", [&](const httplib::Request&, httplib::Response& response) {
        // Handlers run on the server's own threads, so the count is atomic.
        ++served;
        response.set_header("Connection", "close");
        response.set_content(page, "text/html");
    });
    try {
        http.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    const std::string base = http.url("/page/");

    // One fetch to warm up libcurl's global state and the server's threads.
    korvane::net::readUrl(base + "0");

    // This drops the warm-up fetch, so the count covers only the measured loop.
    served = 0;
    std::vector<double> times;
    times.reserve(kFetches);
    int bad = 0;
    const auto allStart = std::chrono::steady_clock::now();
    for (int i = 0; i < kFetches; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const korvane::net::FetchResult result = korvane::net::readUrl(base + std::to_string(i));
        // Each time is kept so the median and p99 can be read off after sorting. The mean comes
        // from the overall time instead.
        times.push_back(milliseconds(std::chrono::steady_clock::now() - start));
        if (!result.complete || result.body != page) {
            ++bad;
        }
    }
    const double oursTotal = milliseconds(std::chrono::steady_clock::now() - allStart);
    const int oursServed = served;

    char pathTemplate[] = "/tmp/korvane-bench-fetch-XXXXXX";
    // mkstemp creates the file under a unique name written into pathTemplate. The descriptor is
    // closed because the config is written through an ofstream opened by path.
    const int fd = ::mkstemp(pathTemplate);
    if (fd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    ::close(fd);
    const std::string configPath = pathTemplate;
    {
        std::ofstream config(configPath);
        for (int i = 0; i < kFetches; ++i) {
            // Each address gets its own output line to /dev/null, so curl discards every body
            // rather than printing it.
            config << "url = \"" << base << i << "\"\noutput = \"/dev/null\"\n";
        }
    }
    served = 0;
    const auto curlStart = std::chrono::steady_clock::now();
    const bool curlOk = runCurl(configPath);
    const double curlTotal = milliseconds(std::chrono::steady_clock::now() - curlStart);
    const int curlServed = served;
    ::unlink(configPath.c_str());

    http.stop();

    std::sort(times.begin(), times.end());
    const double mean = oursTotal / kFetches;
    const double p99 = times[static_cast<std::size_t>(kFetches * 99 / 100) - 1];
    const double curlMean = curlTotal / kFetches;

    std::printf("%d fetches of a %zu KiB page from 127.0.0.1, a new connection each\n", kFetches,
                kPageSize / 1024);
    std::printf("  readUrl  mean %7.3f ms  p99 %7.3f ms  median %7.3f ms  (%d served, %d wrong)\n",
                mean, p99, times[kFetches / 2], oursServed, bad);
    std::printf("  curl     mean %7.3f ms  (one process, %d served%s)\n", curlMean, curlServed,
                curlOk ? "" : ", curl FAILED");
    std::printf("  ratio readUrl/curl  %.2f  (target <= 1.2)\n", mean / curlMean);
    // The exit status depends only on right pages and curl's success. The printed ratio target
    // does not affect it.
    return bad == 0 && curlOk ? 0 : 1;
}
