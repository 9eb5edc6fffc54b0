/*
 * Tests SiteListFile and its helpers on sites.ini. parseCount reads the URLCount value, and
 * splitRecord and joinRecord convert the "name^address!checkValue" values stored under "URL n"
 * keys. The writers rewrite, patch, renumber or delete the list, and problem() names why a file
 * cannot be read as a list. Each test puts raw text into a TempFolder, builds a SiteListFile on
 * it, and checks reads or the exact bytes written. Writers keep foreign sections and lines, fail
 * without recreating a vanished folder, and the guarded writer decides by the file as it is at
 * write time.
 */
#include "store/site_list_file.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane::store {
namespace {

using test::TempFolder;

// ---- the count ----

struct CountCase {
    const char* text;
    // The expected count; values above the int16 range are clamped to 32767.
    std::int16_t count;
};

class SiteCount : public testing::TestWithParam<CountCase> {};

// Leading blanks and tabs are skipped, the leading number is read and the rest ignored, so "5 6"
// gives 5. Fractions round to the nearest integer ("2.4" gives 2, "2.6" gives 3). A negative or
// non-numeric start gives 0, and anything above 32767 gives 32767.
TEST_P(SiteCount, IsTheLeadingNumber) {
    EXPECT_EQ(parseCount(GetParam().text), GetParam().count) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteCount,
                         testing::Values(CountCase{"", 0}, CountCase{"0", 0}, CountCase{"3", 3},
                                         CountCase{"12", 12}, CountCase{"   7", 7},
                                         CountCase{"\t 8", 8}, CountCase{"12abc", 12},
                                         CountCase{"5 6", 5}, CountCase{"abc", 0},
                                         CountCase{"x12", 0}, CountCase{"-4", 0},
                                         CountCase{"2.4", 2}, CountCase{"2.6", 3},
                                         CountCase{"32767", 32767}, CountCase{"32768", 32767},
                                         CountCase{"99999999999999999999", 32767}));

// With no file the count is 0 and no file is made. Each later check builds a new object after the
// file changed, so "  12 sites" yields 12 and lowercase names also match.
TEST(SiteListFile, CountComesFromTheFile) {
    TempFolder folder;
    SiteListFile list(folder.path());
    EXPECT_EQ(list.count(), 0); // no file
    EXPECT_FALSE(folder.exists("sites.ini"));

    folder.write("sites.ini", "[URL]\r\nURLCount=  12 sites\r\n");
    EXPECT_EQ(SiteListFile(folder.path()).count(), 12);
    folder.write("sites.ini", "[url]\nurlcount=4\n");
    EXPECT_EQ(SiteListFile(folder.path()).count(), 4);
    // Records without a URLCount key, or an empty URLCount value, give 0.
    folder.write("sites.ini", "[URL]\r\nURL 1=a^b!c\r\n");
    EXPECT_EQ(SiteListFile(folder.path()).count(), 0); // no count key
    folder.write("sites.ini", "[URL]\r\nURLCount=\r\n");
    EXPECT_EQ(SiteListFile(folder.path()).count(), 0);
}

// ---- splitting a record ----

struct SplitCase {
    const char* value;
    RecordState state;
    SiteRecord record;
};

class SiteRecordSplit : public testing::TestWithParam<SplitCase> {};

// The first "^" ends the name, the first "!" after it ends the address, and all three parts are
// trimmed of blanks and tabs. So "n^a^b!c" keeps "a^b" as the address, and "n^a!c!d^e" keeps
// "c!d^e" as the check value. "n!a^c" is Broken because no "!" follows the "^". An empty value is
// Missing, not Broken.
TEST_P(SiteRecordSplit, FollowsTheFirstSeparators) {
    const SplitCase& c = GetParam();
    const SiteRead read = splitRecord(c.value);
    EXPECT_EQ(read.state, c.state) << c.value;
    EXPECT_EQ(read.record, c.record) << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SiteRecordSplit,
    testing::Values(SplitCase{"News^http://a.example/!0123456789ABCDEF0123456789ABCDEF",
                              RecordState::Ok,
                              {"News", "http://a.example/", "0123456789ABCDEF0123456789ABCDEF"}},
                    SplitCase{"  News  ^ http://a/ !  Sat, 05 Dec 2026 10:11:12 GMT  ",
                              RecordState::Ok,
                              {"News", "http://a/", "Sat, 05 Dec 2026 10:11:12 GMT"}},
                    SplitCase{"\tN\t^\tA\t!\tC\t", RecordState::Ok, {"N", "A", "C"}},
                    SplitCase{"^!", RecordState::Ok, {"", "", ""}},
                    SplitCase{"n^a^b!c", RecordState::Ok, {"n", "a^b", "c"}},
                    SplitCase{"n^a!c!d^e", RecordState::Ok, {"n", "a", "c!d^e"}},
                    SplitCase{"", RecordState::Missing, {}},
                    SplitCase{"just a name", RecordState::Broken, {}},
                    SplitCase{"n^a", RecordState::Broken, {}},
                    SplitCase{"n!a", RecordState::Broken, {}},
                    SplitCase{"n!a^c", RecordState::Broken, {}}));

// Keys are "URL " plus the number. An empty record joins to "^!". Joining and splitting
// round-trips query strings and non-ASCII names.
TEST(SiteListFile, KeysAndJoinedRecords) {
    EXPECT_EQ(siteKey(1), "URL 1");
    EXPECT_EQ(siteKey(12), "URL 12");
    EXPECT_EQ(siteKey(32767), "URL 32767");
    EXPECT_EQ(joinRecord({"n", "http://a/", "D"}), "n^http://a/!D");
    EXPECT_EQ(joinRecord({}), "^!");
    for (const SiteRecord& record : {SiteRecord{"News", "http://a/?q=1&r=2", "ABC"},
                                     SiteRecord{"Ünï", "https://x.example/", "Sat, 05 Dec"}}) {
        const SiteRead read = splitRecord(joinRecord(record));
        EXPECT_EQ(read.state, RecordState::Ok);
        EXPECT_EQ(read.record, record);
    }
}

// An absent key (3), an empty value (4) and a number past the count (5) all read as Missing, and
// the blanks around each part of record 1 are dropped.
TEST(SiteListFile, ReadGivesStateOfEachRecord) {
    TempFolder folder;
    folder.write("sites.ini", "[URL]\r\nURLCount=4\r\nURL 1= a ^ b ! c \r\nURL 2=broken\r\nURL "
                              "4=\r\n");
    const SiteListFile list(folder.path());
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.read(1).state, RecordState::Ok);
    EXPECT_EQ(list.read(1).record, (SiteRecord{"a", "b", "c"}));
    EXPECT_EQ(list.read(2).state, RecordState::Broken);
    EXPECT_EQ(list.read(3).state, RecordState::Missing);
    EXPECT_EQ(list.read(4).state, RecordState::Missing);
    EXPECT_EQ(list.read(5).state, RecordState::Missing);
}

