/*
 * Exercises FilterFile, which keeps each site's page filter in filters.ini inside a given folder.
 * A filter holds a selector, ignore and strip rules, places the user chose, places the program
 * learned, an order flag and a switch to draw the page. Each test works in a fresh TempFolder and
 * checks both what read returns and the exact bytes on disk: CRLF lines, one section per site
 * address and numbered keys. The tests also show that a write takes filters.ini.lock and starts
 * from the file as it stands on disk, and that a refused or failed change leaves the file as it
 * was. Mutators return a store::Result whose failure names a Reason.
 */
#include "filter/filter_file.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace korvane::filter {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Lists the file names directly inside the folder. It is used to check that a write leaves only
// the ini and its lock, with no temporary file behind.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(FilterFile, WhatIsWrittenIsReadBackAndTheFileIsPlainIni) {
    TempFolder folder;
    FilterFile file(folder.path());
    const std::string site = "http://shop.example/prices";
    // A site with no section reads as an empty PageFilter.
    EXPECT_EQ(file.read(site), PageFilter{});
    EXPECT_FALSE(folder.exists("filters.ini")); // reading creates nothing

    ASSERT_TRUE(file.setSelect(site, "#main > p.item"));
    ASSERT_TRUE(file.addIgnore(site, "^Views: \\d+$"));
    ASSERT_TRUE(file.addIgnore(site, "generated at"));
    // Adding a rule that is already present still succeeds.
    ASSERT_TRUE(file.addIgnore(site, "generated at")); // already there: nothing added
    // addLearned takes several places at once; they are written as NOISE keys in the order given.
    ASSERT_TRUE(file.addLearned(site, {"#main > span.updated", "#main > p.token"}));
    ASSERT_TRUE(file.setSelect("http://other.example/", "table"));

    const PageFilter expected{"#main > p.item",
                              {"^Views: \\d+$", "generated at"},
                              {"#main > span.updated", "#main > p.token"}};
    EXPECT_EQ(file.read(site), expected);
    // A fresh object finds the same filter, so the result does not depend on state kept in memory.
    EXPECT_EQ(FilterFile(folder.path()).read(site), expected);
    // Keys are numbered from 1 for each kind, every line ends in CRLF, and a blank line separates
    // sections.
    EXPECT_EQ(folder.read("filters.ini"), "[http://shop.example/prices]\r\n"
                                          "SELECT=#main > p.item\r\n"
                                          "IGNORE1=^Views: \\d+$\r\n"
                                          "IGNORE2=generated at\r\n"
                                          "NOISE1=#main > span.updated\r\n"
                                          "NOISE2=#main > p.token\r\n"
                                          "\r\n"
                                          "[http://other.example/]\r\n"
                                          "SELECT=table\r\n");
    // The lock file stays in the folder after the write.
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"filters.ini", "filters.ini.lock"}));

    ASSERT_TRUE(file.removeLearned(site, "#main > span.updated"));
    EXPECT_EQ(file.read(site).learned, std::vector<std::string>{"#main > p.token"});
    // Places were learned in the old selector's scope: a new selector drops them.
    ASSERT_TRUE(file.setSelect(site, ""));
    EXPECT_EQ(file.read(site).select, "");
    EXPECT_EQ(file.read(site).ignore.size(), 2U);
    EXPECT_TRUE(file.read(site).learned.empty());

    ASSERT_TRUE(file.clear(site));
    EXPECT_EQ(file.read(site), PageFilter{});
    // Clearing takes out the site's section but leaves the blank separator line, so the file now
    // starts with one.
    EXPECT_EQ(folder.read("filters.ini"), "\r\n[http://other.example/]\r\nSELECT=table\r\n");
    EXPECT_EQ(file.read("http://other.example/").select, "table");
    ASSERT_TRUE(file.clear("http://never.example/")); // nothing to clear is no error
}

