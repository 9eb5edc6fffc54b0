// Headless passes over the real-page corpus (bench/corpus/fetch-real-pages.sh), served noisy from
// 50 host names by a child process, so every page's digest changes on every pass: the default
// pass beside text-only, two ignore rules per site, and the learning pass of "Ignore parts that
// change on every visit" (its second copy at once, and after the default wait). Each variant runs
// in a fresh folder: one pass keeps a version of every page, the next is timed. Rounds are paired
// (every variant once per round) and the median is given, with the CPU time per page and the
// peak resident size of the pass; then the same at a delay per answer.
//
// bench_real_scan [corpus folder] [rounds] [delay ms]   (or KORVANE_REAL_PAGES)

#include "cli/headless_scan.h"
#include "filter/filter_file.h"
#include "scan/change_log.h"
#include "store/site_list_file.h"

#include "loopback_sites.h"
#include "measure.h"
#include "real_page_sites.h"
#include "temp_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace bench = korvane::bench;

struct Variant {
    const char* name;
    const char* kvIni;
    bool ignoreRules;
};

const std::vector<Variant> kVariants = {
    {"default", "", false},
    {"text-only", "[COMPARE]\r\nTEXTONLY=1\r\n", false},
    {"two ignore rules", "", true},
    {"VOLATILE learning, no wait", "[COMPARE]\r\nVOLATILE=1\r\nVOLATILEWAIT=0\r\n", false},
    {"VOLATILE learning, default wait", "[COMPARE]\r\nVOLATILE=1\r\n", false},
};

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double seconds = 0;
    double cpu = 0;
    long peakKiB = 0;
    int reported = 0;
};

Figures pass(const korvane::test::TempFolder& folder) {
    std::ostringstream out;
    std::ostringstream err;
    bench::resetPeak();
    const double cpuBefore = cpuSeconds();
    const auto start = SteadyClock::now();
    korvane::cli::runHeadlessScan(folder.path(), out, err);
    Figures figures;
    figures.seconds = bench::seconds(SteadyClock::now() - start);
    figures.cpu = cpuSeconds() - cpuBefore;
    figures.peakKiB = bench::peakKiB();
    const std::string text = out.str();
    figures.reported = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    return figures;
}

Figures timedPass(const bench::ChildSites& sites, std::size_t pages, const Variant& variant) {
    korvane::test::TempFolder folder;
    std::vector<korvane::store::SiteRecord> records;
    const std::string added = korvane::scan::timeStamp(std::time(nullptr));
    std::string filters;
    for (std::size_t i = 0; i < pages; ++i) {
        records.push_back({"Page " + std::to_string(i),
                           sites.url(bench::realPageHost(i), bench::realPagePath(i)), added});
        if (variant.ignoreRules) {
            filters += "[" + korvane::filter::FilterFile::sectionOf(records.back().address) +
                       "]\r\nIGNORE1=^Served \\d+$\r\nIGNORE2=^Sold out$\r\n";
        }
    }
    korvane::store::SiteListFile(folder.path()).writeAll(records);
    if (!filters.empty()) {
        folder.write(korvane::filter::FilterFile::kFileName, filters);
    }
    if (*variant.kvIni != '\0') {
        folder.write("kv.ini", variant.kvIni);
    }
    pass(folder); // keeps a version of every page
    return pass(folder);
}

extern "C" char** environ;

