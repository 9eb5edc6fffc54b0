#include "scan/scan_pass.h"

#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <clocale>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane::scan {
namespace {

using namespace std::chrono_literals;
using korvane::test::TempFolder;
using test::kAdded;
using test::kDigestA;
using test::kDigestB;
using test::kDigestC;
using test::logEntries;

using test::reasonText;
using test::Recorder;

class ScanPassTest : public ::testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_TIME, "C"); }

    void setPage(const std::string& name, const std::string& content) {
        m_pages.setPage(name, content);
    }
    int hits() { return m_pages.hits(); }
    std::string url(const std::string& name) const { return m_pages.url(name); }
    void writeSites(const std::vector<std::string>& values) { test::writeSites(m_folder, values); }

    store::SiteRecord record(int number) {
        const store::SiteRead read = store::SiteListFile(m_folder.path()).read(number);
        EXPECT_EQ(read.state, store::RecordState::Ok) << "site " << number;
        return read.record;
    }

    PassSummary run(ScanPass::Settings settings = {}) {
        store::SiteListFile sites(m_folder.path());
        ChangeLog log(m_folder.path());
        net::MD5Hash md5;
        const HasherSource hasher = [&md5]() -> net::MD5Hash& {
            return md5;
        };
        ScanPass pass(
            sites,
            [this](const std::string& address) {
                if (onFetch) {
                    onFetch(address);
                }
                return net::readUrl(address);
            },
            hasher, log, m_recorder, settings);
        return pass.run();
    }

    TempFolder m_folder;
    test::PageServer m_pages;
    Recorder m_recorder;
    std::function<void(const std::string&)> onFetch;
};

TEST_F(ScanPassTest, NewSiteIsListedStoredTrimmedAndLogged) {
    writeSites({"  Alpha  ^  " + url("a") + "  !" + kAdded});

    const PassSummary summary = run();

    EXPECT_EQ(summary.sites, 1);
    EXPECT_EQ(summary.changed, 1);
    EXPECT_EQ(summary.skipped, 0);
    EXPECT_FALSE(summary.hashFailed);
    const std::vector<std::string> expected = {"fetch " + url("a"),
                                               "page " + url("a") + " complete 6",
                                               "status Updating",
                                               std::string("digest ") + kDigestA,
                                               "changed " + url("a"),
                                               "yield",
                                               "finished"};
    EXPECT_EQ(m_recorder.events, expected);
    EXPECT_EQ(m_recorder.finished->changed, 1);

    const std::string file = m_folder.read("sites.ini");
    EXPECT_EQ(file, "[URL]\r\nURLCount=1\r\nURL 1=Alpha^" + url("a") + "!" + kDigestA + "\r\n");
    const auto entries = logEntries(m_folder.read("log.txt"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], std::make_pair(std::string("Alpha"), url("a")));
}

class UnchangedCheckValue : public ScanPassTest,
                            public ::testing::WithParamInterface<std::string> {};

TEST_P(UnchangedCheckValue, LeavesFileAndLogAlone) {
    writeSites({"Alpha^" + url("a") + "!" + GetParam()});
    const std::string before = m_folder.read("sites.ini");

    const PassSummary summary = run({true, 0ms});

    EXPECT_EQ(summary.changed, 0);
    EXPECT_EQ(m_folder.read("sites.ini"), before);
    EXPECT_FALSE(m_folder.exists("log.txt"));
    EXPECT_TRUE(m_recorder.changed.empty());
    EXPECT_TRUE(m_recorder.eventsStartingWith("yield").empty());
    EXPECT_EQ(m_recorder.eventsStartingWith("digest"),
              std::vector<std::string>{std::string("digest ") + kDigestA});
}

INSTANTIATE_TEST_SUITE_P(StoredForms, UnchangedCheckValue,
                         ::testing::Values(std::string(kDigestA),
                                           "184d29f0d757870b0accab9dfc532631",
                                           "   184d29f0d757870B0ACCAB9DFC532631  ",
                                           std::string("\t") + kDigestA + " "));

