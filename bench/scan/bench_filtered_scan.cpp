// Headless passes with and without page filters, side by side in one run, over loopback pages of
// 100 KB: 1,000 pages whose noise line changes on every request (the filter hides it, so a
// filtered pass stores but reports nothing while the unfiltered pass reports every page), and
// 2,000 unchanged pages (the digest short-cut: no extraction at all). The server runs in a child
// process. Arguments (optional): the number of noisy pages, of unchanged pages, of rounds.
// Beside the noisy pass, the cost of one page's compared text on its own: the pass works it out on
// its own thread, so a filtered pass costs about the unfiltered one plus that for each page.

#include "cli/headless_scan.h"
#include "filter/compared_text.h"
#include "filter/filter_file.h"
#include "loopback_sites.h"
#include "measure.h"
#include "scan/change_log.h"
#include "scan/scan_pass.h"
#include "store/site_list_file.h"
#include "temp_folder.h"

#include <algorithm>
#include <atomic>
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
using korvane::bench::median;

constexpr int kHosts = 20;
constexpr const char* kSelect = "#main > table.prices, #main > p";
const std::vector<std::string> kIgnore{"^Generated at request \\d+$", "^Sold out$"};
std::atomic<long> g_requests{0};

// About 100 KB of a shop page: a header, a menu, the watched part and a footer; the noise line
// (a request counter) stands inside the watched part, as a "generated at" line often does.
std::string page(const std::string& path) {
    const bool noisy = path.rfind("/noisy/", 0) == 0;
    std::string html = "<!DOCTYPE html><html><head><title>Shop</title><script>var x = 1;</script>"
                       "</head><body><header><h1>Shop " +
                       path + "</h1><nav><ul>";
    for (int i = 0; i < 200; ++i) {
        html += "<li><a href=\"/c/" + std::to_string(i) + "\">Category " + std::to_string(i) +
                "</a></li>";
    }
    html += "</ul></nav></header><div id=\"main\"><table class=\"prices\">";
    int row = 0;
    while (html.size() < 95 * 1024) {
        html += "<tr><td>Article " + std::to_string(row) + " of " + path +
                "</td><td class=\"p\">Price: " + std::to_string(10 + row % 90) + ".00</td></tr>\n";
        ++row;
    }
    html += "</table><p>Generated at request " +
            std::to_string(noisy ? g_requests.fetch_add(1) : 0) + "</p></div><footer>";
    while (html.size() < 100 * 1024) {
        html += "<p>Terms and conditions apply.</p>";
    }
    return html + "</footer></body></html>";
}

void writeSites(const korvane::test::TempFolder& folder, const bench::ChildSites& sites,
                const std::string& kind, int count, bool filtered) {
    std::vector<store::SiteRecord> records;
    const std::string added = scan::timeStamp(std::time(nullptr));
    for (int i = 1; i <= count; ++i) {
        records.push_back({"Site " + std::to_string(i),
                           sites.url(1 + (i - 1) % kHosts, "/" + kind + "/" + std::to_string(i)),
                           added});
    }
    store::SiteListFile(folder.path()).writeAll(records);
    if (filtered) {
        // Written at once: one rewrite of the file per site would dominate the set-up.
        std::string filters;
        for (const store::SiteRecord& site : records) {
            filters += "[" + korvane::filter::FilterFile::sectionOf(site.address) +
                       "]\r\nSELECT=" + std::string(kSelect) + "\r\nIGNORE1=" + kIgnore[0] +
                       "\r\nIGNORE2=" + kIgnore[1] + "\r\n";
        }
        folder.write(korvane::filter::FilterFile::kFileName, filters);
    }
}

// One pass; the number of changed addresses it printed, or -1 when it failed.
int pass(const korvane::test::TempFolder& folder, double& seconds) {
    std::ostringstream out;
    std::ostringstream err;
    const auto start = Clock::now();
    const int status = cli::runHeadlessScan(folder.path(), out, err);
    seconds = bench::seconds(Clock::now() - start);
    if (status != 0 || !err.str().empty()) {
        std::cerr << "pass failed: " << err.str().substr(0, 300) << '\n';
        return -1;
    }
    const std::string text = out.str();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

bool compare(const char* what, const bench::ChildSites& sites, const std::string& kind, int count,
             int rounds, double target) {
    korvane::test::TempFolder plain;
    korvane::test::TempFolder filtered;
    writeSites(plain, sites, kind, count, false);
    writeSites(filtered, sites, kind, count, true);
    double seconds = 0;
    // The first pass of each keeps a version of every page to compare with.
    if (pass(plain, seconds) != count || pass(filtered, seconds) != count) {
        return false;
    }
    std::vector<double> plainTimes;
    std::vector<double> filteredTimes;
    int plainChanged = 0;
    int filteredChanged = 0;
    for (int round = 0; round < rounds; ++round) {
        plainChanged = pass(plain, seconds);
        plainTimes.push_back(seconds);
        filteredChanged = pass(filtered, seconds);
        filteredTimes.push_back(seconds);
        if (plainChanged < 0 || filteredChanged < 0) {
            return false;
        }
    }
    const double ratio = median(filteredTimes) / median(plainTimes);
    std::printf("%s, %d pages of 100 KB: without filters %.2f s (%d reported), with filters "
                "%.2f s (%d reported): %.2f x (target at most %.1f x)\n",
                what, count, median(plainTimes), plainChanged, median(filteredTimes),
                filteredChanged, ratio, target);
    std::fflush(stdout);
    return true;
}

// The compared text of one noisy page and its summary, as the pass works them out, in ms.
double comparedTextMilliseconds() {
    korvane::filter::PageFilter filter;
    filter.select = kSelect;
    filter.ignore = kIgnore;
    const korvane::filter::CompiledFilter::Build built =
        korvane::filter::CompiledFilter::compile(filter);
    const std::string html = page("/noisy/1");
    std::vector<double> times;
    std::size_t lines = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < 100; ++i) {
            const std::vector<std::string> text = built.filter->comparedLines(html, {});
            lines += built.filter->summary(text).size() + text.size();
        }
        times.push_back(bench::milliseconds(Clock::now() - start) / 100);
    }
    return lines > 0 ? median(times) : -1;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const int noisy = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int still = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const bench::ChildSites sites(kHosts, &page);
    if (!compare("noise changes on every pass", sites, "noisy", noisy, rounds, 1.5)) {
        return 1;
    }
    std::printf("compared text of one noisy page, alone: %.3f ms\n", comparedTextMilliseconds());
    std::fflush(stdout);
    if (!compare("unchanged pages", sites, "still", still, rounds, 1.1)) {
        return 1;
    }
    return 0;
}
