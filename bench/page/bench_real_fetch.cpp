// The real-page corpus served on loopback from 50 host names, fetched through the fetch engine:
// what a pass over real pages costs before any page is read, unchanged and noisy, with and
// without a delay per answer. Checks that every page arrives whole, so the served corpus can be
// trusted by the benchmarks that build on it.
//
// bench_real_fetch [corpus folder]   (or KORVANE_REAL_PAGES)

#include "net/fetch_engine.h"

#include "measure.h"
#include "real_page_sites.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace bench = korvane::bench;

struct Pass {
    double seconds = 0;
    std::size_t bytes = 0;
    std::size_t whole = 0; // pages that came back complete with status 200
    std::size_t exact = 0; // pages equal to the corpus's bytes
};

Pass fetchAll(const bench::LoopbackSites& sites, const std::vector<bench::RealPage>& pages) {
    korvane::net::FetchEngine engine;
    Pass pass;
    const auto start = SteadyClock::now();
    std::vector<korvane::net::FetchEngine::Ticket> tickets;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        tickets.push_back(engine.submit(sites.url(bench::realPageHost(i), bench::realPagePath(i))));
    }
    for (std::size_t i = 0; i < tickets.size(); ++i) {
        const korvane::net::FetchResult result = engine.wait(tickets[i]);
        pass.bytes += result.body.size();
        pass.whole += result.complete && result.status == 200 ? 1 : 0;
        pass.exact += result.body == pages[i].bytes ? 1 : 0;
    }
    pass.seconds = bench::seconds(SteadyClock::now() - start);
    return pass;
}

} // namespace

int main(int argc, char** argv) {
    const auto pages = bench::loadRealPages(argc, argv);
    if (!pages) {
        return 2;
    }
    std::printf("%zu real pages, %.1f MB, served from %d host names\n", pages->size(),
                static_cast<double>(bench::totalBytes(*pages)) / 1e6, bench::kRealPageHosts);
    bool sound = true;
    for (const auto answers : {bench::RealPageAnswers::Unchanged, bench::RealPageAnswers::Noisy}) {
        const bool noisy = answers == bench::RealPageAnswers::Noisy;
        bench::LoopbackSites sites(bench::kRealPageHosts, bench::realPageFunction(*pages, answers));
        for (const int delayMs : {0, 50}) {
            sites.setDelay(std::chrono::milliseconds(delayMs));
            std::vector<double> times;
            Pass pass;
            for (int run = 0; run < 3; ++run) {
                pass = fetchAll(sites, *pages);
                times.push_back(pass.seconds);
            }
            std::printf("%-9s %2d ms per answer: %7.1f ms a pass (median of 3), %5.1f MB, "
                        "%zu/%zu whole, %zu exact\n",
                        noisy ? "noisy" : "unchanged", delayMs, bench::median(times) * 1000,
                        static_cast<double>(pass.bytes) / 1e6, pass.whole, pages->size(),
                        pass.exact);
            sound =
                sound && pass.whole == pages->size() && pass.exact == (noisy ? 0 : pages->size());
        }
    }
    if (!sound) {
        std::printf("FAILED: a page did not arrive as served\n");
    }
    return sound ? 0 : 1;
}
