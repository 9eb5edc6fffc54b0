// Two figures of the page history:
// 1. Visible text and line diff of two 1 MiB HTML pages that differ in a few places, beside GNU
//    diff -u run on the two pages' bytes (what a user would do by hand).
// 2. The store's size on disk for 1,000 sites with 10 versions of a 100 KiB page each, and again
//    after 5 more changed passes, against the 200 MiB cap.

#include "diff/line_diff.h"
#include "history/history_store.h"
#include "page/visible_text.h"

#include "measure.h"
#include "temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// The process environment that posix_spawnp hands on to diff.
extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
using korvane::bench::median;
using korvane::bench::milliseconds;
namespace diff = korvane::diff;
namespace history = korvane::history;
namespace page = korvane::page;
namespace fs = std::filesystem;

// Prose-like words, so the pages compress about as real pages do.
class Words {
public:
    // The seed is multiplied and offset, so nearby seeds such as 100 and 101 start from very
    // different states.
    explicit Words(unsigned seed) : m_state(seed * 2654435761u + 7) {}
    std::string next() {
        static const char* const kWords[] = {
            "the",     "page",    "watch",  "river",   "market",  "council", "report", "weather",
            "station", "number",  "street", "evening", "morning", "update",  "season", "price",
            "offer",   "article", "photo",  "comment", "share",   "reader",  "city",   "garden",
            "school",  "library", "train",  "delay",   "score",   "match",   "league", "winter",
        };
        // The same linear congruential step as in the page generator, wrapping modulo 2^32.
        m_state = m_state * 1103515245u + 12345u;
        std::string word = kWords[(m_state >> 16) % 32];
        // About one word in seven gets a number from 0 to 999 appended.
        if ((m_state >> 8) % 7 == 0) {
            word += std::to_string((m_state >> 4) % 1000);
        }
        return word;
    }

private:
    unsigned m_state;
};

// With the same seed, two variants share every word. They differ only in the script stamp and in
// paragraphs 997, 1994 and so on. Variant 0 adds nothing to those paragraphs.
std::string htmlPage(std::size_t size, unsigned seed, int variant) {
    Words words(seed);
    std::string page = "<!DOCTYPE html><html><head><title>Bench</title><script>var stamp=" +
                       std::to_string(variant) +
                       ";</script><style>p{margin:0}</style></head><body>\n";
    int paragraph = 0;
    while (page.size() < size) {
        ++paragraph;
        page += "<div class=\"item\"><h2>Heading " + std::to_string(paragraph) + "</h2><p>";
        for (int w = 0; w < 40; ++w) {
            page += words.next();
            // After words 8, 17, 26 and 35 the paragraph is closed and a new one opened, which
            // gives five <p> elements per item.
            page += w % 9 == 8 ? "</p>\n<p>" : " ";
        }
        // A few places differ between variants.
        if (variant != 0 && paragraph % 997 == 0) {
            page += " changed in variant " + std::to_string(variant);
        }
        page += "</p><ul><li>one</li><li>two &amp; three</li></ul></div>\n";
    }
    return page + "</body></html>\n";
}