// The stored value keeps its first 4999 characters here. 4990+1+3+1+1 = 4996 fits whole. With
// "abcdef" the "!" is character 4998 and the "D" is 4999, so "IGEST" is lost. With 5000 name
// characters even the "^" is cut, and the record reads as Broken.
TEST(SiteListFile, OverlongRecordIsCut) {
    TempFolder folder;
    SiteListFile list(folder.path());
    const std::string name(4990, 'n');
    ASSERT_TRUE(list.writeRecord(1, {name, "abc", "D"})); // 4996 characters: whole
    EXPECT_EQ(list.read(1).record, (SiteRecord{name, "abc", "D"}));
    ASSERT_TRUE(list.writeRecord(1, {name, "abcdef", "DIGEST"})); // cut after the "D"
    EXPECT_EQ(list.read(1).record, (SiteRecord{name, "abcdef", "D"}));
    ASSERT_TRUE(list.writeRecord(1, {std::string(5000, 'n'), "a", "D"})); // the "^" is cut off
    EXPECT_EQ(list.read(1).state, RecordState::Broken);
}

// ---- writers ----

const std::vector<SiteRecord> kThree = {{"One", "http://one/", "AAAA"},
                                        {"Two", "http://two/", "BBBB"},
                                        {"Three", "http://three/", "CCCC"}};