// A program run with its arguments as given (no shell), its output dropped; its wall time, or -1
// when it could not be run or failed.
double runTool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = SteadyClock::now();
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const double seconds = bench::seconds(SteadyClock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// curl fetching every page at once (16 at a time) and urlwatch on the same pages (its second run,
// the first keeping what it compares with): plain, text-only (bs4's text) and two ignore rules
// (lines of the text dropped by grepi), each as close to Korvane's variant as urlwatch goes.
void otherTools(const bench::ChildSites& sites, std::size_t pages, int rounds) {
    korvane::test::TempFolder folder;
    std::string curlConfig;
    for (std::size_t i = 0; i < pages; ++i) {
        curlConfig += "url = \"" + sites.url(bench::realPageHost(i), bench::realPagePath(i)) +
                      "\"\noutput = /dev/null\n";
    }
    folder.write("curl.txt", curlConfig);
    std::vector<double> curlTimes;
    for (int round = 0; round < rounds; ++round) {
        curlTimes.push_back(runTool({"curl", "--silent", "--parallel", "--parallel-max", "16",
                                     "--config", folder.file("curl.txt").string()}));
    }
    std::printf("%-32s wall %6.2f s\n", "curl --parallel (16)", bench::median(curlTimes));
    struct Kind {
        const char* name;
        const char* filter;
    };
    const Kind kinds[] = {
        {"urlwatch, plain", ""},
        {"urlwatch, text (html2text bs4)", "filter:\n  - html2text: bs4\n"},
        {"urlwatch, two ignore rules", "filter:\n  - html2text: re\n  - grepi: '^Served \\d+$'\n"
                                       "  - grepi: '^Sold out$'\n"},
    };
    for (const Kind& kind : kinds) {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            korvane::test::TempFolder watch;
            std::string jobs;
            for (std::size_t i = 0; i < pages; ++i) {
                jobs += std::string(i == 0 ? "" : "---\n") + "name: page " + std::to_string(i) +
                        "\nurl: " + sites.url(bench::realPageHost(i), bench::realPagePath(i)) +
                        "\n" + kind.filter;
            }
            watch.write("urls.yaml", jobs);
            const std::vector<std::string> command = {"urlwatch",
                                                      "--urls",
                                                      watch.file("urls.yaml").string(),
                                                      "--config",
                                                      watch.file("urlwatch.yaml").string(),
                                                      "--cache",
                                                      watch.file("cache.db").string(),
                                                      "--hooks",
                                                      watch.file("hooks.py").string()};
            runTool(command);
            times.push_back(runTool(command));
        }
        std::printf("%-32s wall %6.2f s\n", kind.name, bench::median(times));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_TIME, "C");
    const auto pages = bench::loadRealPages(argc > 1 ? 2 : 1, argv);
    if (!pages) {
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int delayMs = argc > 3 ? std::atoi(argv[3]) : 0;
    auto serve = bench::realPageFunction(*pages, bench::RealPageAnswers::Noisy);
    const bench::ChildSites sites(bench::kRealPageHosts, [serve, delayMs](const std::string& path) {
        if (delayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        }
        return serve(path);
    });
    std::printf("%zu real pages, %.1f MB, noisy, %d hosts, %d ms per answer, %d rounds, %u cores\n",
                pages->size(), static_cast<double>(bench::totalBytes(*pages)) / 1e6,
                bench::kRealPageHosts, delayMs, rounds, std::thread::hardware_concurrency());
    std::vector<std::vector<Figures>> runs(kVariants.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t v = 0; v < kVariants.size(); ++v) {
            runs[v].push_back(timedPass(sites, pages->size(), kVariants[v]));
        }
    }
    double baseline = 0;
    for (std::size_t v = 0; v < kVariants.size(); ++v) {
        std::vector<double> seconds;
        std::vector<double> cpu;
        std::vector<double> peak;
        for (const Figures& figures : runs[v]) {
            seconds.push_back(figures.seconds);
            cpu.push_back(figures.cpu);
            peak.push_back(static_cast<double>(figures.peakKiB));
        }
        const double wall = bench::median(seconds);
        if (v == 0) {
            baseline = wall;
        }
        std::printf("%-32s wall %6.2f s  %5.2f x default  CPU %5.1f ms/page  peak %6.1f MB  "
                    "reported %d\n",
                    kVariants[v].name, wall, wall / baseline,
                    1000 * bench::median(cpu) / static_cast<double>(pages->size()),
                    bench::median(peak) / 1024, runs[v].back().reported);
    }
    otherTools(sites, pages->size(), rounds);
    return 0;
}