TEST(FilterFile, TheSwitchToDrawThePageIsKeptWithTheSitesFilter) {
    TempFolder folder;
    FilterFile file(folder.path());
    const std::string site = "http://shop.example/app";
    EXPECT_FALSE(file.anyRenders()); // no file yet
    // A Change with only render set leaves the rest of the site's filter untouched.
    FilterFile::Change on;
    on.render = true;
    ASSERT_TRUE(file.apply(site, on));
    EXPECT_TRUE(file.renders(site));
    // Lookup trims blanks and ignores letter case in the address.
    EXPECT_TRUE(file.renders("  HTTP://SHOP.example/app "));
    EXPECT_FALSE(file.renders("http://other.example/"));
    EXPECT_TRUE(file.anyRenders());
    // A switch alone is no filter of what is compared.
    EXPECT_EQ(file.read(site), PageFilter{});
    // The result is a section holding only RENDER=1.
    EXPECT_EQ(folder.read("filters.ini"), "[http://shop.example/app]\r\nRENDER=1\r\n");

    // Kept by writes of the rest of the filter, and gone when switched off.
    ASSERT_TRUE(file.setSelect(site, "#main"));
    EXPECT_TRUE(file.renders(site));
    FilterFile::Change off;
    off.render = false;
    // Switching off removes the RENDER line rather than writing 0; the section still holds the
    // selector.
    ASSERT_TRUE(file.apply(site, off));
    EXPECT_FALSE(file.renders(site));
    EXPECT_FALSE(file.anyRenders());
    EXPECT_EQ(file.read(site).select, "#main");
    EXPECT_EQ(folder.read("filters.ini"), "[http://shop.example/app]\r\nSELECT=#main\r\n");

    // By hand: only 1 is on, blanks and letter case of the key aside.
    const std::vector<std::pair<std::string, bool>> written = {
        {"render = 1", true}, {"RENDER=0", false},   {"RENDER=yes", false},
        {"RENDER=", false},   {"RENDERER=1", false}, {"Render=1 ", true},
    };
    for (const auto& [line, on] : written) {
        // Each case rewrites the file behind the object's back. renders and anyRenders still
        // follow the change, so both read the file on each call.
        folder.write("filters.ini", "[" + site + "]\r\n" + line + "\r\n");
        EXPECT_EQ(file.renders(site), on) << line;
        EXPECT_EQ(file.anyRenders(), on) << line;
    }
}

TEST(FilterFile, SitesAreFoundAsTheSetupDialogComparesAddresses) {
    TempFolder folder;
    FilterFile file(folder.path());
    // The site is stored as first given, with the tab and blanks removed. It is later found
    // whatever the case of any part, path included.
    ASSERT_TRUE(file.setSelect("  http://Shop.Example/Prices\t", "div"));
    EXPECT_EQ(file.read("http://shop.example/prices").select, "div");
    EXPECT_EQ(file.read("HTTP://SHOP.EXAMPLE/PRICES").select, "div");
    // A trailing slash makes a different address.
    EXPECT_EQ(file.read("http://shop.example/prices/").select, "");
    EXPECT_TRUE(file.addIgnore("http://shop.example/prices", "x"));
    // One section for both spellings.
    EXPECT_EQ(folder.read("filters.ini"),
              "[http://Shop.Example/Prices]\r\nSELECT=div\r\nIGNORE1=x\r\n");

    // A "]" would end the section's name.
    ASSERT_TRUE(file.setSelect("http://x.example/list?ids[]=3", "li"));
    ASSERT_TRUE(file.setSelect("http://x.example/list?ids[]=4", "td"));
    EXPECT_EQ(file.read("http://x.example/list?ids[]=3").select, "li");
    EXPECT_EQ(file.read("http://x.example/list?ids[]=4").select, "td");
    // Only the ] is written as %5D, and reading maps it back, so the two query addresses keep
    // separate sections.
    EXPECT_NE(folder.read("filters.ini").find("[http://x.example/list?ids[%5D=3]\r\n"),
              std::string::npos);
}