// The time covers starting the process, diff itself and waiting for it. It returns -1 if diff
// cannot be started. The exit status is not examined; diff exits with 1 when the files differ.
double runDiffProcess(const fs::path& a, const fs::path& b) {
    const auto start = SteadyClock::now();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // diff's standard output goes to /dev/null, so writing its output to a terminal is not part of
    // the time.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string sa = a.string();
    std::string sb = b.string();
    // posix_spawnp takes non-const char pointers. `sa` and `sb` keep the two paths alive until the
    // child has been started.
    std::vector<char*> argv{const_cast<char*>("diff"), const_cast<char*>("-u"), sa.data(),
                            sb.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "diff", &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return milliseconds(SteadyClock::now() - start);
}

// Compares two 1 MiB pages of the same words (seed 1) that differ only where variants 1 and 2
// differ.
void textAndDiff() {
    const std::string before = htmlPage(1 << 20, 1, 1);
    const std::string after = htmlPage(1 << 20, 1, 2);
    korvane::test::TempFolder folder;
    folder.write("a.html", before);
    folder.write("b.html", after);

    std::vector<double> ours;
    std::vector<double> gnu;
    std::size_t hunks = 0;
    std::size_t lines = 0;
    // Seven rounds, each timing our extraction and diff first and then the diff process, so the
    // two alternate. Medians are reported.
    for (int run = 0; run < 7; ++run) {
        const auto start = SteadyClock::now();
        // The text of both pages is extracted in one call, and that call is inside the timing.
        const auto [a, b] = page::visibleTexts(before, after);
        const std::vector<diff::Hunk> diff = diff::lineDiff(a, b);
        ours.push_back(milliseconds(SteadyClock::now() - start));
        hunks = diff.size();
        lines = a.size();
        gnu.push_back(runDiffProcess(folder.file("a.html"), folder.file("b.html")));
    }
    std::printf("visible text + diff of two 1 MiB pages (%zu text lines, %zu hunks): median "
                "%.1f ms (target < 100 ms); diff -u on the raw pages: %.1f ms; ratio %.2f\n",
                lines, hunks, median(ours), median(gnu), median(ours) / median(gnu));
}

// Adds up the main file and its "-wal" and "-shm" companions. A file that does not exist adds 0,
// because the error_code overload reports the error instead of throwing.
std::uintmax_t storeSize(const fs::path& file) {
    std::uintmax_t total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code error;
        const auto size = fs::file_size(file.string() + suffix, error);
        total += error ? 0 : size;
    }
    return total;
}

void storeSize() {
    korvane::test::TempFolder folder;
    const fs::path file = folder.file(history::HistoryStore::kFileName);
    history::HistoryStore store(file);
    constexpr int kSites = 1000;
    std::vector<std::string> pages;
    // Sixteen base pages of 100 KiB from seeds 100 to 115, shared among the sites.
    for (int s = 0; s < 16; ++s) {
        pages.push_back(htmlPage(100 * 1024, static_cast<unsigned>(s + 100), 0));
    }
    const auto start = SteadyClock::now();
    std::uintmax_t rawBytes = 0;
    for (int pass = 0; pass < 15; ++pass) {
        // Batches of 100 sites, as a pass writes them.
        for (int first = 0; first < kSites; first += 100) {
            std::vector<history::SiteResult> batch;
            for (int s = first; s < first + 100; ++s) {
                history::SiteResult r;
                r.address = "http://127.0.0.1/site/" + std::to_string(s);
                r.fetchedAt = history::Clock::now();
                // Each version differs from the last, and from every other site's.
                r.page = pages[static_cast<std::size_t>((s + pass) % 16)] + "<!-- " +
                         std::to_string(s) + "/" + std::to_string(pass) + " -->";
                // A digest that is different for every site and pass, so each pass stores a new
                // version of every site.
                r.digest = std::to_string(s) + "/" + std::to_string(pass);
                rawBytes += r.page.size();
                batch.push_back(std::move(r));
            }
            // A failed batch prints the store's problem and ends this benchmark.
            if (!store.write(batch)) {
                std::printf("write failed: %s\n", store.problem().c_str());
                return;
            }
        }
        // Passes 9 and 14 are counted from 0, so these reports come after 10 versions and after 5
        // more.
        if (pass == 9 || pass == 14) {
            std::printf("after %2d passes: %.1f MiB of pages written, %.1f MiB compressed kept, "
                        "files %.1f MiB (cap 200 MiB; ratio to cap %.2f), %d versions of site 0, "
                        "%.1f s\n",
                        pass + 1, static_cast<double>(rawBytes) / 1048576.0,
                        static_cast<double>(store.compressedBytes()) / 1048576.0,
                        static_cast<double>(storeSize(file)) / 1048576.0,
                        static_cast<double>(storeSize(file)) / (200.0 * 1048576.0),
                        store.versionCount("http://127.0.0.1/site/0"),
                        milliseconds(SteadyClock::now() - start) / 1000.0);
        }
    }
}

} // namespace

// The diff figures are taken first, then the store's size.
int main() {
    textAndDiff();
    storeSize();
    return 0;
}