// Fixes the layout of a new file: the [URL] header, then URLCount, then records numbered from 1 in
// list order, all with CRLF line ends.
TEST(SiteListFile, WriteAllOnNewFile) {
    TempFolder folder;
    SiteListFile list(folder.path());
    ASSERT_TRUE(list.writeAll(kThree));
    EXPECT_EQ(folder.read("sites.ini"),
              "[URL]\r\nURLCount=3\r\nURL 1=One^http://one/!AAAA\r\nURL 2=Two^http://two/!BBBB\r\n"
              "URL 3=Three^http://three/!CCCC\r\n");
    const SiteListFile fresh(folder.path());
    ASSERT_EQ(fresh.count(), 3);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(fresh.read(k).record, kThree[static_cast<std::size_t>(k - 1)]);
    }
}

// Adding a site rewrites the list without deleting the file first.
TEST(SiteListFile, WriteAllOverExistingFileReplacesInPlaceAndAppends) {
    // Existing keys are replaced in place, and URL 3 goes straight after URL 2, ahead of the blank
    // line and the [Extra] section, which survive.
    TempFolder folder;
    folder.write("sites.ini", "[URL]\r\nURLCount=2\r\nURL 1=Old^http://one/!X\r\nURL "
                              "2=Two^http://two/!BBBB\r\n\r\n[Extra]\r\nkeep=1\r\n");
    SiteListFile list(folder.path());
    ASSERT_EQ(list.count(), 2);
    ASSERT_TRUE(list.writeAll(kThree));
    EXPECT_EQ(folder.read("sites.ini"),
              "[URL]\r\nURLCount=3\r\nURL 1=One^http://one/!AAAA\r\nURL 2=Two^http://two/!BBBB\r\n"
              "URL 3=Three^http://three/!CCCC\r\n\r\n[Extra]\r\nkeep=1\r\n");
    EXPECT_EQ(list.read(3).record, kThree[2]);
}

// A scan stores a new digest in the changed site's key and touches nothing else.
TEST(SiteListFile, WriteRecordTouchesOnlyThatKey) {
    TempFolder folder;
    SiteListFile list(folder.path());
    ASSERT_TRUE(list.writeAll(kThree));
    ASSERT_TRUE(list.writeRecord(2, {"Two", "http://two/", "0123456789ABCDEF0123456789ABCDEF"}));
    EXPECT_EQ(folder.read("sites.ini"), "[URL]\r\nURLCount=3\r\nURL 1=One^http://one/!AAAA\r\nURL "
                                        "2=Two^http://two/!0123456789ABCDEF0123456789ABCDEF\r\n"
                                        "URL 3=Three^http://three/!CCCC\r\n");
    EXPECT_EQ(list.read(2).record.checkValue, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(list.count(), 3);
}

// writeRecords accepts its pairs in any order and leaves URL 2 alone. writeCount changes only
// URLCount, even to 7 when three records exist.
TEST(SiteListFile, WriteRecordsAndCount) {
    TempFolder folder;
    SiteListFile list(folder.path());
    ASSERT_TRUE(list.writeAll(kThree));
    ASSERT_TRUE(list.writeRecords({{3, {"C", "c", "3"}}, {1, {"A", "a", "1"}}}));
    ASSERT_TRUE(list.writeCount(7));
    EXPECT_EQ(folder.read("sites.ini"), "[URL]\r\nURLCount=7\r\nURL 1=A^a!1\r\nURL "
                                        "2=Two^http://two/!BBBB\r\nURL 3=C^c!3\r\n");
}

// replaceAll numbers the given records from 1 and deletes every key above the new count. An empty
// list leaves only the header and URLCount=0.
TEST(SiteListFile, ReplaceAllRenumbersAndDropsTheRest) {
    TempFolder folder;
    SiteListFile list(folder.path());
    ASSERT_TRUE(list.writeAll(kThree));
    // Removing site 2 of 3: the former site 3 is now "URL 2", and "URL 3" is gone.
    ASSERT_TRUE(list.replaceAll({kThree[0], kThree[2]}));
    EXPECT_EQ(folder.read("sites.ini"), "[URL]\r\nURLCount=2\r\nURL 1=One^http://one/!AAAA\r\nURL "
                                        "2=Three^http://three/!CCCC\r\n");
    EXPECT_EQ(list.read(2).record, kThree[2]);
    EXPECT_EQ(list.read(3).state, RecordState::Missing);
    // Removing the only site, or clearing the list.
    ASSERT_TRUE(list.replaceAll({}));
    EXPECT_EQ(folder.read("sites.ini"), "[URL]\r\nURLCount=0\r\n");
    EXPECT_EQ(list.count(), 0);
}

// Removing a file that does not exist succeeds. After removal, reads see an empty list, and
// writeCount(0) creates a fresh file.
TEST(SiteListFile, RemoveFile) {
    TempFolder folder;
    SiteListFile list(folder.path());
    EXPECT_TRUE(list.removeFile()); // no file is no error
    ASSERT_TRUE(list.writeAll(kThree));
    EXPECT_TRUE(list.removeFile());
    EXPECT_FALSE(folder.exists("sites.ini"));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.read(1).state, RecordState::Missing);
    ASSERT_TRUE(list.writeCount(0));
    EXPECT_EQ(folder.read("sites.ini"), "[URL]\r\nURLCount=0\r\n");
}

