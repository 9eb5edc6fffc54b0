// What "Ignore parts that change on every visit" costs once it has learned a site's noise, on real
// pages: the corpus served on loopback as 1,000 sites (the pages repeat), each with rotating
// noise put into its body (a banner of three offers and a counter of requests, both new on every
// request). Side by side in one run, two folders over the same sites: one with the option on and
// no filter of its own, one with the noise written away by hand (two ignore rules per site). After
// the option's first three passes (the first sees each page, the next ones learn), a pass must
// ask for each page about once (at most 1.1 requests per page) and take at most 1.3 x the time of
// the hand-filtered pass.
// Arguments: the corpus folder (or KORVANE_REAL_PAGES), then optionally the number of sites and
// of measured passes.

#include "cli/headless_scan.h"
#include "filter/filter_file.h"
#include "loopback_sites.h"
#include "measure.h"
#include "real_page_sites.h"
#include "real_pages.h"
#include "scan/change_log.h"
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
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace bench = korvane::bench;
namespace store = korvane::store;
using bench::median;

const std::vector<std::string> kHandRules{"^Offer of the day: \\d$", "^Served \\d+$"};

// Page index % corpus, with the noise just inside its body's end, where a real page's footer
// banner and counter would be; an element each, so the option can learn them by place.
bench::LoopbackSites::PageFunction noisyPages(std::vector<bench::RealPage> pages) {
    auto shared = std::make_shared<const std::vector<bench::RealPage>>(std::move(pages));
    auto served = std::make_shared<std::atomic<unsigned long>>(0);
    return [shared, served](const std::string& path) -> std::string {
        const std::size_t index = path.size() > 1 ? std::strtoul(path.c_str() + 1, nullptr, 10) : 0;
        std::string page = (*shared)[index % shared->size()].bytes;
        const unsigned long request = ++*served;
        const std::string noise =
            "<div class=\"promo\"><p>Offer of the day: " + std::to_string(request % 3) +
            "</p></div><p class=\"live\">Served " + std::to_string(request) + "</p>";
        const std::size_t end = page.rfind("</body>");
        page.insert(end == std::string::npos ? page.size() : end, noise);
        return page;
    };
}

void writeFolder(const korvane::test::TempFolder& folder, const bench::LoopbackSites& sites,
                 int count, bool learning) {
    std::vector<store::SiteRecord> records;
    const std::string added = korvane::scan::timeStamp(std::time(nullptr));
    for (int i = 0; i < count; ++i) {
        records.push_back({"Site " + std::to_string(i),
                           sites.url(bench::realPageHost(static_cast<std::size_t>(i)),
                                     bench::realPagePath(static_cast<std::size_t>(i))),
                           added});
    }
    store::SiteListFile(folder.path()).writeAll(records);
    if (learning) {
        folder.write("kv.ini", "[COMPARE]\r\nVOLATILE=1\r\n");
        return;
    }
    // Written at once: one rewrite of the file per site would dominate the set-up.
    std::string filters;
    for (const store::SiteRecord& site : records) {
        filters += "[" + korvane::filter::FilterFile::sectionOf(site.address) + "]\r\n";
        for (std::size_t rule = 0; rule < kHandRules.size(); ++rule) {
            filters += "IGNORE" + std::to_string(rule + 1) + "=" + kHandRules[rule] + "\r\n";
        }
    }
    folder.write(korvane::filter::FilterFile::kFileName, filters);
}

struct Pass {
    double seconds = 0;
    int reported = 0;
    int requests = 0;
    bool ok = false;
};

Pass pass(const korvane::test::TempFolder& folder, bench::LoopbackSites& sites) {
    std::ostringstream out;
    std::ostringstream err;
    sites.resetCounts();
    const auto start = Clock::now();
    const int status = korvane::cli::runHeadlessScan(folder.path(), out, err);
    Pass done;
    done.seconds = bench::seconds(Clock::now() - start);
    done.requests = sites.requests();
    const std::string text = out.str();
    done.reported = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    done.ok = status == 0;
    if (!done.ok) {
        std::cerr << "pass failed: " << err.str().substr(0, 300) << '\n';
    }
    return done;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::optional<std::vector<bench::RealPage>> pages = bench::loadRealPages(argc, argv);
    if (!pages) {
        return 2;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int measured = argc > 3 ? std::atoi(argv[3]) : 3;
    bench::LoopbackSites sites(bench::kRealPageHosts, noisyPages(std::move(*pages)));
    korvane::test::TempFolder learning;
    korvane::test::TempFolder hand;
    writeFolder(learning, sites, count, true);
    writeFolder(hand, sites, count, false);

    std::printf("%d sites of real pages with rotating noise\n", count);
    std::vector<double> learningTimes;
    std::vector<double> handTimes;
    double worstRequests = 0;
    const int learningPasses = 3;
    for (int round = 0; round < learningPasses + measured; ++round) {
        const Pass learned = pass(learning, sites);
        const Pass written = pass(hand, sites);
        if (!learned.ok || !written.ok) {
            return 1;
        }
        const double perPage = static_cast<double>(learned.requests) / count;
        std::printf("pass %d: option on %.2f s, %.2f requests per page, %d reported; hand "
                    "filters %.2f s, %d reported\n",
                    round + 1, learned.seconds, perPage, learned.reported, written.seconds,
                    written.reported);
        std::fflush(stdout);
        if (round >= learningPasses) {
            learningTimes.push_back(learned.seconds);
            handTimes.push_back(written.seconds);
            worstRequests = std::max(worstRequests, perPage);
        }
    }
    const double ratio = median(learningTimes) / median(handTimes);
    std::printf("after learning: at most %.2f requests per page (target at most 1.1); pass time "
                "%.2f x the hand-filtered pass (target at most 1.3)\n",
                worstRequests, ratio);
    return 0;
}
