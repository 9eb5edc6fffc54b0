/*
 * Tests for the page history store. Each test opens a HistoryStore on a file in a temporary
 * folder, writes batches of SiteResult built by fetched and failed, then checks what
 * latestVersions, siteState, versionCount, latestValidators and lastChangedAt report, and what
 * problem or failure say. Some tests shape the SQLite file directly through sqlite3: an older
 * schema, a damaged row, or a trigger that refuses inserts. Others fork processes, either to write
 * at the same time or to run without write permission. latestChange, unifiedDiff and expandPage
 * are checked on what the store keeps, and size caps are tested with noise pages that barely
 * compress.
 */
#include "history/history_store.h"
#include "history/latest_change.h"
#include "page/page_compression.h"

#include "scan_fixture.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace korvane::history {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Base time for every result; tests add offsets such as kT0 + 1s so the order of writes and their
// stored times is explicit.
const Clock::time_point kT0 = Clock::time_point(1'800'000'000s);

// A successful result. When no digest is passed, it is "D" plus std::hash of the page, so equal
// pages give equal digests within a run. Calling fetched again with the same page, even for
// another address, gives the same digest.
SiteResult fetched(const std::string& address, const std::string& page, Clock::time_point at,
                   std::string digest = {}) {
    SiteResult r;
    r.address = address;
    r.outcome = FetchOutcome::Fetched;
    r.fetchedAt = at;
    // The digest is what the store compares with the latest kept version's to decide whether to
    // keep a new version.
    r.digest = digest.empty() ? "D" + std::to_string(std::hash<std::string>{}(page)) : digest;
    r.page = page;
    return r;
}

// A result with no page and no digest, for outcomes that are not Fetched; siteState later returns
// the reason as passed.
SiteResult failed(const std::string& address, FetchOutcome outcome, const std::string& reason,
                  Clock::time_point at) {
    SiteResult r;
    r.address = address;
    r.outcome = outcome;
    r.reason = reason;
    r.fetchedAt = at;
    return r;
}

// The path the store itself uses, so tests that overwrite or edit the file touch the same one.
fs::path storeFile(const test::TempFolder& folder) {
    return folder.file(HistoryStore::kFileName);
}

// Pages of random bytes do not compress: each costs about its size.
std::string noisePage(int seed) {
    // Random bytes keep each page near its full size once compressed, which the size-cap tests
    // count on.
    std::string s(100000, '\0');
    // Seeding x from seed gives every seed its own page, so two noise pages never share a digest.
    unsigned x = static_cast<unsigned>(seed) * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        // Each step updates x and keeps its top byte, spreading byte values across the page.
        c = static_cast<char>(x >> 24);
    }
    return s;
}

TEST(HistoryStore, KeepsAVersionOnlyWhenTheDigestDiffersFromTheLatestKept) {
    test::TempFolder folder;
    HistoryStore store(storeFile(folder));
    const std::string a = "http://a.example/";
    ASSERT_TRUE(store.write({fetched(a, "one", kT0)}));
    // Same page a second later: its digest equals the latest kept one, so no new version.
    ASSERT_TRUE(store.write({fetched(a, "one", kT0 + 1s)}));
    EXPECT_EQ(store.versionCount(a), 1);
    ASSERT_TRUE(store.write({fetched(a, "two", kT0 + 2s)}));
    // Back to an earlier page is a change again: only the latest kept one counts.
    ASSERT_TRUE(store.write({fetched(a, "one", kT0 + 3s)}));
    ASSERT_TRUE(store.write({fetched(a, "one", kT0 + 4s)}));

    // Newest first. Five writes keep three versions: "one" at +3s, "two" at +2s and "one" at kT0.
    // The writes at +1s and +4s repeated the latest digest.
    const std::vector<Version> versions = store.latestVersions(a, 10);
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0].page, "one");
    EXPECT_EQ(versions[0].fetchedAt, kT0 + 3s);
    EXPECT_EQ(versions[1].page, "two");
    EXPECT_EQ(versions[2].page, "one");
    EXPECT_EQ(versions[2].fetchedAt, kT0);
    // An empty problem means no step failed.
    EXPECT_EQ(store.problem(), "");
}