TEST_F(ScanPassTest, TwoChangedSitesAreListedAndLoggedInListOrder) {
    writeSites({"Alpha^" + url("a") + "!" + kAdded,
                std::string("Beta^") + url("b") + "!" + kDigestB,
                "Gamma^" + url("c") + "!0123456789ABCDEF0123456789ABCDEF"});

    const PassSummary summary = run();

    EXPECT_EQ(summary.sites, 3);
    EXPECT_EQ(summary.changed, 2);
    EXPECT_EQ(m_recorder.changed, (std::vector<std::string>{url("a"), url("c")}));
    EXPECT_EQ(record(1), (store::SiteRecord{"Alpha", url("a"), kDigestA}));
    EXPECT_EQ(record(2), (store::SiteRecord{"Beta", url("b"), kDigestB}));
    EXPECT_EQ(record(3), (store::SiteRecord{"Gamma", url("c"), kDigestC}));
    const auto entries = logEntries(m_folder.read("log.txt"));
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"Alpha", url("a")},
                                                                         {"Gamma", url("c")}}));

    // The stored digests make the next pass a quiet one.
    const std::string stored = m_folder.read("sites.ini");
    m_recorder = Recorder{};
    EXPECT_EQ(run().changed, 0);
    EXPECT_EQ(m_folder.read("sites.ini"), stored);
    EXPECT_EQ(logEntries(m_folder.read("log.txt")).size(), 2u);
}

// The list cannot be rewritten (here its lock cannot be taken): nothing found is logged, since a
// log line says its change was stored, and the pass tells why.
TEST_F(ScanPassTest, ChangesThatCannotBeStoredAreNotLoggedAndAreReported) {
    writeSites({"Alpha^" + url("a") + "!" + kAdded, "Beta^" + url("b") + "!" + kAdded});
    const std::string before = m_folder.read("sites.ini");
    std::filesystem::create_directory(m_folder.file("sites.ini.lock"));

    const PassSummary summary = run({true, 0ms});

    EXPECT_EQ(summary.changed, 2);
    EXPECT_EQ(summary.notStored, 2);
    EXPECT_EQ(m_recorder.finished->notStored, 2);
    EXPECT_EQ(m_recorder.eventsStartingWith("notstored"),
              (std::vector<std::string>{"notstored 1 the file is locked by another program",
                                        "notstored 1 the file is locked by another program"}));
    EXPECT_EQ(m_folder.read("sites.ini"), before);
    EXPECT_FALSE(m_folder.exists("log.txt"));
    EXPECT_EQ(m_recorder.logFailures, 0);

    // Once the list can be written, the next pass finds both again and stores and logs them.
    std::filesystem::remove(m_folder.file("sites.ini.lock"));
    m_recorder = Recorder{};
    const PassSummary next = run({true, 0ms});
    EXPECT_EQ(next.changed, 2);
    EXPECT_EQ(next.notStored, 0);
    EXPECT_EQ(record(1).checkValue, kDigestA);
    EXPECT_EQ(logEntries(m_folder.read("log.txt")).size(), 2u);
}

// Another process scanning the same folder stores the same new digest first: before this pass
// compares (then it neither lists nor logs the change), or after it listed the change but before
// it stores it (then the other process's log line is the one).
struct StoredElsewhere {
    const char* moment;
    bool listed;
};

class StoredByAnotherProcess : public ScanPassTest,
                               public ::testing::WithParamInterface<StoredElsewhere> {};

TEST_P(StoredByAnotherProcess, IsLoggedOnlyThere) {
    writeSites({"Alpha^" + url("a") + "!" + kAdded});
    const auto storeElsewhere = [this] {
        store::SiteListFile other(m_folder.path());
        ASSERT_TRUE(other.writeRecord(1, {"Alpha", url("a"), kDigestA}));
    };
    if (std::string(GetParam().moment) == "fetch") {
        onFetch = [&](const std::string&) {
            storeElsewhere();
        };
    } else {
        m_recorder.onYield = storeElsewhere;
    }

    const PassSummary summary = run({true, 200ms});

    EXPECT_EQ(m_recorder.changed.size(), GetParam().listed ? 1u : 0u);
    EXPECT_EQ(summary.changed, GetParam().listed ? 1 : 0);
    EXPECT_EQ(summary.notStored, 0);
    EXPECT_EQ(record(1).checkValue, kDigestA);
    EXPECT_FALSE(m_folder.exists("log.txt"));
}

