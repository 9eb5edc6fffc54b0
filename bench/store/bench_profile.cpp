// Times the stored-data layer on a large site list: reading every record with a fresh object (one
// parse included), rewriting every record in one batch, and rewriting one record. Each figure is
// the median of several runs, in milliseconds; every write includes its fsync and rename.

#include "store/site_list_file.h"

#include "measure.h"
#include "temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using korvane::store::RecordState;
using korvane::store::SiteListFile;
using korvane::store::SiteRecord;
using Clock = std::chrono::steady_clock;

constexpr int kSites = 10'000;
constexpr int kRuns = 9;

double msSince(Clock::time_point start) {
    return korvane::bench::milliseconds(Clock::now() - start);
}

struct Figures {
    std::vector<double> runs;
    double median() const { return korvane::bench::median(runs); }
};

// About 100 characters, like a real record with a digest as its check value.
SiteRecord recordFor(int number, int generation) {
    char digest[33];
    std::snprintf(digest, sizeof digest, "%08X%08X%08X%08X", static_cast<unsigned>(number),
                  static_cast<unsigned>(generation), static_cast<unsigned>(number * 2654435761u),
                  static_cast<unsigned>(generation * 40503u + 7u));
    return {"Site number " + std::to_string(number),
            "http://www.example.org/news/section-" + std::to_string(number) + "/index.html?x=1",
            digest};
}

std::vector<SiteRecord> recordsFor(int generation) {
    std::vector<SiteRecord> records;
    records.reserve(kSites);
    for (int i = 1; i <= kSites; ++i) {
        records.push_back(recordFor(i, generation));
    }
    return records;
}

} // namespace

int main() {
    // Removed with everything in it however the program leaves.
    const korvane::test::TempFolder temp;
    const std::filesystem::path& folder = temp.path();

    if (!SiteListFile(folder).writeAll(recordsFor(0))) {
        std::fprintf(stderr, "cannot write the site list\n");
        return 1;
    }
    std::printf("sites.ini: %d sites, %ju bytes\n", kSites,
                static_cast<std::uintmax_t>(std::filesystem::file_size(folder / "sites.ini")));

    Figures readAll, parseOnly, batch, single, firstSingle;
    std::size_t checksum = 0;
    for (int run = 1; run <= kRuns; ++run) {
        {
            const auto start = Clock::now();
            const SiteListFile list(folder);
            const int count = list.count();
            for (int k = 1; k <= count; ++k) {
                const auto site = list.read(k);
                if (site.state != RecordState::Ok) {
                    std::fprintf(stderr, "site %d unreadable\n", k);
                    return 1;
                }
                checksum += site.record.checkValue.size();
            }
            readAll.runs.push_back(msSince(start));
        }
        SiteListFile list(folder);
        {
            // The count alone: the one parse of the file.
            const auto start = Clock::now();
            list.count();
            parseOnly.runs.push_back(msSince(start));
        }
        const auto records = recordsFor(run);
        {
            const auto start = Clock::now();
            if (!list.writeAll(records)) {
                return 1;
            }
            batch.runs.push_back(msSince(start));
        }
        {
            const auto start = Clock::now();
            if (!list.writeRecord(kSites / 2, recordFor(kSites / 2, run + 100))) {
                return 1;
            }
            single.runs.push_back(msSince(start));
        }
        {
            // A scan that stores a digest with an object that has not parsed the file yet.
            SiteListFile fresh(folder);
            const auto start = Clock::now();
            if (!fresh.writeRecord(kSites, recordFor(kSites, run + 200))) {
                return 1;
            }
            firstSingle.runs.push_back(msSince(start));
        }
    }

    std::printf("read count and all %d records, fresh object: %8.2f ms (target <= 30)\n", kSites,
                readAll.median());
    std::printf("  of which the count alone (the parse):        %8.2f ms\n", parseOnly.median());
    std::printf("rewrite all records in one batch:           %8.2f ms (target <= 50)\n",
                batch.median());
    std::printf("rewrite one record, parsed object:           %8.2f ms (target <= 20)\n",
                single.median());
    std::printf("rewrite one record, fresh object:            %8.2f ms\n", firstSingle.median());
    std::printf("(median of %d runs; checksum %zu)\n", kRuns, checksum);

    return 0;
}