TEST(HistoryStore, PagesComeBackByteForByteAndSurviveReopening) {
    test::TempFolder folder;
    // Passing the length keeps the embedded NUL and the bytes after it. The 21 also takes the
    // literal's terminating NUL, so the page ends in a zero byte.
    std::string page("head\0middle\r\n\xff\xfe tail", 21);
    // 20000 more bytes of (i * 7919) % 256 cover every byte value, making the round trip check
    // binary safety.
    for (int i = 0; i < 20000; ++i) {
        page += static_cast<char>((i * 7919) % 256);
    }
    {
        HistoryStore store(storeFile(folder));
        ASSERT_TRUE(store.write({fetched("http://a/", page, kT0, "ABC"),
                                 fetched("http://a/ ", "other site", kT0, "XYZ"),
                                 fetched("http://b/", "", kT0, "EMPTY")}));
    }
    // The writing store was destroyed at the end of the block, so this read-only store sees only
    // what reached the file.
    HistoryStore store(storeFile(folder), HistoryStore::Access::ReadOnly);
    const std::vector<Version> versions = store.latestVersions("http://a/", 5);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].page, page);
    EXPECT_EQ(versions[0].digest, "ABC");
    // The key is the address exactly as the scan compares it.
    EXPECT_EQ(store.latestDigest("http://a/ "), "XYZ");
    // Addresses are compared as stored, with no case folding, so the upper-case form finds
    // nothing.
    EXPECT_EQ(store.latestDigest("HTTP://A/"), std::nullopt);
    ASSERT_EQ(store.latestVersions("http://b/", 5).size(), 1u);
    EXPECT_EQ(store.latestVersions("http://b/", 5)[0].page, "");
}

TEST(HistoryStore, LatestOutcomeKeepsTheLastSuccessAcrossFailures) {
    test::TempFolder folder;
    HistoryStore store(storeFile(folder));
    const std::string a = "http://a/";
    ASSERT_TRUE(store.write({fetched(a, "page", kT0)}));
    ASSERT_TRUE(store.write(
        {failed(a, FetchOutcome::CouldNotFetch, "Couldn't connect to server", kT0 + 60s)}));
    // The failure sets outcome, reason and checkedAt, while lastSuccess stays at the time of the
    // last Fetched result.
    std::optional<SiteState> state = store.siteState(a);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->outcome, FetchOutcome::CouldNotFetch);
    EXPECT_EQ(state->reason, "Couldn't connect to server");
    EXPECT_EQ(state->checkedAt, kT0 + 60s);
    EXPECT_EQ(state->lastSuccess, kT0);

    // A second failure, with an empty reason, replaces the first; the kept version is untouched.
    ASSERT_TRUE(store.write({failed(a, FetchOutcome::TooLarge, "", kT0 + 120s)}));
    ASSERT_TRUE(store.write({failed("http://new/", FetchOutcome::CutOff, "Timeout", kT0)}));
    EXPECT_EQ(store.siteState(a)->outcome, FetchOutcome::TooLarge);
    EXPECT_EQ(store.siteState(a)->lastSuccess, kT0);
    // A site that never succeeded has a state but no lastSuccess and no versions.
    EXPECT_EQ(store.siteState("http://new/")->lastSuccess, std::nullopt);
    EXPECT_EQ(store.versionCount("http://new/"), 0);
    EXPECT_EQ(store.versionCount(a), 1);
}

TEST(HistoryStore, KeepsTheLastTenVersionsOfEachSite) {
    test::TempFolder folder;
    HistoryStore store(storeFile(folder));
    // 25 rounds of changed pages for both sites, trimmed to the newest ten each.
    for (int i = 0; i < 25; ++i) {
        // Two sites in one batch, so pruning one site never touches the other.
        ASSERT_TRUE(store.write(
            {fetched("http://a/", "a" + std::to_string(i), kT0 + i * 1s),
             fetched("http://b/", "b" + std::to_string(i % 3 == 0 ? 0 : i), kT0 + i * 1s)}));
    }
    const std::vector<Version> a = store.latestVersions("http://a/", 100);
    ASSERT_EQ(a.size(), 10u);
    // The ten newest of a are a24 down to a15.
    EXPECT_EQ(a.front().page, "a24");
    EXPECT_EQ(a.back().page, "a15");
    EXPECT_EQ(store.versionCount("http://b/"), 10);
}

TEST(HistoryStore, DropsTheOldestPagesOfAnySiteBeyondTheSizeCap) {
    test::TempFolder folder;
    // Room for three noise pages and the tables, not for four.
    constexpr std::int64_t kCap = 380000;
    // kCap is the byte limit the assertions below hold the store to.
    HistoryStore store(storeFile(folder), HistoryStore::Limits{10, kCap});
    ASSERT_TRUE(store.write({fetched("http://old/", noisePage(1), kT0)}));
    ASSERT_TRUE(store.write({fetched("http://mid/", noisePage(2), kT0 + 1s)}));
    ASSERT_TRUE(store.write({fetched("http://new/", noisePage(3), kT0 + 2s)}));
    // Three noise pages fit, so the oldest site's page is still kept.
    EXPECT_EQ(store.versionCount("http://old/"), 1);
    // A fourth page goes over the cap. The store drops the oldest page overall, old's, even though
    // it belongs to another site.
    ASSERT_TRUE(store.write({fetched("http://new/", noisePage(4), kT0 + 3s)}));

    // Compressed bytes, used bytes and the file's size on disk each stay within the cap.
    EXPECT_LE(store.compressedBytes(), kCap);
    EXPECT_LE(store.usedBytes(), kCap);
    EXPECT_LE(static_cast<std::int64_t>(fs::file_size(storeFile(folder))), kCap);
    EXPECT_EQ(store.versionCount("http://old/"), 0);
    EXPECT_EQ(store.versionCount("http://mid/"), 1);
    EXPECT_EQ(store.versionCount("http://new/"), 2);
    // The site's latest outcome stays although its pages went.
    EXPECT_TRUE(store.siteState("http://old/"));
}

