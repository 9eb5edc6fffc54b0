// Connections a pass opens when its list has more hosts than transfers at once: 4,096 pages of
// 5 KiB, round-robin over 50 loopback hosts, fetched by the engine at PARALLEL=16, PERHOST=4 and
// taken in list order as a pass does, beside one `curl --parallel --parallel-max 16` over the same
// addresses. The servers count the connections they accept.
#include "net/fetch_engine.h"

#include "loopback_sites.h"
#include "measure.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

namespace {

using korvane::bench::median;
using korvane::bench::seconds;

constexpr int kHosts = 50;
constexpr int kPages = 4096;
constexpr int kParallel = 16;
constexpr int kPerHost = 4;

// As a pass takes its pages: a window of transfers ahead, each page taken in list order.
int enginePass(const std::vector<std::string>& addresses, const std::string& page) {
    korvane::net::FetchEngine engine(korvane::net::EngineSettings{kParallel, kPerHost, {}});
    std::deque<korvane::net::FetchEngine::Ticket> ahead;
    std::size_t next = 0;
    int wrong = 0;
    while (next < addresses.size() || !ahead.empty()) {
        while (next < addresses.size() && ahead.size() < 4 * kParallel) {
            ahead.push_back(engine.submit(addresses[next++]));
        }
        const korvane::net::FetchResult result = engine.wait(ahead.front());
        ahead.pop_front();
        if (!result.complete || result.body != page) {
            ++wrong;
        }
    }
    return wrong;
}

// One curl process over every address; no shell involved. True when it exits with 0.
bool curlPass(const std::vector<std::string>& addresses, const std::string& configPath) {
    {
        std::ofstream config(configPath);
        for (const std::string& address : addresses) {
            config << "url = \"" << address << "\"\noutput = \"/dev/null\"\n";
        }
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("curl", "curl", "-s", "--no-progress-meter", "--parallel", "--parallel-max", "16",
                 "--config", configPath.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main() {
    const std::string page(5 * 1024, 'p');
    korvane::bench::LoopbackSites sites(kHosts, [&page](const std::string&) { return page; });
    std::vector<std::string> addresses;
    for (int number = 0; number < kPages; ++number) {
        addresses.push_back(sites.url(number % kHosts + 1, "/page/" + std::to_string(number)));
    }
    char configTemplate[] = "/tmp/korvane-bench-connections-XXXXXX";
    const int configFd = ::mkstemp(configTemplate);
    if (configFd < 0) {
        std::fprintf(stderr, "no temporary file\n");
        return 1;
    }
    ::close(configFd);

    // Alternating rounds, medians reported: other work on the machine shifts single runs.
    constexpr int kRounds = 5;
    std::vector<double> oursTimes;
    std::vector<double> curlTimes;
    int wrong = 0;
    int oursConnections = 0;
    int oursRequests = 0;
    int oursMostAtOneHost = 0;
    int curlConnections = 0;
    int curlRequests = 0;
    bool curlOk = true;
    for (int round = 0; round < kRounds; ++round) {
        sites.resetCounts();
        auto start = std::chrono::steady_clock::now();
        wrong += enginePass(addresses, page);
        oursTimes.push_back(seconds(std::chrono::steady_clock::now() - start));
        oursConnections = std::max(oursConnections, sites.accepted());
        oursRequests = sites.requests();
        oursMostAtOneHost = std::max(oursMostAtOneHost, sites.mostOpenAtOneHost());

        sites.resetCounts();
        start = std::chrono::steady_clock::now();
        curlOk = curlPass(addresses, configTemplate) && curlOk;
        curlTimes.push_back(seconds(std::chrono::steady_clock::now() - start));
        curlConnections = std::max(curlConnections, sites.accepted());
        curlRequests = sites.requests();
    }
    ::unlink(configTemplate);
    const double oursTime = median(oursTimes);
    const double curlTime = median(curlTimes);

    std::printf("%d pages of %zu bytes, round-robin over %d loopback hosts, PARALLEL=%d "
                "PERHOST=%d\n",
                kPages, page.size(), kHosts, kParallel, kPerHost);
    std::printf("  (%d rounds; connections: the most in one round; times: medians)\n", kRounds);
    std::printf("  engine  %6d connections  %5d requests  %.3f s  (%d wrong, most at one host "
                "%d)\n",
                oursConnections, oursRequests, oursTime, wrong, oursMostAtOneHost);
    std::printf("  curl    %6d connections  %5d requests  %.3f s  (%s)\n", curlConnections,
                curlRequests, curlTime, curlOk ? "ok" : "curl failed");
    std::printf("  connections: engine %d, limit %d x %d = %d  (%s)\n", oursConnections, kHosts,
                kPerHost, kHosts * kPerHost,
                oursConnections <= kHosts * kPerHost ? "within" : "OVER");
    std::printf("  ratio connections engine/curl  %.2f\n",
                static_cast<double>(oursConnections) / std::max(1, curlConnections));
    std::printf("  ratio time engine/curl         %.2f\n", oursTime / curlTime);
    return wrong == 0 && curlOk && oursConnections <= kHosts * kPerHost ? 0 : 1;
}
