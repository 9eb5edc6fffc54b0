#include "scan/pass_builder.h"
#include "store/settings_file.h"

#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace korvane::scan {
namespace {

using korvane::test::TempFolder;

// What kv.ini asks of the comparison, as every pass reads it.
TEST(PassBuilderSettings, FollowKvIni) {
    struct Case {
        const char* kvIni; // nullptr: no kv.ini
        bool logEnabled;
        bool textOnly;
        bool volatileLines;
    };
    const Case cases[] = {
        {nullptr, true, false, false},
        {"[LOG]\r\nLOG=0\r\n", false, false, false},
        {"[COMPARE]\r\nTEXTONLY=1\r\n", true, true, false},
        {"[COMPARE]\r\nVOLATILE=1\r\n", true, false, true},
        {"[compare]\nvolatile= 1 \n", true, false, true},
        {"[COMPARE]\r\nVOLATILE=0\r\n", true, false, false},
        {"[COMPARE]\r\nVOLATILE=10\r\n", true, false, false},
        {"[LOG]\r\nLOG=0\r\n[COMPARE]\r\nTEXTONLY=1\r\nVOLATILE=1\r\n", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kvIni == nullptr ? "no kv.ini" : c.kvIni);
        TempFolder folder;
        if (c.kvIni != nullptr) {
            folder.write("kv.ini", c.kvIni);
        }
        const ScanPass::Settings settings = PassBuilder::readSettings(folder.path());
        EXPECT_EQ(settings.logEnabled, c.logEnabled);
        EXPECT_EQ(settings.textOnly, c.textOnly);
        EXPECT_EQ(settings.volatileLines, c.volatileLines);
        // The second copy can be fetched exactly when it is asked for.
        EXPECT_EQ(static_cast<bool>(settings.refetch), c.volatileLines);
    }
}

// How long the second copy waits: whole seconds up to five, anything else the default.
TEST(PassBuilderSettings, TheSecondCopysWaitFollowsKvIni) {
    struct Case {
        const char* stored; // nullptr: no such key
        int seconds;
    };
    const Case cases[] = {
        {nullptr, 1}, {"0", 0},   {" 3 ", 3}, {"5", 5}, {"9", 5}, {"99999999999999999999", 5},
        {"-1", 1},    {"1.5", 1}, {"two", 1}, {"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored == nullptr ? "no key" : c.stored);
        TempFolder folder;
        folder.write(
            "kv.ini",
            std::string("[COMPARE]\r\nVOLATILE=1\r\n") +
                (c.stored == nullptr ? "" : "VOLATILEWAIT=" + std::string(c.stored) + "\r\n"));
        EXPECT_EQ(PassBuilder::readSettings(folder.path()).volatileWait,
                  std::chrono::seconds(c.seconds));
    }
}

TEST(PassBuilderSettings, TheTimeLimitOfDrawnPagesFollowsKvIni) {
    struct Case {
        const char* stored; // nullptr: no such key
        int seconds;
    };
    const Case cases[] = {
        {nullptr, 15}, {"2", 2},   {" 30 ", 30}, {"120", 120}, {"121", 120},
        {"0", 15},     {"-1", 15}, {"1.5", 15},  {"", 15},     {"99999999999999999999", 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored == nullptr ? "no key" : c.stored);
        TempFolder folder;
        folder.write("kv.ini", c.stored == nullptr
                                   ? std::string("[LOG]\r\nLOG=1\r\n")
                                   : "[RENDER]\r\nTIMELIMIT=" + std::string(c.stored) + "\r\n");
        EXPECT_EQ(store::SettingsFile(folder.path()).read().renderLimitSeconds, c.seconds);
    }
}

class Counter : public ScanObserver {
public:
    std::vector<std::string> changed;
    void siteChanged(const std::string& address, const net::FetchResult&) override {
        changed.push_back(address);
    }
};

// The owner's choices win over kv.ini's; the second copy of a page goes through the fetch engine
// with the pages, not through the owner's refetch (which serves pages of the owner's fetch).
TEST(PassBuilder, HooksOverrideWhatKvIniSays) {
    std::setlocale(LC_TIME, "C");
    test::PageServer pages;
    TempFolder folder;
    folder.write("kv.ini", "[LOG]\r\nLOG=1\r\n[COMPARE]\r\nVOLATILE=1\r\nVOLATILEWAIT=0\r\n");
    test::writeSites(folder, {"A^" + pages.url("a") + "!" + test::kAdded});

    int refetched = 0;
    PassBuilder::Hooks hooks;
    hooks.logEnabled = false;
    hooks.refetch = [&refetched](const std::string& address) {
        ++refetched;
        return net::readUrl(address);
    };
    Counter counter;
    PassBuilder built(folder.path(), counter, std::move(hooks));
    EXPECT_FALSE(built.settings().logEnabled);
    EXPECT_TRUE(built.settings().volatileLines);
    EXPECT_NE(built.history(), nullptr);
    EXPECT_NE(built.engine(), nullptr);

    const PassSummary summary = built.run();
    EXPECT_EQ(summary.changed, 1);
    EXPECT_EQ(counter.changed, std::vector<std::string>{pages.url("a")});
    // A site's first pass has nothing to tell noise from: nothing is fetched twice.
    EXPECT_EQ(refetched, 0);
    // Once a version is kept, a changed page is fetched a second time, on the engine.
    pages.setPage("a", "<p>changed</p>");
    const int before = pages.hits();
    built.run();
    EXPECT_EQ(pages.hits() - before, 2);
    EXPECT_EQ(refetched, 0);
    // Logging was turned off by the owner: the change is stored but not logged.
    EXPECT_FALSE(folder.exists("log.txt"));
}

} // namespace
} // namespace korvane::scan
