// The headless pass with its pages fetched ahead on the fetch engine, beside curl, in one run:
//   far:   1,000 pages over 50 host names (127.0.0.1 to 127.0.0.50), each answered after 50 ms,
//          beside curl --parallel --parallel-max 16 and one curl process one page after another;
//   polite: the same 1,000 pages on one host name: the connections the server sees at once;
//   near:  2,000 pages on loopback without delay, beside one curl process one after another.
// Arguments (optional): the number of pages of the far and polite cases, of the near case.

#include "cli/headless_scan.h"
#include "loopback_sites.h"
#include "measure.h"
#include "scan/change_log.h"
#include "scan/scan_pass.h"
#include "store/site_list_file.h"
#include "temp_folder.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace cli = korvane::cli;
namespace scan = korvane::scan;
namespace store = korvane::store;
using korvane::bench::LoopbackSites;
using korvane::bench::median;
using korvane::bench::seconds;

// About 1 KiB of page text for a path.
std::string pageFor(const std::string& path) {
    // The text depends only on the path, so a page is the same on every pass and only the first
    // pass reports it.
    std::string page = "<html><head><title>" + path + "</title></head><body>\n";
    while (page.size() < 1000) {
        page += "<p>Line of text of " + path + ".</p>\n";
    }
    return page + "</body></html>\n";
}

// Sites are numbered from 1; kv.ini always starts with the LOG section, and kv is appended after
// it, such as a FETCH section.
void writeList(const std::filesystem::path& folder, const std::vector<std::string>& addresses,
               const std::string& kv) {
    std::vector<store::SiteRecord> records;
    const std::string added = scan::timeStamp(std::time(nullptr));
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        records.push_back({"Site " + std::to_string(i + 1), addresses[i], added});
    }
    store::SiteListFile(folder).writeAll(records);
    std::ofstream(folder / "kv.ini") << "[LOG]\r\nLOG=1\r\n" << kv;
}

// One headless pass; returns its time and checks that it listed what it should.
double headlessPass(const std::filesystem::path& folder, std::size_t expectedChanged) {
    std::ostringstream out;
    std::ostringstream err;
    const auto start = Clock::now();
    const int status = cli::runHeadlessScan(folder, out, err);
    const double elapsed = seconds(Clock::now() - start);
    const std::string lines = out.str();
    // The pass prints one line per changed address: every page on a folder's first pass, none on a
    // later pass.
    const auto listed = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
    if (status != 0 || !err.str().empty() || listed != expectedChanged) {
        std::cerr << "pass failed (" << status << ", listed " << listed
                  << "): " << err.str().substr(0, 500) << '\n';
        // Any mismatch ends the whole run, so no figures are printed from a pass that listed the
        // wrong pages.
        std::exit(1);
    }
    return elapsed;
}

double curlRun(const std::filesystem::path& folder, const std::vector<std::string>& addresses,
               bool parallel) {
    // One url and output pair per page for curl's --config; the inner block closes the stream, so
    // the file is complete before curl reads it.
    const std::filesystem::path config = folder / "curl.cfg";
    {
        std::ofstream out(config);
        for (const std::string& address : addresses) {
            out << "url = \"" << address << "\"\noutput = \"/dev/null\"\n";
        }
    }
    // --noproxy "*" keeps a proxy set in the environment from carrying the loopback requests.
    std::vector<std::string> args = {"curl",      "--silent", "--show-error",
                                     "--noproxy", "*",        "--no-progress-meter"};
    if (parallel) {
        args.insert(args.end(), {"--parallel", "--parallel-max", "16"});
    }
    args.insert(args.end(), {"--config", config.string()});
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    // posix_spawnp looks curl up on PATH; the timing includes starting the process.
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::cerr << "cannot start curl\n";
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double elapsed = seconds(Clock::now() - start);
    // Any curl error, or a curl ended by a signal, ends the run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "curl failed\n";
        std::exit(1);
    }
    return elapsed;
}

