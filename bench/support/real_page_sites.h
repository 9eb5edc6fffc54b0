#pragma once

// The real-page corpus served on loopback as many sites: page i is "/i" on host i % hosts + 1
// (127.0.0.H), so a pass over the corpus spreads over the hosts as a site list does. Pages come
// back unchanged, or noisy: a visible line with a number that changes on every request, as a
// counter or a clock on a real page does, so every page's digest changes. A delay per answer
// stands for a far network (LoopbackSites::setDelay or ChildSites' own).

#include "loopback_sites.h"
#include "real_pages.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace korvane::bench {

inline constexpr int kRealPageHosts = 50;

enum class RealPageAnswers { Unchanged, Noisy };

// What LoopbackSites or ChildSites serves for the corpus; an unknown path gets an empty page.
inline LoopbackSites::PageFunction realPageFunction(std::vector<RealPage> pages,
                                                    RealPageAnswers answers) {
    auto shared = std::make_shared<const std::vector<RealPage>>(std::move(pages));
    auto served = std::make_shared<std::atomic<unsigned long>>(0);
    return [shared, served, answers](const std::string& path) -> std::string {
        const std::size_t index =
            path.size() > 1 ? std::strtoul(path.c_str() + 1, nullptr, 10) : shared->size();
        if (index >= shared->size()) {
            return {};
        }
        std::string page = (*shared)[index].bytes;
        if (answers == RealPageAnswers::Noisy) {
            const std::string noise = "<p>Served " + std::to_string(++*served) + "</p>";
            // Inside the body where there is one, so the line is visible text too.
            const std::size_t end = page.rfind("</body>");
            page.insert(end == std::string::npos ? page.size() : end, noise);
        }
        return page;
    };
}

// The host (counted from 1) and path of page index, for LoopbackSites::url or ChildSites::url.
inline int realPageHost(std::size_t index, int hosts = kRealPageHosts) {
    return static_cast<int>(index % static_cast<std::size_t>(hosts)) + 1;
}
inline std::string realPagePath(std::size_t index) {
    return '/' + std::to_string(index);
}

} // namespace korvane::bench
