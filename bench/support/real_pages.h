#pragma once

// The real-page corpus that page benchmarks read: the saved pages of the npm package
// htmlparser-benchmark, fetched by bench/corpus/fetch-real-pages.sh into a cache outside the tree.
// A benchmark takes the folder from its first argument or from KORVANE_REAL_PAGES.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace korvane::bench {

struct RealPage {
    std::string name; // the file's name in the corpus
    std::string bytes;
};

inline constexpr const char* kRealPagesVariable = "KORVANE_REAL_PAGES";

// The corpus's pages sorted by name, so every run sees them in one order; nothing, with the
// reason on stderr, when no folder was named or it holds no page.
inline std::optional<std::vector<RealPage>> loadRealPages(int argc, char** argv) {
    std::string folder;
    if (argc > 1) {
        folder = argv[1];
    } else if (const char* named = std::getenv(kRealPagesVariable); named != nullptr) {
        folder = named;
    }
    if (folder.empty()) {
        std::fprintf(stderr,
                     "No real-page corpus: give its folder as the first argument or in %s.\n"
                     "Fetch it with: export %s=\"$(bash bench/corpus/fetch-real-pages.sh)\"\n",
                     kRealPagesVariable, kRealPagesVariable);
        return std::nullopt;
    }
    std::vector<RealPage> pages;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".html") {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        pages.push_back({entry.path().filename().string(),
                         std::string(std::istreambuf_iterator<char>(file), {})});
    }
    if (error || pages.empty()) {
        std::fprintf(stderr,
                     "No real page in %s: fetch the corpus with "
                     "bench/corpus/fetch-real-pages.sh\n",
                     folder.c_str());
        return std::nullopt;
    }
    std::sort(pages.begin(), pages.end(),
              [](const RealPage& a, const RealPage& b) { return a.name < b.name; });
    return pages;
}

inline std::size_t totalBytes(const std::vector<RealPage>& pages) {
    std::size_t bytes = 0;
    for (const RealPage& page : pages) {
        bytes += page.bytes.size();
    }
    return bytes;
}

} // namespace korvane::bench