TEST(FilterFile, AHandEditedFileIsReadAndKeptByTheNextWrite) {
    TempFolder folder;
    // LF line ends, a byte-order mark, key names in any case, gaps and an order of their own in
    // the numbers, an empty rule, a note, another key, the site's section given twice, with a
    // key of the same name in each (both rules are kept; of two selectors the first counts).
    folder.write("filters.ini", "\xEF\xBB\xBF; Korvane's page filters\n"
                                "[http://a.example/]\n"
                                "select = div.news \n"
                                "ignore7=^third$\n"
                                "Ignore2=^first$\n"
                                "IGNORE3=\n"
                                "; learned by hand\n"
                                "noise10=li.b\n"
                                "NOTE=keep me\n"
                                "[http://b.example/]\n"
                                "SELECT=table\n"
                                "[HTTP://A.EXAMPLE/]\n"
                                "IGNORE5=^second$\n"
                                "ignore7=^also seventh$\n"
                                "SELECT=p.not-this-one\n"
                                "NOISE1=li.a\n"
                                "PLACE1=li.chosen\n"
                                "LEARNED1=^obsolete \\d+$\n");
    // The object is built after the file is written, so its first read sees the hand edits.
    FilterFile file(folder.path());
    // Rules of one kind are ordered by number across both sections, and a number given in both
    // sections (7) takes the first section's rule first. The empty IGNORE3 is dropped. Chosen
    // places (PLACE) come before learned ones (NOISE), and NOISE keys are ordered by number, 1
    // before 10. Only the first section's SELECT counts.
    const PageFilter before{"div.news",
                            {"^first$", "^second$", "^third$", "^also seventh$"},
                            {"li.chosen", "li.a", "li.b"}};
    EXPECT_EQ(file.read("http://a.example/"), before);
    // sections counts the site's sections, including those whose address differs only in letter
    // case.
    EXPECT_EQ(file.sections("http://a.example/"), 2U);
    EXPECT_EQ(file.read("http://b.example/").select, "table");

    ASSERT_TRUE(file.addIgnore("http://a.example/", "^fourth$"));
    // The next write merges the site into its first section. It keeps the byte-order mark, the
    // leading note and the NOTE key, turns LF into CRLF, writes keys in capitals and renumbers
    // them from 1 without gaps. The note inside the section moves after its keys, and LEARNED1 is
    // not written back.
    EXPECT_EQ(folder.read("filters.ini"), "\xEF\xBB\xBF; Korvane's page filters\r\n"
                                          "[http://a.example/]\r\n"
                                          "SELECT=div.news\r\n"
                                          "IGNORE1=^first$\r\n"
                                          "IGNORE2=^second$\r\n"
                                          "IGNORE3=^third$\r\n"
                                          "IGNORE4=^also seventh$\r\n"
                                          "IGNORE5=^fourth$\r\n"
                                          "PLACE1=li.chosen\r\n"
                                          "NOISE1=li.a\r\n"
                                          "NOISE2=li.b\r\n"
                                          "NOTE=keep me\r\n"
                                          "; learned by hand\r\n"
                                          "[http://b.example/]\r\n"
                                          "SELECT=table\r\n");
    PageFilter after = before;
    after.ignore.push_back("^fourth$");
    EXPECT_EQ(file.read("http://a.example/"), after);
    // After the merge only one section remains.
    EXPECT_EQ(file.sections("http://a.example/"), 1U);
}

// The places the user chose to ignore stay whatever the program's learning does; those it
// learned are left out only while it is on.
TEST(FilterFile, ChosenPlacesAreKeptApartFromLearnedNoise) {
    TempFolder folder;
    FilterFile file(folder.path());
    const std::string site = "http://a.example/";
    ASSERT_TRUE(file.addLearned(site, {"p.clock", "p.both"}));
    ASSERT_TRUE(file.addChosen(site, {"p.ad", "p.both"}));
    // Chosen places come first, and p.both, which is in both lists, appears once.
    EXPECT_EQ(file.read(site).learned, (std::vector<std::string>{"p.ad", "p.both", "p.clock"}));
    // With learning off (false), only the chosen places are returned.
    EXPECT_EQ(file.read(site, false).learned, (std::vector<std::string>{"p.ad", "p.both"}));
    // Chosen places are stored under PLACE keys, apart from the NOISE ones.
    EXPECT_NE(folder.read("filters.ini").find("PLACE1=p.ad\r\nPLACE2=p.both\r\n"),
              std::string::npos);

    // Removing a place takes it out of both the chosen and the learned lists.
    ASSERT_TRUE(file.removeLearned(site, "p.both"));
    EXPECT_EQ(file.read(site).learned, (std::vector<std::string>{"p.ad", "p.clock"}));
    // A new selector is a new scope: the places of the old one go, chosen or learned.
    ASSERT_TRUE(file.setSelect(site, "main"));
    EXPECT_EQ(file.read(site), (PageFilter{"main", {}, {}}));
}

