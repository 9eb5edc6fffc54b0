// Peak memory of headless passes over 1,000 pages of 1 MiB each, spread over 50 host names, with
// the pages fetched ahead. The server runs in a child process, so that only the pass's own memory
// is counted. Argument (optional): the number of pages.

#include "loopback_sites.h"
#include "scan/change_log.h"
#include "scan/scan_pass.h"
#include "store/site_list_file.h"
#include "temp_folder.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace scan = korvane::scan;
namespace store = korvane::store;

constexpr int kHosts = 50;

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
        }
    }
    return -1;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Serves until its parent closes the pipe; writes the base address of each host first.
[[noreturn]] void serve(int toParent, int fromParent) {
    const std::string filler(1 << 20, 'm');
    {
        korvane::bench::LoopbackSites sites(kHosts, [&filler](const std::string& path) {
            std::string page = filler;
            page.replace(0, path.size(), path);
            return page;
        });
        std::string bases;
        for (int host = 1; host <= kHosts; ++host) {
            bases += sites.url(host, "") + '\n';
        }
        [[maybe_unused]] const auto written = ::write(toParent, bases.data(), bases.size());
        ::close(toParent);
        char byte = 0;
        while (::read(fromParent, &byte, 1) > 0) {
        }
    }
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) {
        return 1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(up[0]);
        ::close(down[1]);
        serve(up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);
    std::string received;
    char buffer[4096];
    for (ssize_t got = 0; (got = ::read(up[0], buffer, sizeof(buffer))) > 0;) {
        received.append(buffer, static_cast<std::size_t>(got));
    }
    std::vector<std::string> bases;
    std::istringstream lines(received);
    for (std::string line; std::getline(lines, line);) {
        bases.push_back(line);
    }
    if (bases.size() != kHosts) {
        std::cerr << "server did not start\n";
        return 1;
    }

    korvane::test::TempFolder folder;
    {
        std::vector<store::SiteRecord> records;
        const std::string added = scan::timeStamp(std::time(nullptr));
        for (int i = 1; i <= pages; ++i) {
            records.push_back(
                {"Site " + std::to_string(i),
                 bases[static_cast<std::size_t>((i - 1) % kHosts)] + "/site/" + std::to_string(i),
                 added});
        }
        store::SiteListFile(folder.path()).writeAll(records);
    }

    for (const char* pass : {"first", "unchanged"}) {
        std::ostringstream out;
        std::ostringstream err;
        const long before = statusKiB("VmRSS:");
        resetPeak();
        const auto start = Clock::now();
        const int status = scan::runHeadlessScan(folder.path(), out, err);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const long peak = statusKiB("VmHWM:");
        if (status != 0 || !err.str().empty()) {
            std::cerr << "pass failed: " << err.str().substr(0, 300) << '\n';
            return 1;
        }
        std::printf("%-9s %d pages of 1 MiB over %d hosts: %6.2f s, resident before %ld KiB, peak "
                    "%ld KiB = %.1f MiB (target < 64 MiB), peak above start %.1f MiB\n",
                    pass, pages, kHosts, elapsed, before, peak, peak / 1024.0,
                    (peak - before) / 1024.0);
    }
    ::close(down[1]);
    ::waitpid(child, nullptr, 0);
    return 0;
}