INSTANTIATE_TEST_SUITE_P(Moments, StoredByAnotherProcess,
                         ::testing::Values(StoredElsewhere{"fetch", false},
                                           StoredElsewhere{"yield", true}));

TEST_F(ScanPassTest, LoggingOffStoresButWritesNoLog) {
    writeSites({"Alpha^" + url("a") + "!" + kAdded});
    run({false, 200ms});
    EXPECT_EQ(record(1).checkValue, kDigestA);
    EXPECT_EQ(m_recorder.changed.size(), 1u);
    EXPECT_FALSE(m_folder.exists("log.txt"));
}

class EmptyList : public ScanPassTest,
                  public ::testing::WithParamInterface<std::optional<std::string>> {};

TEST_P(EmptyList, FinishesWithoutFetching) {
    if (GetParam()) {
        m_folder.write("sites.ini", *GetParam());
    }
    const PassSummary summary = run();
    EXPECT_EQ(summary.sites, 0);
    EXPECT_EQ(m_recorder.events, std::vector<std::string>{"finished"});
    EXPECT_EQ(hits(), 0);
    EXPECT_FALSE(m_folder.exists("log.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, EmptyList,
    ::testing::Values(std::nullopt, std::optional<std::string>("[URL]\r\nURLCount=0\r\n"),
                      // records without a count are not part of the list
                      std::optional<std::string>("[URL]\r\nURL 1=Alpha^http://127.0.0.1:1/!x\r\n"),
                      std::optional<std::string>("")));

struct Unfetchable {
    // "" for an address nobody listens on, "-cut" for a cut-off transfer, "-garbled" for a body
    // that does not decode
    std::string page;
    std::string events;
    SkipReason reason;
};

void PrintTo(const Unfetchable& fetch, std::ostream* out) {
    *out << (fetch.page.empty() ? "unreachable" : fetch.page);
}

class SkippedSite : public ScanPassTest, public ::testing::WithParamInterface<Unfetchable> {};

TEST_P(SkippedSite, IsNeitherComparedNorStoredNorLogged) {
    setPage("empty", "");
    const std::string bad = GetParam().page.empty()         ? m_pages.deadAddress()
                            : GetParam().page == "-cut"     ? m_pages.cutUrl()
                            : GetParam().page == "-garbled" ? m_pages.garbledUrl()
                                                            : url(GetParam().page);
    // The good site first: its digest must not be taken for the bad site's.
    writeSites({"Alpha^" + url("a") + "!" + kAdded, "Bad^" + bad + "!" + kAdded,
                "Beta^" + url("b") + "!" + kAdded});

    const PassSummary summary = run({true, 1h});

    EXPECT_EQ(summary.changed, 2);
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(m_recorder.changed, (std::vector<std::string>{url("a"), url("b")}));
    EXPECT_EQ(m_recorder.eventsStartingWith("skip"),
              std::vector<std::string>{"skip 2 " + bad + " " + reasonText(GetParam().reason)});
    EXPECT_EQ(m_recorder.eventsStartingWith("page " + bad),
              std::vector<std::string>{"page " + bad + " " + GetParam().events});
    EXPECT_EQ(m_recorder.eventsStartingWith("digest"),
              (std::vector<std::string>{std::string("digest ") + kDigestA,
                                        std::string("digest ") + kDigestB}));
    EXPECT_EQ(record(2), (store::SiteRecord{"Bad", bad, kAdded}));
    EXPECT_EQ(record(3).checkValue, kDigestB);
    EXPECT_EQ(logEntries(m_folder.read("log.txt")).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Fetches, SkippedSite,
    ::testing::Values(Unfetchable{"", "partial 0", SkipReason::NoContent},
                      Unfetchable{"empty", "complete 0", SkipReason::NoContent},
                      Unfetchable{"-cut", "partial 10", SkipReason::CutOff},
                      Unfetchable{"-garbled", "partial 0", SkipReason::CutOff}));

TEST_F(ScanPassTest, ChangeAfterAZeroByteIsNoticed) {
    setPage("z", std::string("abc\0def", 7));
    writeSites({"Zero^" + url("z") + "!" + kAdded});
    run();
    // The digest covers all seven bytes, not only "abc".
    EXPECT_EQ(record(1).checkValue, "A5E4D5963AE44C1F4BFB37B1A3D55A3C");

    setPage("z", std::string("abc\0xyz", 7));
    m_recorder = Recorder{};
    run();
    EXPECT_EQ(m_recorder.changed, std::vector<std::string>{url("z")});
    EXPECT_EQ(record(1).checkValue, "75F3863A2E386DBDDC59FBDB1CA41944");
}

TEST_F(ScanPassTest, BrokenRecordsAreSkippedAndLaterSitesStillScanned) {
    m_folder.write("sites.ini", "[URL]\r\nURLCount=5\r\nURL 1=Alpha^" + url("a") + "!" + kAdded +
                                    "\r\nURL 2=no separators here\r\nURL 4=Wrong!order^" +
                                    url("b") + "\r\nURL 5=Gamma^" + url("c") + "!" + kAdded +
                                    "\r\n");

    const PassSummary summary = run();

    EXPECT_EQ(summary.sites, 5);
    EXPECT_EQ(summary.changed, 2);
    EXPECT_EQ(summary.skipped, 3);
    EXPECT_EQ(m_recorder.eventsStartingWith("skip"),
              (std::vector<std::string>{"skip 2  broken", "skip 3  broken", "skip 4  broken"}));
    EXPECT_EQ(m_recorder.changed, (std::vector<std::string>{url("a"), url("c")}));
    EXPECT_EQ(record(5).checkValue, kDigestC);
    EXPECT_EQ(hits(), 2);
}

struct Renumbering {
    int removeDuringYield; // the changed site during whose yield site 1 is removed
    std::chrono::milliseconds flushDelay;
    std::vector<std::string> skips; // "number site reason", the site by its page name
    bool betaStored;                // Beta's digest reached its new key 1
    bool gammaStored;               // Gamma's digest reached its new key 2
};

void PrintTo(const Renumbering& moment, std::ostream* out) {
    *out << "removed during yield " << moment.removeDuringYield << ", flush delay "
         << moment.flushDelay.count() << " ms";
}

class KeyReused : public ScanPassTest, public ::testing::WithParamInterface<Renumbering> {};

TEST_P(KeyReused, NoResultLandsUnderAnotherSitesKey) {
    writeSites({"Alpha^" + url("a") + "!" + kAdded, "Beta^" + url("b") + "!" + kAdded,
                "Gamma^" + url("c") + "!" + kAdded});
    int yields = 0;
    m_recorder.onYield = [&] {
        if (++yields == GetParam().removeDuringYield) {
            // What the site list editor does when the user removes the first site: Beta moves
            // to key 1, Gamma to key 2, key 3 is gone.
            store::SiteListFile(m_folder.path())
                .replaceAll({{"Beta", url("b"), kAdded}, {"Gamma", url("c"), kAdded}});
        }
    };

    const PassSummary summary = run({true, GetParam().flushDelay});

    std::vector<std::string> expectedSkips;
    for (const std::string& skip : GetParam().skips) {
        std::istringstream parts(skip);
        std::string number, page, reason;
        parts >> number >> page >> reason;
        expectedSkips.push_back("skip " + number + " " + (page == "-" ? "" : url(page)) + " " +
                                reason);
    }
    EXPECT_EQ(m_recorder.eventsStartingWith("skip"), expectedSkips);
    EXPECT_EQ(summary.skipped, static_cast<int>(expectedSkips.size()));

    const std::string file = m_folder.read("sites.ini");
    EXPECT_EQ(file.find("Alpha"), std::string::npos) << file;
    EXPECT_EQ(file.find("URL 3"), std::string::npos) << file;
    EXPECT_EQ(record(1),
              (store::SiteRecord{"Beta", url("b"), GetParam().betaStored ? kDigestB : kAdded}));
    EXPECT_EQ(record(2),
              (store::SiteRecord{"Gamma", url("c"), GetParam().gammaStored ? kDigestC : kAdded}));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KeyReused,
    ::testing::Values(
        // Alpha's result finds Beta under key 1; the pass goes on with key 2, now Gamma. A batched
        // result is checked when the batch is written, at the end.
        Renumbering{1, 0ms, {"1 a keyreused", "3 - broken"}, false, true},
        Renumbering{1, 1h, {"3 - broken", "1 a keyreused"}, false, true},
        // Alpha was stored before the edit; Beta's result finds Gamma under key 2.
        Renumbering{2, 0ms, {"2 b keyreused", "3 - broken"}, false, false},
        // Both results wait in the batch, and both keys hold other sites when it is written at
        // the end (after the missing key 3 was met).
        Renumbering{2, 1h, {"3 - broken", "1 a keyreused", "2 b keyreused"}, false, false}));

TEST_F(ScanPassTest, WithALongDelayRecordsAreStoredByTheEndOfThePass) {
    writeSites({"Alpha^" + url("a") + "!" + kAdded, "Beta^" + url("b") + "!" + kAdded,
                "Gamma^" + url("c") + "!" + kAdded});
    const std::string before = m_folder.read("sites.ini");
    std::vector<std::string> seenAtFetch;
    std::vector<std::string> loggedAtFetch;
    onFetch = [&](const std::string&) {
        seenAtFetch.push_back(m_folder.read("sites.ini"));
        loggedAtFetch.push_back(m_folder.read("log.txt"));
    };
    std::string seenAtFinish;
    m_recorder.onFinished = [&] {
        seenAtFinish = m_folder.read("sites.ini");
    };

    run({true, 1h});

    EXPECT_EQ(seenAtFetch, std::vector<std::string>(3, before));
    // A change is logged only once its record is stored.
    EXPECT_EQ(loggedAtFetch, std::vector<std::string>(3, ""));
    const std::string expected = "[URL]\r\nURLCount=3\r\nURL 1=Alpha^" + url("a") + "!" + kDigestA +
                                 "\r\nURL 2=Beta^" + url("b") + "!" + kDigestB +
                                 "\r\nURL 3=Gamma^" + url("c") + "!" + kDigestC + "\r\n";
    EXPECT_EQ(seenAtFinish, expected);
    EXPECT_EQ(m_folder.read("sites.ini"), expected);
}

TEST_F(ScanPassTest, WithoutDelayEachRecordIsStoredBeforeTheNextFetch) {
    writeSites({"Alpha^" + url("a") + "!" + kAdded, "Beta^" + url("b") + "!" + kAdded,
                "Gamma^" + url("c") + "!" + kAdded});
    std::vector<std::string> storedAtFetch;
    onFetch = [&](const std::string&) {
        std::string values;
        for (int i = 1; i <= 3; ++i) {
            values += record(i).checkValue == kAdded ? "-" : "+";
        }
        storedAtFetch.push_back(values);
    };
    // At the yield the record is not written yet, nor the log line.
    std::vector<std::string> atYield;
    m_recorder.onYield = [&] {
        atYield.push_back(std::to_string(logEntries(m_folder.read("log.txt")).size()) +
                          record(static_cast<int>(atYield.size()) + 1).checkValue);
    };

    run({true, 0ms});

    EXPECT_EQ(storedAtFetch, (std::vector<std::string>{"---", "+--", "++-"}));
    EXPECT_EQ(atYield,
              (std::vector<std::string>{std::string("0") + kAdded, std::string("1") + kAdded,
                                        std::string("2") + kAdded}));
}

// A page that takes its time must not hold back the record and the log line of the change
// before it: a pass ended during that fetch would leave the change logged but not stored, or
// neither, and the next pass would report it again.
TEST_F(ScanPassTest, ChangeIsStoredAndLoggedWhileTheNextPageTakesItsTime) {
    writeSites({"Alpha^" + url("a") + "!" + kAdded, "Held^" + m_pages.heldUrl() + "!" + kAdded,
                "Beta^" + url("b") + "!" + kAdded});
    std::string storedDuringWait;
    std::size_t loggedDuringWait = 0;
    onFetch = [&](const std::string& address) {
        if (address != m_pages.heldUrl()) {
            return;
        }
        // The fetch is under way: whatever stores the batch must do so without the pass. The log
        // line comes last, so once it is there the record must be stored.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (m_folder.read("log.txt").empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        loggedDuringWait = logEntries(m_folder.read("log.txt")).size();
        storedDuringWait = record(1).checkValue;
        m_pages.releaseHeld();
    };

    const PassSummary summary = run({true, 50ms});

    EXPECT_EQ(storedDuringWait, kDigestA);
    EXPECT_EQ(loggedDuringWait, 1u);
    EXPECT_EQ(summary.changed, 3);
    EXPECT_EQ(record(2).checkValue, "6582AF66FB933B503643EE8073AF5177");
    EXPECT_EQ(record(3).checkValue, kDigestB);
    EXPECT_EQ(logEntries(m_folder.read("log.txt")).size(), 3u);
}

// What a signal watcher does from its own thread while the pass waits for a page: the pending
// change is stored and logged, and the pass stores and logs nothing after it.
TEST_F(ScanPassTest, StoreAndStopFromAnotherThreadEndsThePass) {
    writeSites({"Alpha^" + url("a") + "!" + kAdded, "Beta^" + url("b") + "!" + kAdded,
                "Gamma^" + url("c") + "!" + kAdded});
    ScanPass* running = nullptr;
    onFetch = [&](const std::string& address) {
        if (address == url("b")) {
            std::thread([&] { running->storePendingAndStop(); }).join();
            EXPECT_EQ(record(1).checkValue, kDigestA);
        }
    };
    store::SiteListFile sites(m_folder.path());
    ChangeLog log(m_folder.path());
    net::MD5Hash md5;
    ScanPass pass(
        sites,
        [this](const std::string& address) {
            onFetch(address);
            return net::readUrl(address);
        },
        [&md5]() -> net::MD5Hash& { return md5; }, log, m_recorder, {true, 1h});
    running = &pass;

    pass.run();

    EXPECT_FALSE(m_recorder.finished);
    EXPECT_EQ(record(2).checkValue, kAdded);
    EXPECT_TRUE(m_recorder.eventsStartingWith("fetch " + url("c")).empty());
    EXPECT_EQ(logEntries(m_folder.read("log.txt")),
              (std::vector<std::pair<std::string, std::string>>{{"Alpha", url("a")}}));
}

TEST_F(ScanPassTest, StopAfterAYieldStoresWhatIsPendingAndEndsWithoutFinishing) {
    writeSites({"Alpha^" + url("a") + "!" + kAdded, "Beta^" + url("b") + "!" + kAdded,
                "Gamma^" + url("c") + "!" + kAdded});
    int yields = 0;
    m_recorder.onYield = [&] {
        ++yields;
    };
    m_recorder.stop = [&] {
        return yields == 2;
    };

    const PassSummary summary = run({true, 1h});

    EXPECT_EQ(summary.changed, 2);
    EXPECT_FALSE(m_recorder.finished);
    EXPECT_TRUE(m_recorder.eventsStartingWith("fetch " + url("c")).empty());
    EXPECT_EQ(record(1).checkValue, kDigestA);
    // Beta's result came after the stop: it is neither stored nor logged.
    EXPECT_EQ(record(2).checkValue, kAdded);
    EXPECT_EQ(logEntries(m_folder.read("log.txt")).size(), 1u);
}

TEST_F(ScanPassTest, PassLeftByAnExceptionStillStoresWhatIsPending) {
    writeSites({"Alpha^" + url("a") + "!" + kAdded, "Beta^" + url("b") + "!" + kAdded});
    onFetch = [&](const std::string& address) {
        if (address == url("b")) {
            throw std::runtime_error("fetch failed");
        }
    };
    EXPECT_THROW(run({true, 1h}), std::runtime_error);
    EXPECT_EQ(record(1).checkValue, kDigestA);
    EXPECT_EQ(record(2).checkValue, kAdded);
}

TEST_F(ScanPassTest, LogFailureIsReportedPerChangeAndThePassGoesOn) {
    std::filesystem::create_directory(m_folder.file("log.txt"));
    writeSites({"Alpha^" + url("a") + "!" + kAdded, "Beta^" + url("b") + "!" + kAdded});

    const PassSummary summary = run();

    EXPECT_EQ(m_recorder.logFailures, 2);
    EXPECT_EQ(summary.changed, 2);
    EXPECT_TRUE(m_recorder.finished);
    EXPECT_EQ(record(2).checkValue, kDigestB);
}

TEST_F(ScanPassTest, LogWithoutLoggingNeverFails) {
    std::filesystem::create_directory(m_folder.file("log.txt"));
    writeSites({"Alpha^" + url("a") + "!" + kAdded});
    run({false, 0ms});
    EXPECT_EQ(m_recorder.logFailures, 0);
}

} // namespace
} // namespace korvane::scan