TEST(FilterFile, AChangeMadeByAnotherProgramMeanwhileIsKept) {
    TempFolder folder;
    FilterFile file(folder.path());
    ASSERT_TRUE(file.addIgnore("http://a.example/", "one"));
    EXPECT_EQ(file.read("http://a.example/").ignore.size(), 1U);
    // A text editor saves between this object's read and its next write.
    folder.write("filters.ini", "[http://a.example/]\r\nIGNORE1=one\r\nIGNORE2=edited\r\n");
    ASSERT_TRUE(file.addIgnore("http://a.example/", "two"));
    // The new rule follows the edited one, so the write started from the file as it stood on disk.
    EXPECT_EQ(file.read("http://a.example/").ignore,
              (std::vector<std::string>{"one", "edited", "two"}));
}

TEST(FilterFile, TheWrittenRulesAreReplacedWholeAndTheLearnedOnesKept) {
    TempFolder folder;
    FilterFile file(folder.path());
    const std::string site = "http://a.example/";
    ASSERT_TRUE(file.addIgnore(site, "one"));
    ASSERT_TRUE(file.addIgnore(site, "two"));
    ASSERT_TRUE(file.setSelect(site, "main"));
    ASSERT_TRUE(file.addLearned(site, {"main > p.token", "main > p.views"}));
    FilterFile::Change change;
    change.select = "main";
    // ignore replaces the whole list. The repeated "three" is kept once, at its first position,
    // giving {"three", "one"}.
    change.ignore = std::vector<std::string>{"three", "one", "three"};
    // removeLearned takes out only the named place. The other learned place stays because the
    // selector is unchanged.
    change.removeLearned = {"main > p.views"};
    ASSERT_TRUE(file.apply(site, change));
    EXPECT_EQ(file.read(site), (PageFilter{"main", {"three", "one"}, {"main > p.token"}}));

    // A rule the file could not give back whole refuses the whole change.
    change.ignore = std::vector<std::string>{"fine", "line\nbreak"};
    change.select = "p";
    // One bad rule refuses the whole change with Reason::Refused, so even the new selector "p" is
    // not written.
    const store::Result refused = file.apply(site, change);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().reason, store::Reason::Refused);
    EXPECT_EQ(file.read(site).select, "main");

    // No written rule left, nor any other part: the site's section goes.
    FilterFile::Change empty;
    empty.select = "";
    empty.ignore = std::vector<std::string>{};
    empty.removeLearned = {"main > p.token"};
    // With the selector, every rule and the last place gone, the section itself is removed.
    ASSERT_TRUE(file.apply(site, empty));
    EXPECT_EQ(file.read(site), PageFilter{});
    EXPECT_EQ(folder.read("filters.ini").find("[http://a.example/]"), std::string::npos);
}

TEST(FilterFile, AValueThatWouldNotComeBackWholeIsRefusedAndNothingWritten) {
    TempFolder folder;
    FilterFile file(folder.path());
    ASSERT_TRUE(file.setSelect("http://a.example/", "div"));
    const std::string before = folder.read("filters.ini");
    // Each call is refused: a line break in a rule, a place 5000 characters long, CR LF in a
    // selector, and an empty site address.
    EXPECT_FALSE(file.addIgnore("http://a.example/", "one\ntwo"));
    EXPECT_FALSE(file.addLearned("http://a.example/", {"ok", std::string(5000, 'x')}));
    EXPECT_FALSE(file.setSelect("http://a.example/", "div\r\np"));
    EXPECT_FALSE(file.setSelect("", "div"));
    FilterFile::Change change;
    change.select = "p";
    change.addIgnore = {"fine", "bad\n"};
    // A single bad entry in addIgnore refuses the whole change, selector included.
    EXPECT_FALSE(file.apply("http://a.example/", change));
    // The refusals wrote nothing; the file is unchanged byte for byte.
    EXPECT_EQ(folder.read("filters.ini"), before);
}

