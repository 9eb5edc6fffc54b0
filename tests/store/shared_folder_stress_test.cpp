// Several real processes write one folder's sites.ini through the store at the same time, the
// way a cron `korvane --scan` and the window's setup dialog do: scan-style batch rewrites of their
// own records in a loop, against editor-style adds. Afterwards every add must be there and every
// record must hold the last value its writer gave it.

#include "store/site_list_file.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvane::store {
namespace {

using test::TempFolder;

constexpr int kScanners = 2;
constexpr int kRecordsPerScanner = 10;
constexpr int kRewrites = 150; // batch rewrites per scanner
constexpr int kAdds = 100;
constexpr int kFirstAdded = kScanners * kRecordsPerScanner + 1;

SiteRecord scannedRecord(int number, int generation) {
    return {"Scanned " + std::to_string(number), "http://example.org/" + std::to_string(number),
            "GEN" + std::to_string(generation)};
}

SiteRecord addedRecord(int number) {
    return {"Added " + std::to_string(number), "http://example.net/" + std::to_string(number),
            "Sat, 05 Dec 2009 09:07:03 GMT"};
}

// A scan that stores new check values for its own sites again and again; exits with the number
// of writes that reported failure.
int scanner(const std::filesystem::path& folder, int index) {
    SiteListFile sites(folder);
    int failures = 0;
    for (int generation = 1; generation <= kRewrites; ++generation) {
        std::vector<std::pair<int, SiteRecord>> batch;
        for (int k = 1; k <= kRecordsPerScanner; ++k) {
            const int number = index * kRecordsPerScanner + k;
            // The pass reads the record before it stores the new value, as a scan does.
            if (sites.read(number).state != RecordState::Ok) {
                ++failures;
            }
            batch.emplace_back(number, scannedRecord(number, generation));
        }
        failures += sites.writeRecords(batch) ? 0 : 1;
    }
    return failures;
}

// An editor that adds one site after the other: the new count and the new record in one write.
int adder(const std::filesystem::path& folder) {
    ProfileFile file(folder / SiteListFile::kFileName);
    int failures = 0;
    for (int added = 0; added < kAdds; ++added) {
        const int number = kFirstAdded + added;
        const bool written = file.writeBatch(
            SiteListFile::kSection, {{std::string(SiteListFile::kCountKey), std::to_string(number)},
                                     {siteKey(number), joinRecord(addedRecord(number))}});
        failures += written ? 0 : 1;
    }
    return failures;
}

TEST(SharedFolder, WritersInSeveralProcessesLoseNothing) {
    TempFolder folder;
    {
        std::vector<SiteRecord> records;
        for (int number = 1; number < kFirstAdded; ++number) {
            records.push_back(scannedRecord(number, 0));
        }
        ASSERT_TRUE(SiteListFile(folder.path()).writeAll(records));
    }

    // The children wait on this pipe so that they all start writing at once.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int role = 0; role <= kScanners; ++role) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            while (::read(gate[0], &byte, 1) < 0) {
            }
            const int failures =
                role < kScanners ? scanner(folder.path(), role) : adder(folder.path());
            ::_exit(failures > 100 ? 100 : failures);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (std::size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
        ASSERT_TRUE(WIFEXITED(status)) << "writer " << i << " died";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed writes in writer " << i;
    }

    const SiteListFile sites(folder.path());
    int lostAdds = 0;
    int staleRecords = 0;
    for (int number = kFirstAdded; number < kFirstAdded + kAdds; ++number) {
        const SiteRead read = sites.read(number);
        lostAdds += read.state == RecordState::Ok && read.record == addedRecord(number) ? 0 : 1;
    }
    for (int number = 1; number < kFirstAdded; ++number) {
        const SiteRead read = sites.read(number);
        staleRecords +=
            read.state == RecordState::Ok && read.record == scannedRecord(number, kRewrites) ? 0
                                                                                             : 1;
    }
    std::printf("adds lost: %d of %d; records not holding their last value: %d of %d\n", lostAdds,
                kAdds, staleRecords, kFirstAdded - 1);
    EXPECT_EQ(sites.count(), kFirstAdded + kAdds - 1);
    EXPECT_EQ(lostAdds, 0);
    EXPECT_EQ(staleRecords, 0);
}

} // namespace
} // namespace korvane::store