// Page i goes to host 1 + (i - 1) % hosts: with 50 hosts, page 50 goes to host 50 and page 51 back
// to host 1; with 1 host, every page goes to host 1.
std::vector<std::string> addresses(const LoopbackSites& sites, int pages, int hosts) {
    std::vector<std::string> list;
    for (int i = 1; i <= pages; ++i) {
        list.push_back(sites.url(1 + (i - 1) % hosts, "/site/" + std::to_string(i)));
    }
    return list;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const int farPages = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int nearPages = argc > 2 ? std::atoi(argv[2]) : 2000;
    LoopbackSites sites(50, &pageFor);

    {
        // The delay stays set through the polite case and is cleared only for the near case.
        sites.setDelay(std::chrono::milliseconds(50));
        korvane::test::TempFolder folder;
        const std::vector<std::string> list = addresses(sites, farPages, 50);
        writeList(folder.path(), list, "");
        headlessPass(folder.path(), list.size()); // the first pass stores the digests
        const double pass = headlessPass(folder.path(), 0);
        const double curlParallel = curlRun(folder.path(), list, true);
        // Only the first 200 pages, or all of them if there are fewer, are fetched one by one;
        // that time is then scaled up, for example by 1000 / 200 = 5.
        const std::vector<std::string> part(list.begin(),
                                            list.begin() + std::min<std::ptrdiff_t>(200, farPages));
        const double curlOneByOne =
            curlRun(folder.path(), part, false) * static_cast<double>(list.size()) / part.size();
        std::printf("far     %5d pages, 50 hosts, 50 ms: pass %6.2f s, curl --parallel-max 16 "
                    "%6.2f s, curl one by one %6.2f s (from %zu pages)\n",
                    farPages, pass, curlParallel, curlOneByOne, part.size());
        std::printf("far     pass / curl parallel = %.2f (target <= 1.25), pass / curl one by one "
                    "= %.3f\n",
                    pass / curlParallel, pass / curlOneByOne);
    }
    {
        korvane::test::TempFolder folder;
        const std::vector<std::string> list = addresses(sites, farPages, 1);
        writeList(folder.path(), list, "");
        headlessPass(folder.path(), list.size());
        // Reset after the storing pass, so the connection and request counts describe only the
        // measured pass.
        sites.resetCounts();
        const double pass = headlessPass(folder.path(), 0);
        std::printf("polite  %5d pages, 1 host, 50 ms: pass %6.2f s, at most %d connections at "
                    "once (target 2..4), %d connections for %d requests\n",
                    farPages, pass, sites.mostOpen(), sites.accepted(), sites.requests());
    }
    {
        // Passes this short are at the mercy of the machine's other work: five rounds, medians.
        sites.setDelay(std::chrono::milliseconds(0));
        korvane::test::TempFolder folder;
        korvane::test::TempFolder oneAtATimeFolder;
        const std::vector<std::string> list = addresses(sites, nearPages, 1);
        writeList(folder.path(), list, "");
        // The same list, with the fetch setting PARALLEL=1 in the second folder, for a
        // one-at-a-time pass.
        writeList(oneAtATimeFolder.path(), list, "[FETCH]\r\nPARALLEL=1\r\n");
        headlessPass(folder.path(), list.size());
        headlessPass(oneAtATimeFolder.path(), list.size());
        std::vector<double> pass;
        std::vector<double> oneAtATime;
        std::vector<double> curlOneByOne;
        std::vector<double> curlParallel;
        // The four measurements alternate within each round, so a change in the machine's load
        // falls on all of them alike.
        for (int round = 0; round < 5; ++round) {
            pass.push_back(headlessPass(folder.path(), 0));
            curlOneByOne.push_back(curlRun(folder.path(), list, false));
            oneAtATime.push_back(headlessPass(oneAtATimeFolder.path(), 0));
            curlParallel.push_back(curlRun(folder.path(), list, true));
        }
        const double p = median(pass);
        const double one = median(oneAtATime);
        const double c1 = median(curlOneByOne);
        const double cp = median(curlParallel);
        std::printf(
            "near    %5d pages, no delay, medians of 5: pass %6.3f s, PARALLEL=1 pass %6.3f "
            "s, curl one by one %6.3f s, curl --parallel-max 16 %6.3f s\n",
            nearPages, p, one, c1, cp);
        // Ratios of medians: values at or below the targets meet them.
        std::printf("near    pass / curl one by one = %.2f (target <= 1.1), PARALLEL=1 pass / curl "
                    "one by one = %.2f\n",
                    p / c1, one / c1);
    }
    return 0;
}