// A rule with a blank at either end, or between quotes, is a rule the user meant exactly: it is
// quoted in the file and read back as it was given.
TEST(FilterFile, RulesWithBlanksAtTheirEndsComeBackExactly) {
    TempFolder folder;
    FilterFile file(folder.path());
    const std::vector<std::string> rules = {" people are looking", "Sold out ", "\"quoted\"",
                                            "plain", " "};
    FilterFile::Change change;
    change.ignore = rules;
    change.strip = std::vector<std::string>{" \\d+ views"};
    change.anyOrder = true;
    ASSERT_TRUE(file.apply("http://a.example/", change));
    const PageFilter read = file.read("http://a.example/");
    EXPECT_EQ(read.ignore, rules);
    EXPECT_EQ(read.strip, std::vector<std::string>{" \\d+ views"});
    EXPECT_TRUE(read.anyOrder);
    // Rules with a blank at either end, or a quote at both ends, are wrapped in one pair of
    // quotes, while plain is not. The inner quotes of "\"quoted\"" stay as they are, and reading
    // strips only the outer pair. anyOrder is written as ORDER=any.
    EXPECT_EQ(folder.read("filters.ini"), "[http://a.example/]\r\n"
                                          "IGNORE1=\" people are looking\"\r\n"
                                          "IGNORE2=\"Sold out \"\r\n"
                                          "IGNORE3=\"\"quoted\"\"\r\n"
                                          "IGNORE4=plain\r\n"
                                          "IGNORE5=\" \"\r\n"
                                          "STRIP1=\" \\d+ views\"\r\n"
                                          "ORDER=any\r\n");
    // --remove's change takes a rule out by its exact text, of whichever kind it is.
    FilterFile::Change remove;
    // The remove list matches by exact text in any kind: "Sold out " leaves ignore and " \\d+
    // views" leaves strip.
    remove.remove = {"Sold out ", " \\d+ views"};
    ASSERT_TRUE(file.apply("http://a.example/", remove));
    EXPECT_EQ(file.read("http://a.example/").ignore,
              (std::vector<std::string>{" people are looking", "\"quoted\"", "plain", " "}));
    EXPECT_TRUE(file.read("http://a.example/").strip.empty());
}

TEST(FilterFile, AFailedWriteLeavesTheOldFileWhole) {
    TempFolder folder;
    FilterFile file(folder.path());
    ASSERT_TRUE(file.setSelect("http://a.example/", "div"));
    const std::string before = folder.read("filters.ini");

    // As a full disk would: the temporary file cannot be written to its end.
    rlimit old{};
    // Saves the current limit so it can be restored afterwards.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the oversized write fails with an error instead, and the code can report it.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    // Sets a 4096-byte cap, which a 4500-byte place cannot fit under.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const store::Result written = file.addLearned("http://a.example/", {std::string(4500, 'x')});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // The limit and handler are restored before any assertion, so a failure here cannot leave them
    // in place for later tests.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.failure().reason, store::Reason::Other) << written.failure().detail;
    // The old file is intact, and only the ini and its lock remain, with no temporary file left
    // behind.
    EXPECT_EQ(folder.read("filters.ini"), before);
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"filters.ini", "filters.ini.lock"}));

    // Another writer holds the lock: the write gives up after its patience.
    const int holder =
        ::open((folder.path() / "filters.ini.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(holder, 0);
    // flock locks belong to an open file description, so this descriptor blocks the object's own
    // lock even within the same process.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const store::Result busy = file.clear("http://a.example/");
    ::close(holder);
    ASSERT_FALSE(busy);
    // The write gives up with LockBusy and changes nothing.
    EXPECT_EQ(busy.failure().reason, store::Reason::LockBusy);
    EXPECT_EQ(folder.read("filters.ini"), before);
    // Once the lock is released, the same clear succeeds.
    EXPECT_TRUE(file.clear("http://a.example/"));
}

TEST(FilterFile, TheSiteListIsNeverTouched) {
    TempFolder folder;
    // Puts a site list in the same folder, beside the filter file.
    folder.write("sites.ini", "[URL]\r\nURLCount=1\r\nURL 1=A^http://a.example/!x\r\n");
    FilterFile file(folder.path());
    ASSERT_TRUE(file.setSelect("http://a.example/", "div"));
    ASSERT_TRUE(file.addLearned("http://a.example/", {"^a$"}));
    ASSERT_TRUE(file.clear("http://a.example/"));
    // The site list keeps its bytes, and no lock file is made for it.
    EXPECT_EQ(folder.read("sites.ini"), "[URL]\r\nURLCount=1\r\nURL 1=A^http://a.example/!x\r\n");
    EXPECT_FALSE(folder.exists("sites.ini.lock"));
}

} // namespace
} // namespace korvane::filter