TEST(HistoryStore, TwoProcessesWritingAtOnceLoseNothing) {
    test::TempFolder folder;
    const fs::path file = storeFile(folder);
    constexpr int kBatches = 60;
    constexpr int kSitesPerBatch = 20;
    std::vector<pid_t> children;
    // Two child processes each open their own store on the same file and write at the same time.
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            HistoryStore store(file);
            // A store that failed to open ends the child at once with a failing status.
            bool ok = store.problem().empty();
            for (int b = 0; ok && b < kBatches; ++b) {
                std::vector<SiteResult> batch;
                for (int s = 0; s < kSitesPerBatch; ++s) {
                    const std::string address =
                        "http://p" + std::to_string(p) + "/" + std::to_string(s);
                    // The page changes with b, so each batch keeps a new version for every site of
                    // the process.
                    batch.push_back(fetched(address,
                                            "page " + std::to_string(b) + std::string(2000, 'x'),
                                            kT0 + b * 1s));
                }
                // Both processes also write one shared site in every batch.
                batch.push_back(fetched("http://shared/",
                                        "p" + std::to_string(p) + " " + std::to_string(b),
                                        kT0 + b * 1s));
                ok = store.write(batch);
            }
            if (!ok) {
                // The exit status cannot carry the reason, so the child prints it before exiting.
                std::fprintf(stderr, "process %d: %s\n", p, store.problem().c_str());
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child that crashed or failed any write fails the test.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    HistoryStore store(file);
    for (int p = 0; p < 2; ++p) {
        for (int s = 0; s < kSitesPerBatch; ++s) {
            const std::string address = "http://p" + std::to_string(p) + "/" + std::to_string(s);
            const std::vector<Version> v = store.latestVersions(address, 100);
            // 60 changed batches per site, trimmed to ten.
            ASSERT_EQ(v.size(), 10u) << address;
            // The newest kept version is the last batch's page, number 59, and its time is the
            // site's checkedAt.
            EXPECT_EQ(v[0].page, "page " + std::to_string(kBatches - 1) + std::string(2000, 'x'));
            EXPECT_EQ(store.siteState(address)->checkedAt, kT0 + (kBatches - 1) * 1s);
        }
    }
    // Both processes changed the shared site on every write, and the result is still trimmed to
    // ten.
    EXPECT_EQ(store.versionCount("http://shared/"), 10);
    EXPECT_EQ(store.problem(), "");
}

TEST(HistoryStore, ADamagedFileFailsQuietlyAndSaysWhy) {
    test::TempFolder folder;
    std::string junk = "this is not a database, just some bytes\n";
    // Doubling the text gives at least 8192 bytes of junk in place of a database.
    while (junk.size() < 8192) {
        junk += junk;
    }
    folder.write(HistoryStore::kFileName, junk);
    HistoryStore store(storeFile(folder));
    // A write to a damaged file returns false rather than throwing, and reads come back empty.
    EXPECT_FALSE(store.write({fetched("http://a/", "page", kT0)}));
    EXPECT_TRUE(store.latestVersions("http://a/", 2).empty());
    // latestChange on such a store reports NothingKept.
    EXPECT_EQ(latestChange(store, "http://a/").state, LatestChange::State::NothingKept);
    EXPECT_NE(store.problem(), "");
    // The damaged file is left as it was for the user to look at.
    EXPECT_EQ(folder.read(HistoryStore::kFileName), junk);
}

// Runs body in a child process that cannot write into folder (root drops to nobody, who cannot
// write there either), and returns its exit status.
template <typename Body> int inReadOnlyFolder(const fs::path& folder, Body body) {
    ::chmod(folder.c_str(), 0555);
    // The body runs in a child, so the permission change and the dropped user never affect the
    // test process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Root ignores permission bits, so a root child switches to nobody first; 99 marks a
        // failure to switch.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(folder.c_str(), 0700);
    // 98 stands for a child that did not exit normally, such as one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST(HistoryStore, AReadOnlyFolderFailsQuietlyAndSaysWhy) {
    test::TempFolder folder;
    const fs::path file = storeFile(folder);
    // Returns 0 only when the write fails and problem explains why.
    const int status = inReadOnlyFolder(folder.path(), [&file] {
        HistoryStore store(file);
        const bool wrote = store.write({fetched("http://a/", "page", kT0)});
        return (!wrote && !store.problem().empty()) ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    // The failed write left no store file behind.
    EXPECT_FALSE(fs::exists(file));
}

TEST(HistoryStore, AnExistingStoreInAFolderTurnedReadOnlyFailsQuietly) {
    test::TempFolder folder;
    const fs::path file = storeFile(folder);
    {
        HistoryStore store(file);
        ASSERT_TRUE(store.write({fetched("http://a/", "page", kT0)}));
    }
    ::chmod(file.c_str(), 0644);
    const int status = inReadOnlyFolder(folder.path(), [&file] {
        HistoryStore store(file);
        const bool wrote = store.write({fetched("http://a/", "changed", kT0 + 1s)});
        return (!wrote && !store.problem().empty()) ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    // The write from the read-only folder changed nothing: only the first version is there.
    HistoryStore store(file);
    EXPECT_EQ(store.versionCount("http://a/"), 1);
}

TEST(LatestChange, TellsNothingKeptNoEarlierMarkupOnlyAndTextChangedApart) {
    test::TempFolder folder;
    HistoryStore store(storeFile(folder));
    const std::string a = "http://a/";
    // An empty store has nothing for the site.
    EXPECT_EQ(latestChange(store, a).state, LatestChange::State::NothingKept);

    // One version: there is nothing earlier to compare with.
    ASSERT_TRUE(store.write({fetched(a, "<html><body><p>Hello</p><script>t=1</script>", kT0)}));
    LatestChange change = latestChange(store, a);
    EXPECT_EQ(change.state, LatestChange::State::NoEarlier);
    EXPECT_EQ(change.newerFetchedAt, kT0);

    // Only the script's text differs, which is not visible text, so the change is MarkupOnly with
    // no hunks.
    ASSERT_TRUE(
        store.write({fetched(a, "<html><body><p>Hello</p><script>t=2</script>", kT0 + 5s)}));
    change = latestChange(store, a);
    EXPECT_EQ(change.state, LatestChange::State::MarkupOnly);
    EXPECT_TRUE(change.hunks.empty());

    // The visible text changes. The comparison is between the two newest versions, +5s and +9s.
    ASSERT_TRUE(store.write({fetched(a, "<html><body><p>Goodbye</p>", kT0 + 9s)}));
    change = latestChange(store, a);
    ASSERT_EQ(change.state, LatestChange::State::TextChanged);
    EXPECT_EQ(change.olderFetchedAt, kT0 + 5s);
    EXPECT_EQ(change.newerFetchedAt, kT0 + 9s);
    EXPECT_EQ(unifiedDiff(change.hunks), "@@ -1 +1 @@\n-Hello\n+Goodbye\n");
}

// Runs SQL on the file as another tool would.
void editFile(const fs::path& file, const std::string& sql) {
    // A connection of its own, apart from any HistoryStore on the file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    // sqlite3_exec runs every statement in the string, so one call can create a whole schema.
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // The message is copied before sqlite3_free releases it.
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    // The assertion comes after closing, because a failing ASSERT returns from the function and
    // would otherwise leave the handle open.
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

TEST(PageCompression, ChecksTheStoredSizeBeforeAllocatingAnything) {
    const std::string page(100000, 'x');
    const std::string compressed = page::compressPage(page);
    ASSERT_FALSE(compressed.empty());
    // Given the exact stored size, the page expands back unchanged.
    const page::ExpandedPage whole =
        page::expandPage(compressed, static_cast<std::int64_t>(page.size()));
    ASSERT_TRUE(whole.page.has_value()) << whole.problem;
    EXPECT_EQ(*whole.page, page);
    // An empty page with a stored size of zero is a valid page, not a problem.
    const page::ExpandedPage empty = page::expandPage(page::compressPage(""), 0);
    ASSERT_TRUE(empty.page.has_value()) << empty.problem;
    EXPECT_EQ(*empty.page, "");

    struct Case {
        const char* name;
        std::string compressed;
        std::int64_t size;
        const char* says;
    };
    // Each case pairs bytes with a stored size that must be refused, and a word the problem has to
    // contain.
    const std::vector<Case> cases{
        {"10^12", compressed, 1'000'000'000'000, "beyond the page limit"},
        {"3e9", compressed, 3'000'000'000, "beyond the page limit"},
        {"just over the limit", compressed, (std::int64_t{256} << 20) + 1, "beyond the page limit"},
        {"more than the compressed bytes can hold", page::compressPage("tiny"), 50'000'000,
         "can hold"},
        {"negative", compressed, -1, "negative"},
        {"one byte short", compressed, static_cast<std::int64_t>(page.size()) - 1, "more than"},
        {"one byte over", compressed, static_cast<std::int64_t>(page.size()) + 1, "not its stored"},
        {"cut short", compressed.substr(0, compressed.size() / 2),
         static_cast<std::int64_t>(page.size()), "damaged"},
        {"not zlib at all", std::string(64, '\x7f'), 100, "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const page::ExpandedPage result = page::expandPage(c.compressed, c.size);
        EXPECT_FALSE(result.page.has_value());
        EXPECT_NE(result.problem.find(c.says), std::string::npos) << result.problem;
    }
}

TEST(HistoryStore, ADamagedRowIsAProblemWithItsReasonAndTheOtherSitesStillRead) {
    test::TempFolder folder;
    const fs::path file = storeFile(folder);
    {
        HistoryStore store(file);
        ASSERT_TRUE(
            store.write({fetched("http://a/", "a one", kT0), fetched("http://b/", "b one", kT0)}));
        ASSERT_TRUE(store.write(
            {fetched("http://a/", "a two", kT0 + 1s), fetched("http://b/", "b two", kT0 + 1s)}));
    }
    // Gives a's newest version an impossible stored size of 10^12 bytes without touching its
    // compressed body.
    editFile(file, "UPDATE versions SET size = 1000000000000 WHERE id = (SELECT max(v.id) FROM "
                   "versions v JOIN sites s ON s.id = v.site_id WHERE s.address = 'http://a/')");
    // Both access modes must report the damaged row the same way.
    for (const auto access : {HistoryStore::Access::ReadOnly, HistoryStore::Access::ReadWrite}) {
        HistoryStore store(file, access);
        // The damaged newest row makes the whole read for a come back empty, and problem names the
        // site and the stored size.
        EXPECT_TRUE(store.latestVersions("http://a/", 2).empty());
        EXPECT_NE(store.problem().find("the page of http://a/ kept on"), std::string::npos)
            << store.problem();
        EXPECT_NE(store.problem().find("is damaged: its stored size, 1000000000000 bytes"),
                  std::string::npos)
            << store.problem();
        // The other site's rows are unaffected and still read.
        EXPECT_EQ(store.latestVersions("http://b/", 2).size(), 2u);
    }
}

TEST(HistoryStore, AReadThatFailsIsAProblemNotNothingKept) {
    test::TempFolder folder;
    const fs::path file = storeFile(folder);
    {
        HistoryStore store(file);
        std::vector<SiteResult> results;
        // 200 sites of 3000 bytes each make the file span many pages past the first.
        for (int i = 0; i < 200; ++i) {
            results.push_back(fetched("http://site" + std::to_string(i) + "/",
                                      std::string(3000, static_cast<char>('a' + i % 26)), kT0));
        }
        ASSERT_TRUE(store.write(results));
    }
    // Noise over everything after the file's first page, which holds the schema.
    std::string bytes = folder.read(HistoryStore::kFileName);
    ASSERT_GT(bytes.size(), 8192u);
    for (std::size_t i = 4096; i < bytes.size(); ++i) {
        // The noise depends only on i, so the run is the same every time.
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    }
    folder.write(HistoryStore::kFileName, bytes);
    HistoryStore store(file, HistoryStore::Access::ReadOnly);
    // The result is ignored: only the problem the read leaves behind is checked.
    store.latestVersions("http://site5/", 2);
    EXPECT_NE(store.problem().find("cannot read the page history"), std::string::npos)
        << store.problem();
    // A second store starts with no problem, which shows that latestValidators on a damaged file
    // reports one too.
    HistoryStore other(file, HistoryStore::Access::ReadOnly);
    other.latestValidators();
    EXPECT_NE(other.problem(), "");
}

TEST(HistoryStore, KeepsEachVersionsContentTypeAndReadsAFileFromBeforeIt) {
    test::TempFolder folder;
    const fs::path file = storeFile(folder);
    // A file as the store wrote it before content types were kept.
    editFile(file, R"sql(
CREATE TABLE sites(id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE, outcome INTEGER NOT NULL,
    reason TEXT NOT NULL, checked_at INTEGER NOT NULL, succeeded_at INTEGER);
CREATE TABLE versions(id INTEGER PRIMARY KEY, site_id INTEGER NOT NULL REFERENCES sites(id),
    digest TEXT NOT NULL, fetched_at INTEGER NOT NULL, size INTEGER NOT NULL,
    compressed_size INTEGER NOT NULL);
CREATE INDEX versions_by_site ON versions(site_id, id);
CREATE TABLE pages(version_id INTEGER PRIMARY KEY REFERENCES versions(id), body BLOB NOT NULL);
INSERT INTO sites VALUES(1, 'http://old/', 0, '', 1800000000000, 1800000000000);
)sql");
    {
        // Old versions get into that file the way the store put them there.
        const std::string compressed = page::compressPage("caf\xE9");
        // The page is bound as a parameter because the compressed body is binary.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO pages VALUES(1, ?1)", -1, &stmt, nullptr),
                  SQLITE_OK);
        // SQLITE_STATIC is enough because compressed outlives the step that reads it.
        sqlite3_bind_blob(stmt, 1, compressed.data(), static_cast<int>(compressed.size()),
                          SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        // Size 4 is the length of "caf\xE9", and compressed_size matches the blob just inserted.
        const std::string version = "INSERT INTO versions VALUES(1, 1, 'D1', 1800000000000, 4, " +
                                    std::to_string(compressed.size()) + ")";
        ASSERT_EQ(sqlite3_exec(db, version.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    {
        // Read-only, the file stays as it is and reads.
        HistoryStore store(file, HistoryStore::Access::ReadOnly);
        // Read-only access reads the old schema as it is, and gives an empty content type for the
        // old version.
        const std::vector<Version> versions = store.latestVersions("http://old/", 2);
        ASSERT_EQ(versions.size(), 1u) << store.problem();
        EXPECT_EQ(versions[0].page, "caf\xE9");
        EXPECT_EQ(versions[0].contentType, "");
        EXPECT_EQ(store.problem(), "");
    }
    {
        // Written to, it gains the column; the old version reads as before.
        HistoryStore store(file);
        // The writing store adds the content_type column, then keeps the new version with its
        // type.
        SiteResult next = fetched("http://old/", "caf\xE9 cr\xE8me", kT0 + 1s);
        next.contentType = "text/plain; charset=ISO-8859-1";
        ASSERT_TRUE(store.write({next})) << store.problem();
    }
    HistoryStore store(file, HistoryStore::Access::ReadOnly);
    const std::vector<Version> versions = store.latestVersions("http://old/", 2);
    ASSERT_EQ(versions.size(), 2u) << store.problem();
    // Newest first: the new version has its type, and the old one still reads with none.
    EXPECT_EQ(versions[0].contentType, "text/plain; charset=ISO-8859-1");
    EXPECT_EQ(versions[1].contentType, "");
    // The change as the changes window shows it, in UTF-8 by the kept content type.
    const LatestChange change = latestChange(store, "http://old/");
    ASSERT_EQ(change.state, LatestChange::State::TextChanged);
    // Both pages come out in UTF-8 in the diff: the Latin-1 bytes E9 and E8 become C3 A9 and C3
    // A8.
    EXPECT_EQ(unifiedDiff(change.hunks), "@@ -1 +1 @@\n-caf\xC3\xA9\n+caf\xC3\xA9 cr\xC3\xA8me\n");
}

} // namespace
TEST(HistoryStore, KeepsTheValidatorsOfTheLatestAnswerWithTheLatestVersion) {
    test::TempFolder folder;
    const fs::path file = storeFile(folder);
    // A file from before validators were kept: it gains their columns, empty for what is in it.
    editFile(file, R"sql(
CREATE TABLE sites(id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE, outcome INTEGER NOT NULL,
    reason TEXT NOT NULL, checked_at INTEGER NOT NULL, succeeded_at INTEGER,
    http_status INTEGER NOT NULL DEFAULT 0);
CREATE TABLE versions(id INTEGER PRIMARY KEY, site_id INTEGER NOT NULL REFERENCES sites(id),
    digest TEXT NOT NULL, fetched_at INTEGER NOT NULL, size INTEGER NOT NULL,
    compressed_size INTEGER NOT NULL, content_type TEXT NOT NULL DEFAULT '');
CREATE INDEX versions_by_site ON versions(site_id, id);
CREATE TABLE pages(version_id INTEGER PRIMARY KEY REFERENCES versions(id), body BLOB NOT NULL);
INSERT INTO sites VALUES(1, 'http://old/', 0, '', 1800000000000, 1800000000000, 200);
INSERT INTO versions VALUES(1, 1, 'D1', 1800000000000, 0, 0, '');
INSERT INTO pages VALUES(1, x'');
)sql");
    // Opening read-write on this older schema adds the validator columns, empty for the row
    // already there.
    HistoryStore store(file);
    // latestValidators gives one entry per address. The lambda flattens it to digest, etag,
    // lastModified and compared, or to nothing when the site has no entry.
    const auto validatorsOf = [&store](const std::string& address) {
        const auto all = store.latestValidators();
        const auto found = all.find(address);
        return found == all.end()
                   ? std::vector<std::string>{}
                   : std::vector<std::string>{found->second.digest, found->second.etag,
                                              found->second.lastModified, found->second.compared};
    };
    // Nor was a compared text's summary: none for what is in it.
    EXPECT_EQ(validatorsOf("http://old/"), (std::vector<std::string>{"D1", "", "", ""}))
        << store.problem();

    const auto answer = [](const std::string& page, const std::string& etag,
                           const std::string& date, Clock::time_point at) {
        SiteResult r = fetched("http://a/", page, at);
        r.etag = etag;
        r.lastModified = date;
        r.compared = "summary of " + page;
        return r;
    };
    ASSERT_TRUE(store.write({answer("one", "\"1\"", "day 1", kT0)})) << store.problem();
    // The digest of "one" as written, because fetched derives it from the page alone.
    const std::string one = fetched("", "one", kT0).digest;
    EXPECT_EQ(validatorsOf("http://a/"),
              (std::vector<std::string>{one, "\"1\"", "day 1", "summary of one"}));

    // The same page under other validators (left out, or carried again): they replace the old;
    // the summary stays the version's.
    SiteResult same = answer("one", "\"1b\"", "day 2", kT0 + 1s);
    // The answer carries no page. Its digest is still the latest version's, so its validators
    // replace the stored ones.
    same.pageIncluded = false;
    ASSERT_TRUE(store.write({same}));
    EXPECT_EQ(validatorsOf("http://a/"),
              (std::vector<std::string>{one, "\"1b\"", "day 2", "summary of one"}));
    // An empty etag also replaces the stored one, while the summary stays the version's.
    ASSERT_TRUE(store.write({answer("one", "", "day 3", kT0 + 2s)}));
    EXPECT_EQ(validatorsOf("http://a/"),
              (std::vector<std::string>{one, "", "day 3", "summary of one"}));
    // Three results with one digest keep a single version.
    EXPECT_EQ(store.versionCount("http://a/"), 1);

    // Validators of a result whose digest is not the latest version's are never kept with it.
    SiteResult stray = answer("other", "\"x\"", "day 4", kT0 + 3s);
    stray.pageIncluded = false;
    ASSERT_TRUE(store.write({stray}));
    EXPECT_EQ(validatorsOf("http://a/"),
              (std::vector<std::string>{one, "", "day 3", "summary of one"}));

    // A new page brings its own.
    ASSERT_TRUE(store.write({answer("two", "\"2\"", "day 5", kT0 + 4s)}));
    const std::string two = fetched("", "two", kT0).digest;
    EXPECT_EQ(validatorsOf("http://a/"),
              (std::vector<std::string>{two, "\"2\"", "day 5", "summary of two"}));

    // "Not modified" is a success that keeps no version and leaves the validators alone.
    ASSERT_TRUE(store.write({failed("http://a/", FetchOutcome::NotModified, "", kT0 + 5s)}));
    EXPECT_EQ(validatorsOf("http://a/"),
              (std::vector<std::string>{two, "\"2\"", "day 5", "summary of two"}));
    const std::optional<SiteState> state = store.siteState("http://a/");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->outcome, FetchOutcome::NotModified);
    EXPECT_EQ(state->lastSuccess, kT0 + 5s);
    EXPECT_EQ(outcomeText(state->outcome), "not modified");
}

TEST(HistoryStore, SizeCapKeepsEveryChangedSitesLatestChange) {
    test::TempFolder folder;
    // Room for about seven noise pages, not for the nine written.
    constexpr std::int64_t kCap = 800000;
    HistoryStore store(storeFile(folder), HistoryStore::Limits{10, kCap});
    Clock::time_point at = kT0;
    int seed = 0;
    // Each call writes a fresh noise page one second after the last, so every call keeps a new
    // version.
    const auto change = [&](const std::string& address) {
        ASSERT_TRUE(store.write({fetched(address, noisePage(++seed), at += 1s)}))
            << store.problem();
    };
    // The quiet site changed first, long ago; the busy one many times since.
    change("http://quiet/");
    change("http://quiet/");
    for (int i = 0; i < 5; ++i) {
        change("http://busy/");
    }
    change("http://late/");
    change("http://late/");

    EXPECT_LE(store.usedBytes(), kCap);
    // Quiet and late keep both their pages, the two that make their latest change; only busy's
    // older pages are dropped.
    EXPECT_EQ(store.versionCount("http://quiet/"), 2);
    EXPECT_EQ(store.versionCount("http://late/"), 2);
    // Busy keeps at least the two pages of its latest change, and fewer than its five.
    EXPECT_GE(store.versionCount("http://busy/"), 2);
    EXPECT_LT(store.versionCount("http://busy/"), 5);
    for (const char* site : {"http://quiet/", "http://busy/", "http://late/"}) {
        // Every site still has a change time after pruning.
        EXPECT_TRUE(store.lastChangedAt(site)) << site;
    }
    EXPECT_EQ(store.problem(), "");
}

// The clock was a day ahead when the first change came, then set right: "Last changed" is the
// stored time of the newest version, not the latest time any version holds.
TEST(HistoryStore, LastChangedIsTheNewestVersionsTimeWhenTheClockWasCorrected) {
    test::TempFolder folder;
    HistoryStore store(storeFile(folder));
    const std::string a = "http://a.example/";
    // Stored times run +24h, +25h, then kT0. The third version is the newest even though it
    // carries the earliest time.
    ASSERT_TRUE(store.write({fetched(a, "one", kT0 + 24h)}));
    ASSERT_TRUE(store.write({fetched(a, "two", kT0 + 25h)}));
    ASSERT_TRUE(store.write({fetched(a, "three", kT0)}));
    // lastChangedAt is the newest version's stored time, kT0, not the largest time stored.
    EXPECT_EQ(store.lastChangedAt(a), kT0);
    ASSERT_TRUE(store.write({fetched(a, "four", kT0 + 48h)}));
    EXPECT_EQ(store.lastChangedAt(a), kT0 + 48h) << "a time ahead is shown as it is stored";
    EXPECT_EQ(store.problem(), "");
}

TEST(HistoryStore, SizeCapTooSmallForEveryLatestChangeSaysSo) {
    test::TempFolder folder;
    // Room for three noise pages: three sites with a change each need six.
    constexpr std::int64_t kCap = 380000;
    HistoryStore store(storeFile(folder), HistoryStore::Limits{10, kCap});
    Clock::time_point at = kT0;
    int seed = 0;
    // Three sites with two pages each need six noise pages, and the cap holds three.
    for (const char* site : {"http://a/", "http://b/", "http://c/"}) {
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(store.write({fetched(site, noisePage(++seed), at += 1s)}));
        }
    }
    // The cap still holds, and problem says it cannot keep every latest change.
    EXPECT_LE(store.usedBytes(), kCap);
    EXPECT_NE(store.problem().find("too small to keep the latest change"), std::string::npos)
        << store.problem();
    // The newest change is the one kept.
    EXPECT_EQ(store.versionCount("http://c/"), 2);
}

// A step that fails half-way through a write takes back every step before it, and leaves no
// transaction open to block the next write.
TEST(HistoryStoreWrite, AFailingStepRollsBackTheWholeWrite) {
    test::TempFolder folder;
    HistoryStore store(storeFile(folder));
    ASSERT_TRUE(store.write({fetched("http://a/", "one", kT0)})) << store.problem();
    {
        // A second connection adds the trigger while the store stays open on the file.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storeFile(folder).c_str(), &db), SQLITE_OK);
        // The trigger aborts any insert into versions whose digest is 'bad'.
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse BEFORE INSERT ON versions "
                               "WHEN NEW.digest = 'bad' "
                               "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }

    // The refused result comes last, after a failure for b and a new page for a, so both earlier
    // steps must be rolled back.
    EXPECT_FALSE(store.write({failed("http://b/", FetchOutcome::CouldNotFetch, "down", kT0 + 1s),
                              fetched("http://a/", "two", kT0 + 1s),
                              fetched("http://c/", "three", kT0 + 1s, "bad")}));

    ASSERT_TRUE(store.failure().has_value());
    // A trigger's refusal is classed as Other, and its message reaches problem.
    EXPECT_EQ(store.failure()->reason, store::Reason::Other);
    EXPECT_NE(store.problem().find("refused by the test"), std::string::npos) << store.problem();
    // b got no state, a keeps one version with checkedAt still kT0, and c got nothing.
    EXPECT_FALSE(store.siteState("http://b/").has_value());
    EXPECT_EQ(store.versionCount("http://a/"), 1);
    ASSERT_TRUE(store.siteState("http://a/").has_value());
    EXPECT_EQ(store.siteState("http://a/")->checkedAt, kT0);
    EXPECT_EQ(store.versionCount("http://c/"), 0);

    // The next write of c, with an ordinary digest, succeeds: no transaction was left open.
    EXPECT_TRUE(store.write({fetched("http://c/", "three", kT0 + 2s)}));
    EXPECT_EQ(store.versionCount("http://c/"), 1);
}

TEST(HistoryStoreWrite, AFullDiskIsTheFailuresReason) {
    test::TempFolder folder;
    // A 1 MiB tmpfs over the folder. Without a mount the test is skipped.
    scan::test::TmpfsMount mount(folder.path(), "size=1m");
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.why() << ": a full disk is not tested";
    }
    HistoryStore store(storeFile(folder));
    ASSERT_TRUE(store.write({fetched("http://a/", "one", kT0)})) << store.problem();
    // The filler takes the space left in the mount.
    mount.fill("filler");
    // Bytes that do not compress, more than any free page of the file holds.
    std::string page(256 * 1024, '\0');
    std::uint32_t x = 12345;
    for (char& c : page) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }

    // The write fails, and failure classes the reason as DiskFull, with a sentence for the user.
    EXPECT_FALSE(store.write({fetched("http://a/", page, kT0 + 1s)}));

    ASSERT_TRUE(store.failure().has_value());
    EXPECT_EQ(store.failure()->reason, store::Reason::DiskFull) << store.problem();
    EXPECT_EQ(store::describe(*store.failure()), "The disk is full.");
}

} // namespace korvane::history
