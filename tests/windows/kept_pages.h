#pragma once

#include "history/history_store.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace korvane::test {

// Keeps the pages in the folder's page history as the scan would, oldest first, one pass each an
// hour apart, so that the last one is the site's latest kept version.
inline void keepPages(const std::filesystem::path& folder, const std::string& address,
                      const std::vector<std::string>& pages,
                      const std::string& contentType = "text/html; charset=utf-8") {
    using namespace std::chrono_literals;
    history::HistoryStore store(folder / history::HistoryStore::kFileName);
    auto at = history::Clock::time_point(1'800'000'000s);
    int number = 0;
    for (const std::string& page : pages) {
        history::SiteResult result;
        result.address = address;
        result.fetchedAt = at;
        result.digest = "digest" + std::to_string(++number);
        result.page = page;
        result.contentType = contentType;
        store.write({result});
        at += 1h;
    }
}

} // namespace korvane::test