// Each writer must fail, and none may recreate the removed folder.
TEST(SiteListFile, WritesIntoVanishedFolderFail) {
    TempFolder folder;
    const std::filesystem::path sub = folder.path() / "gone";
    std::filesystem::create_directory(sub);
    SiteListFile list(sub);
    std::filesystem::remove(sub);
    EXPECT_FALSE(list.writeAll(kThree));
    EXPECT_FALSE(list.writeRecord(1, kThree[0]));
    EXPECT_FALSE(list.writeCount(1));
    EXPECT_FALSE(list.replaceAll(kThree));
    EXPECT_FALSE(std::filesystem::exists(sub));
}

// A scan's results go only under keys that still hold the site they were computed for; the
// decision is made on the file as it is when written, not on an earlier read.
TEST(SiteListFile, RecordsOfSameSitesGoOnlyWhereTheirSiteStillIs) {
    TempFolder folder;
    folder.write("sites.ini", "[URL]\r\nURLCount=3\r\nURL 1=Alpha^http://a/!old\r\n"
                              "URL 2=Beta^http://b/!old\r\nURL 3=Gamma^http://c/!old\r\n");
    SiteListFile list(folder.path());
    EXPECT_EQ(list.count(), 3);
    // Another program renumbered the list after our read: Beta is gone, Gamma is now site 2.
    folder.write("sites.ini", "[URL]\r\nURLCount=2\r\nURL 1=Alpha^http://a/!old\r\n"
                              "URL 2=Gamma^http://c/!old\r\n");
    std::vector<int> refused;

    // A pair is written only if its key now holds a record with the same name and address. Alpha
    // at 1 matches and gets NEW1. Key 2 now holds Gamma, not Beta, so that pair is refused. Key 3
    // is past the count and is refused without a key being made. Gamma at 2 with another address
    // is refused. The call still returns true.
    ASSERT_TRUE(list.writeRecordsOfSameSites({{1, {"Alpha", "http://a/", "NEW1"}},
                                              {2, {"Beta", "http://b/", "NEW2"}},
                                              {3, {"Gamma", "http://c/", "NEW3"}},
                                              {2, {"Gamma", "http://other/", "NEW4"}}},
                                             refused));

    // Refused keys come back in input order, with repeats kept.
    EXPECT_EQ(refused, (std::vector<int>{2, 3, 2}));
    // No key is made for a site that is not there.
    EXPECT_EQ(folder.read("sites.ini"), "[URL]\r\nURLCount=2\r\nURL 1=Alpha^http://a/!NEW1\r\n"
                                        "URL 2=Gamma^http://c/!old\r\n");
}

