// Peak memory of headless passes over 1,000 pages of 1 MiB each, spread over 50 host names, with
// the pages fetched ahead. The server runs in a child process, so that only the pass's own memory
// is counted. Argument (optional): the number of pages.

#include "cli/headless_scan.h"
#include "loopback_sites.h"
#include "measure.h"
#include "scan/change_log.h"
#include "scan/scan_pass.h"
#include "store/site_list_file.h"
#include "temp_folder.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace bench = korvane::bench;
namespace cli = korvane::cli;
namespace scan = korvane::scan;
namespace store = korvane::store;

// Pages go to the hosts in turn, site i to host 1 + (i - 1) % 50.
constexpr int kHosts = 50;

std::string megabytePage(const std::string& path) {
    // Each page is exactly 1 << 20 = 1,048,576 bytes of 'm'. Its path is written over its start,
    // so no two pages are the same.
    std::string page(1 << 20, 'm');
    page.replace(0, path.size(), path);
    return page;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // The argument is not clamped; 0 or a negative count writes an empty list.
    const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
    const bench::ChildSites sites(kHosts, &megabytePage);

    korvane::test::TempFolder folder;
    {
        std::vector<store::SiteRecord> records;
        const std::string added = scan::timeStamp(std::time(nullptr));
        // Numbering starts at 1, so site 50 goes to host 50 and site 51 back to host 1.
        for (int i = 1; i <= pages; ++i) {
            records.push_back({"Site " + std::to_string(i),
                               sites.url(1 + (i - 1) % kHosts, "/site/" + std::to_string(i)),
                               added});
        }
        store::SiteListFile(folder.path()).writeAll(records);
    }

    // Both passes use the same folder, so the unchanged pass finds the versions the first pass
    // kept.
    for (const char* pass : {"first", "unchanged"}) {
        std::ostringstream out;
        std::ostringstream err;
        // The resident size is read before the peak is reset, so "peak above start" leaves out
        // what the program held before the pass.
        const long before = bench::residentKiB();
        bench::resetPeak();
        const auto start = Clock::now();
        const int status = cli::runHeadlessScan(folder.path(), out, err);
        const double elapsed = bench::seconds(Clock::now() - start);
        const long peak = bench::peakKiB();
        // Any error text counts as a failure, even when the status is 0.
        if (status != 0 || !err.str().empty()) {
            std::cerr << "pass failed: " << err.str().substr(0, 300) << '\n';
            return 1;
        }
        std::printf("%-9s %d pages of 1 MiB over %d hosts: %6.2f s, resident before %ld KiB, peak "
                    "%ld KiB = %.1f MiB (target < 64 MiB), peak above start %.1f MiB\n",
                    pass, pages, kHosts, elapsed, before, peak, peak / 1024.0,
                    (peak - before) / 1024.0);
    }
    return 0;
}