// ---- a file that is no list ----

struct ListProblemCase {
    const char* name;
    std::optional<std::string> content; // none: no file
    // An empty file, a blank or byte-order-mark-only file, and a section without records all count
    // as a list.
    std::string problem;                // "" for a list, the empty one included
};

// Lets gtest print the case by its name instead of dumping the struct's bytes.
void PrintTo(const ListProblemCase& c, std::ostream* out) {
    *out << c.name;
}

class ListProblem : public testing::TestWithParam<ListProblemCase> {};

TEST_P(ListProblem, IsNamedUnlessTheFileIsAList) {
    TempFolder folder;
    if (GetParam().content) {
        folder.write("sites.ini", *GetParam().content);
    }
    const SiteListFile list(folder.path());
    EXPECT_EQ(list.problem(), GetParam().problem);
}

// The test names come from each case's name. A count above zero with no "URL n" key present at all
// is a problem, and "URL1" without the blank is not such a key.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListProblem,
    testing::Values(
        ListProblemCase{"NoFile", std::nullopt, ""}, ListProblemCase{"Empty", "", ""},
        ListProblemCase{"BlankLines", " \r\n\t\r\n\r\n", ""},
        ListProblemCase{"OnlyByteOrderMark", "\xEF\xBB\xBF", ""},
        ListProblemCase{"SoundList", "[URL]\r\nURLCount=1\r\nURL 1=a^b!c\r\n", ""},
        ListProblemCase{"EmptiedList", "[URL]\r\nURLCount=0\r\n", ""},
        ListProblemCase{"SectionWithoutCount", "[url]\r\n", ""},
        // One missing record is that site's problem, told at its turn.
        ListProblemCase{"OneRecordMissing", "[URL]\r\nURLCount=2\r\nURL 2=a^b!c\r\n", ""},
        ListProblemCase{"Text", "this is not a list\r\n", "it holds no [URL] section"},
        ListProblemCase{"OtherSection", "[LOG]\r\nLOG=1\r\n", "it holds no [URL] section"},
        ListProblemCase{"Binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10),
                        "it holds no [URL] section"},
        ListProblemCase{"CountWithoutRecords", "[URL]\r\nURLCount=3\r\n",
                        "URLCount is 3, but none of the site records is there"},
        ListProblemCase{"RecordsUnderOtherKeys",
                        "[URL]\r\nURLCount=2\r\nURL1=a^b!c\r\nURL2=d^e!f\r\n",
                        "URLCount is 2, but none of the site records is there"}),
    [](const testing::TestParamInfo<ListProblemCase>& info) { return info.param.name; });

// Whatever stands in the file's place, reading it never waits and never passes for the empty
// list.
TEST(SiteListFile, ADirectoryOrPipeInItsPlaceIsNamed) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("sites.ini"));
    // A directory at the file's path is reported with the system's message text.
    EXPECT_EQ(SiteListFile(folder.path()).problem(), "Is a directory");

    TempFolder piped;
    // mkfifo puts a named pipe at the file's path. problem() names it, and count() returns 0
    // rather than reading from the pipe.
    ASSERT_EQ(::mkfifo(piped.file("sites.ini").c_str(), 0600), 0);
    const SiteListFile list(piped.path());
    EXPECT_EQ(list.problem(), "it is a named pipe, not a file");
    EXPECT_EQ(list.count(), 0);
}

TEST(SiteListFile, AFileWithoutPermissionIsNamed) {
    if (::geteuid() == 0) {
        // Root can still read a file with no permission bits, so the expected error could not
        // occur.
        GTEST_SKIP() << "running as root: permission bits do not stop root from reading";
    }
    TempFolder folder;
    folder.write("sites.ini", "[URL]\r\nURLCount=1\r\nURL 1=a^b!c\r\n");
    // Clearing every permission bit makes opening fail, and problem() reports the system's error
    // text.
    std::filesystem::permissions(folder.file("sites.ini"), std::filesystem::perms::none);
    EXPECT_EQ(SiteListFile(folder.path()).problem(), "Permission denied");
}

} // namespace
} // namespace korvane::store
