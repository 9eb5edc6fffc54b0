/*
 * Tests ProfileFile, an INI-style key store on one file: a read gives a key's value or an empty
 * string. A write rewrites the whole file through a temporary file and a rename, while holding a
 * lock file beside it. The parse is cached, yet a change of size, modification time or file
 * identity on disk is seen at the next read. A write also keeps what another program or object
 * wrote. Untouched lines are kept byte for byte, written lines end in CRLF, and a failed write
 * leaves the old file and no temporary file.
 */
#include "store/profile_file.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane::store {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

constexpr std::string_view kName = "p.ini";

// Every name in the folder: a write must leave no temporary file behind.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The file and the lock file that writers share.
std::set<std::string> fileAndLock() {
    // The lock file outlives the write. After any write, done or failed, the folder should hold
    // these two names and nothing else.
    return {std::string(kName), std::string(kName) + ".lock"};
}

// ---- writing: what one write does to the bytes of the file ----

struct WriteCase {
    // Used both by PrintTo and as the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::optional<std::string> before; // nothing: no file yet
    const char* section;
    const char* key;
    std::string value;
    std::string after;
};

// gtest finds this overload by argument-dependent lookup and prints only the case name on a
// failure, not the raw before and after bytes.
void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

class ProfileWrite : public testing::TestWithParam<WriteCase> {};

// Each write is checked three ways: the exact bytes on disk, a read through the same object's
// cache, and a read through a fresh object that parses the file anew.
TEST_P(ProfileWrite, GivesExactBytesAndReadsBack) {
    const WriteCase& c = GetParam();
    TempFolder folder;
    if (c.before) {
        folder.write(kName, *c.before);
    }
    ProfileFile file(folder.file(kName));
    // Read first so that the write works on a cached parse, as in the program.
    file.read(c.section, c.key);

    ASSERT_TRUE(file.write(c.section, c.key, c.value));
    EXPECT_EQ(folder.read(kName), c.after);
    EXPECT_EQ(file.read(c.section, c.key), c.value);
    EXPECT_EQ(ProfileFile(folder.file(kName)).read(c.section, c.key), c.value);
    EXPECT_EQ(namesIn(folder.path()), fileAndLock());
}

// Worked from the cases: a new key goes after the section's last key line, before trailing blank
// or comment lines. A replaced key keeps its own spelling and the blanks before "=", but loses
// those after it. Sections of the same name read as one, so a key is replaced in whichever of them
// first holds it. LF-only input comes back all CRLF, and a missing final line end is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    testing::Values(
        WriteCase{"NewFile", std::nullopt, "URL", "URLCount", "3", "[URL]\r\nURLCount=3\r\n"},
        WriteCase{"EmptyFile", "", "URL", "URLCount", "0", "[URL]\r\nURLCount=0\r\n"},
        WriteCase{"NewSectionGoesAfterTheOthers", "[LOG]\r\nLOG=1\r\n", "UPDATEFREQ", "TIME",
                  "1  Hour", "[LOG]\r\nLOG=1\r\n[UPDATEFREQ]\r\nTIME=1  Hour\r\n"},
        WriteCase{"NewKeyAfterLastKeyNotAfterTrailingBlankAndComment",
                  "[A]\r\nx=1\r\ny=2\r\n\r\n; about B\r\n[B]\r\nz=3\r\n", "A", "new", "4",
                  "[A]\r\nx=1\r\ny=2\r\nnew=4\r\n\r\n; about B\r\n[B]\r\nz=3\r\n"},
        WriteCase{"NewKeyInLastSection", "[A]\r\nx=1\r\n[B]\r\nz=3\r\n", "B", "w", "5",
                  "[A]\r\nx=1\r\n[B]\r\nz=3\r\nw=5\r\n"},
        WriteCase{"NewKeyInSectionWithoutKeysGoesUnderItsHeader", "[A]\r\n\r\n[B]\r\nz=3\r\n", "A",
                  "k", "v", "[A]\r\nk=v\r\n\r\n[B]\r\nz=3\r\n"},
        WriteCase{"ReplaceInPlaceKeepsSpellingAndOrder",
                  "[URL]\r\nurlcount=2\r\nURL 1=a^b!c\r\nURL 2=d^e!f\r\n", "URL", "URLCount", "7",
                  "[URL]\r\nurlcount=7\r\nURL 1=a^b!c\r\nURL 2=d^e!f\r\n"},
        WriteCase{"ReplaceKeepsBlanksBeforeTheEqualsSign", "[A]\r\n  Key =  old  \r\n", "a", "KEY",
                  "new", "[A]\r\n  Key =new\r\n"},
        WriteCase{"SectionAndKeyMatchWithoutRegardToCase", "[url]\r\nurl 1=x\r\n", "URL", "URL 1",
                  "y", "[url]\r\nurl 1=y\r\n"},
        WriteCase{"KeyWithBlanksIsNotConfusedWithLongerKey", "[URL]\r\nURL 12=a\r\n", "URL",
                  "URL 1", "b", "[URL]\r\nURL 12=a\r\nURL 1=b\r\n"},
        WriteCase{"LineFeedFileIsWrittenWithCrLf", "[A]\nx=1\n\n;c\n[B]\ny=2", "A", "x", "9",
                  "[A]\r\nx=9\r\n\r\n;c\r\n[B]\r\ny=2\r\n"},
        WriteCase{"FileWithoutFinalLineEnd", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        WriteCase{"OtherLinesKeptByteForByte",
                  "; top comment\r\n  stray line \r\nloose=before any section\r\n[Other]\r\n "
                  "odd = spaced \t\r\n\r\n[URL]\r\nURLCount=1\r\n# hash\r\n\r\n\r\n",
                  "URL", "URL 1", "n^http://a/!X",
                  "; top comment\r\n  stray line \r\nloose=before any section\r\n[Other]\r\n "
                  "odd = spaced \t\r\n\r\n[URL]\r\nURLCount=1\r\nURL 1=n^http://a/!X\r\n# "
                  "hash\r\n\r\n\r\n"},
        WriteCase{"FirstOfTwoSectionsOfTheSameNameIsWritten", "[A]\r\nx=1\r\n[B]\r\n[a]\r\nx=2\r\n",
                  "A", "x", "3", "[A]\r\nx=3\r\n[B]\r\n[a]\r\nx=2\r\n"},
        WriteCase{"KeyOfRepeatedSectionIsReplacedWhereItIsRead",
                  "[A]\r\nx=1\r\n[B]\r\n[a]\r\ny=2\r\n", "A", "y", "3",
                  "[A]\r\nx=1\r\n[B]\r\n[a]\r\ny=3\r\n"},
        WriteCase{"FirstOfTwoKeysOfTheSameNameIsWritten", "[A]\r\nx=1\r\nX=2\r\n", "A", "x", "3",
                  "[A]\r\nx=3\r\nX=2\r\n"},
        WriteCase{"KeyBeforeAnySectionIsNotTheSectionsKey", "x=1\r\n[A]\r\n", "A", "x", "2",
                  "x=1\r\n[A]\r\nx=2\r\n"},
        WriteCase{"LongestWholeValue", std::nullopt, "A", "k", std::string(4999, 'v'),
                  "[A]\r\nk=" + std::string(4999, 'v') + "\r\n"},
        WriteCase{"EmptyValue", "[A]\r\nk=old\r\n", "A", "k", "", "[A]\r\nk=\r\n"},
        WriteCase{"SeparatorsAndEightBitTextInValue", std::nullopt, "URL", "URL 1",
                  "Zürich=Wetter^[x];y!\t0A1B", "[URL]\r\nURL 1=Zürich=Wetter^[x];y!\t0A1B\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// ---- reading ----

struct ReadCase {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    std::string value;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class ProfileRead : public testing::TestWithParam<ReadCase> {};

// A fresh object each time, so every case is parsed from the bytes alone.
TEST_P(ProfileRead, GivesValue) {
    const ReadCase& c = GetParam();
    TempFolder folder;
    folder.write(kName, c.content);
    EXPECT_EQ(ProfileFile(folder.file(kName)).read(c.section, c.key), c.value);
}

// Worked from the cases: names and values are trimmed of blanks and tabs, and the first "=" splits
// the key from the value. A missing section or key reads as "", and keys before any header belong
// to no section. A value is cut to its first 4999 characters, so the 5000-character one loses its
// final "y".
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    testing::Values(
        ReadCase{"CrLf", "[A]\r\nk=v\r\n", "A", "k", "v"},
        ReadCase{"Lf", "[A]\nk=v\n", "A", "k", "v"},
        ReadCase{"NoFinalLineEnd", "[A]\r\nk=v", "A", "k", "v"},
        ReadCase{"MissingSection", "[A]\r\nk=v\r\n", "B", "k", ""},
        ReadCase{"MissingKey", "[A]\r\nk=v\r\n", "A", "j", ""},
        ReadCase{"KeyOfAnotherSection", "[A]\r\nk=v\r\n[B]\r\nj=w\r\n", "A", "j", ""},
        ReadCase{"CaseOfNames", "[uRl]\r\nurlCOUNT=4\r\n", "URL", "URLCount", "4"},
        ReadCase{"BlanksAroundNamesAndValue", " [ A ] \r\n\t k \t= v w \t\r\n", "A", "k", "v w"},
        ReadCase{"KeyWithBlank", "[URL]\r\nURL 12=x\r\nURL 1=y\r\n", "URL", "URL 1", "y"},
        ReadCase{"EqualsSignInValue", "[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
        ReadCase{"EmptyValue", "[A]\r\nk=\r\nk=second\r\n", "A", "k", ""},
        ReadCase{"FirstOfDuplicateKeys", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "1"},
        ReadCase{"SectionRepeatedLater", "[A]\r\nj=1\r\n[B]\r\n[a]\r\nk=2\r\n", "A", "k", "2"},
        ReadCase{"FirstOfDuplicateSections", "[A]\r\nk=1\r\n[a]\r\nk=2\r\n", "A", "k", "1"},
        ReadCase{"KeyBeforeAnySectionIsIgnored", "k=1\r\n[A]\r\n", "A", "k", ""},
        ReadCase{"Value4999Whole", "[A]\r\nk=" + std::string(4998, 'x') + "y\r\n", "A", "k",
                 std::string(4998, 'x') + "y"},
        ReadCase{"Value5000Cut", "[A]\r\nk=" + std::string(4999, 'x') + "y\r\n", "A", "k",
                 std::string(4999, 'x')},
        ReadCase{"Value9000Cut", "[A]\r\nk=" + std::string(9000, 'x') + "\r\n", "A", "k",
                 std::string(4999, 'x')}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Reading takes no lock file either: the folder stays empty.
TEST(ProfileFile, MissingFileReadsEmptyAndIsNotCreated) {
    TempFolder folder;
    ProfileFile file(folder.file(kName));
    EXPECT_EQ(file.read("URL", "URLCount"), "");
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

// Values that look like comments, sections or quoted text come back as written, as do inner tabs
// and UTF-8. The fresh object reads with other letter case, so case is ignored after a parse from
// disk too.
TEST(ProfileFile, ValuesWrittenAreReadBackUnchanged) {
    const std::vector<std::string> values = {"",
                                             "0",
                                             "Name^http://example.org/a?b=c&d=e!0123456789ABCDEF",
                                             "; looks like a comment",
                                             "[looks like a section]",
                                             "\"quoted\"",
                                             "tab\tinside",
                                             "Zürich ☃ Ünïcödé",
                                             std::string(4999, 'z')};
    TempFolder folder;
    ProfileFile file(folder.file(kName));
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(file.write("S", "key " + std::to_string(i), values[i]));
    }
    ProfileFile fresh(folder.file(kName));
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(file.read("S", "key " + std::to_string(i)), values[i]) << i;
        EXPECT_EQ(fresh.read("s", "KEY " + std::to_string(i)), values[i]) << i;
    }
}

// A line break inside a name or a value would turn into lines of their own on the next read:
// other keys or sections could appear from nowhere. Such a write is refused and changes nothing.
TEST(ProfileFile, LineBreakInNameOrValueIsRefused) {
    const std::string before = "[URL]\r\nURLCount=1\r\nURL 1=a^b!c\r\n";
    struct Case {
        std::string section, key, value;
    };
    const std::vector<Case> cases = {{"URL", "URL 1", "x\r\n[URL]\r\nURLCount=999"},
                                     {"URL", "URL 1", "x\ny"},
                                     {"URL", "URL 1", "x\ry"},
                                     {"URL", "URL\n2", "x"},
                                     {"URL]\r\n[X", "k", "x"}};
    // Each case gets a fresh folder, so a write that slipped through in one case cannot hide
    // behind an earlier one.
    for (const Case& c : cases) {
        TempFolder folder;
        folder.write(kName, before);
        ProfileFile file(folder.file(kName));
        EXPECT_FALSE(file.write(c.section, c.key, c.value)) << c.value;
        // The batch's first pair is valid, so one bad pair is enough to refuse the whole batch.
        EXPECT_FALSE(file.writeBatch(c.section, {{"URLCount", "2"}, {c.key, c.value}}));
        EXPECT_EQ(folder.read(kName), before);
        EXPECT_EQ(file.read("URL", "URLCount"), "1");
    }
}

// ---- batch writes and whole-file replacement ----

TEST(ProfileFile, BatchSetsExistingAndNewKeysInOneGo) {
    TempFolder folder;
    folder.write(kName, "[A]\r\nx=1\r\n\r\n[URL]\r\nURLCount=1\r\nURL 1=a\r\n; end\r\n");
    ProfileFile file(folder.file(kName));
    // Worked: pairs that differ only in case name one key and the later wins, so "url 1"="first"
    // then "URL 1"="b" gives URL 1=b. A new key takes the spelling of its first pair, "URL 3". The
    // existing "[URL]" header is used though "url" is given.
    ASSERT_TRUE(file.writeBatch("url", {{"URLCount", "3"},
                                        {"url 1", "first"},
                                        {"URL 1", "b"},
                                        {"URL 2", "c"},
                                        {"URL 3", "first"},
                                        {"url 3", "d"}}));
    // New keys land after the last key line, before "; end".
    EXPECT_EQ(folder.read(kName), "[A]\r\nx=1\r\n\r\n[URL]\r\nURLCount=3\r\nURL 1=b\r\nURL "
                                  "2=c\r\nURL 3=d\r\n; end\r\n");
    EXPECT_EQ(file.read("URL", "URL 3"), "d");
    EXPECT_EQ(namesIn(folder.path()), fileAndLock());
}

TEST(ProfileFile, BatchCreatesFileAndSection) {
    TempFolder folder;
    ProfileFile file(folder.file(kName));
    ASSERT_TRUE(file.writeBatch("URL", {{"URLCount", "1"}, {"URL 1", "n^a!c"}}));
    EXPECT_EQ(folder.read(kName), "[URL]\r\nURLCount=1\r\nURL 1=n^a!c\r\n");
}

TEST(ProfileFile, ReplaceWithDropsEverythingElse) {
    TempFolder folder;
    folder.write(kName, "; note\r\n[Other]\r\nq=1\r\n[URL]\r\nURLCount=3\r\nURL 1=a\r\nURL "
                        "2=b\r\nURL 3=c\r\n");
    ProfileFile file(folder.file(kName));
    EXPECT_EQ(file.read("URL", "URL 3"), "c");
    // The earlier read filled the cache with the [Other] section and URL 3, and the reads below
    // must show both gone.
    ASSERT_TRUE(file.replaceWith("URL", {{"URLCount", "2"}, {"URL 1", "a"}, {"URL 2", "c"}}));
    EXPECT_EQ(folder.read(kName), "[URL]\r\nURLCount=2\r\nURL 1=a\r\nURL 2=c\r\n");
    EXPECT_EQ(file.read("URL", "URL 3"), "");
    EXPECT_EQ(file.read("Other", "q"), "");
    EXPECT_EQ(file.read("URL", "URL 2"), "c");
    EXPECT_EQ(namesIn(folder.path()), fileAndLock());
}

TEST(ProfileFile, RemoveDeletesFileAndMissingFileIsNoError) {
    TempFolder folder;
    ProfileFile file(folder.file(kName));
    ASSERT_TRUE(file.write("A", "k", "v"));
    EXPECT_EQ(file.read("A", "k"), "v");
    EXPECT_TRUE(file.remove());
    EXPECT_FALSE(folder.exists(kName));
    EXPECT_EQ(file.read("A", "k"), "");
    // Removing a file that is already gone counts as done.
    EXPECT_TRUE(file.remove());
    ASSERT_TRUE(file.write("A", "j", "w"));
    // The new file holds only the new key, so nothing of the cache from before the removal came
    // back.
    EXPECT_EQ(folder.read(kName), "[A]\r\nj=w\r\n");
}

// ---- failed writes leave the old file ----

TEST(ProfileFileAtomic, VanishedFolderFailsAndCreatesNothing) {
    TempFolder folder;
    const fs::path sub = folder.path() / "program";
    fs::create_directory(sub);
    ProfileFile file(sub / kName);
    ASSERT_TRUE(file.write("A", "k", "v"));
    // The folder goes with the file in it. No write may make it again, and the read gives ""
    // rather than the cached "v".
    fs::remove_all(sub);

    EXPECT_FALSE(file.write("A", "k", "w"));
    EXPECT_FALSE(file.writeBatch("A", {{"k", "w"}, {"j", "x"}}));
    EXPECT_FALSE(file.replaceWith("A", {{"k", "w"}}));
    EXPECT_FALSE(fs::exists(sub));
    EXPECT_EQ(file.read("A", "k"), "");
}

TEST(ProfileFileAtomic, ReadOnlyFolderFailsAndKeepsOldFile) {
    // Directory permissions do not stop root, so the writes would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    TempFolder folder;
    const fs::path sub = folder.path() / "program";
    fs::create_directory(sub);
    const std::string before = "[A]\r\nk=v\r\n";
    std::ofstream(sub / kName, std::ios::binary) << before;
    ProfileFile file(sub / kName);
    EXPECT_EQ(file.read("A", "k"), "v");
    // Read and search only: the file can still be read, but no temporary file can be made beside
    // it.
    fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_FALSE(file.write("A", "k", "w"));
    EXPECT_FALSE(file.write("A", "new", "w"));
    EXPECT_FALSE(file.replaceWith("A", {{"k", "w"}}));
    // The write bit is given back before the checks, so the folder can be listed and removed when
    // the test ends.
    fs::permissions(sub, fs::perms::owner_all);
    EXPECT_EQ(namesIn(sub), std::set<std::string>{std::string(kName)});
    std::ifstream in(sub / kName, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    EXPECT_EQ(file.read("A", "k"), "v");
    EXPECT_EQ(file.read("A", "new"), "");
}

// A file size limit makes the write of the temporary file fail half-way, as a full disk would,
// for root too.
TEST(ProfileFileAtomic, WriteFailingHalfWayKeepsOldFileAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const std::string before = "[URL]\r\nURLCount=1\r\nURL 1=a^b!c\r\n";
    folder.write(kName, before);
    ProfileFile file(folder.file(kName));
    EXPECT_EQ(file.read("URL", "URL 1"), "a^b!c");

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending
    // the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 4096 bytes is above the old file's size but below a 4500-byte value, so only the new
    // temporary file crosses the limit.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = file.write("URL", "URL 1", std::string(4500, 'x'));
    const bool batchWritten = file.writeBatch("URL", {{"URL 2", std::string(4500, 'y')}});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(batchWritten);
    EXPECT_EQ(folder.read(kName), before);
    EXPECT_EQ(namesIn(folder.path()), fileAndLock());
    EXPECT_EQ(file.read("URL", "URL 1"), "a^b!c");
    EXPECT_EQ(file.read("URL", "URL 2"), "");
}

// A rename that cannot replace the target (here a folder of that name) removes the temporary file.
TEST(ProfileFileAtomic, FailedRenameLeavesNoTemporaryFile) {
    TempFolder folder;
    fs::create_directory(folder.file(kName));
    ProfileFile file(folder.file(kName));
    EXPECT_FALSE(file.replaceWith("A", {{"k", "v"}}));
    EXPECT_EQ(namesIn(folder.path()), fileAndLock());
    EXPECT_TRUE(fs::is_directory(folder.file(kName)));
}

// A file that exists but cannot be read must not be rewritten from an empty parse.
TEST(ProfileFileAtomic, UnreadableFileReadsEmptyAndIsNotRewritten) {
    TempFolder folder;
    fs::create_directory(folder.file(kName)); // unreadable for root too
    ProfileFile file(folder.file(kName));
    // The read of a directory gives "", but the writes below must refuse to build a file from that
    // empty parse.
    EXPECT_EQ(file.read("A", "k"), "");
    EXPECT_FALSE(file.write("A", "k", "v"));
    EXPECT_FALSE(file.writeBatch("A", {{"k", "v"}}));
    EXPECT_TRUE(fs::is_directory(folder.file(kName)));
    EXPECT_EQ(namesIn(folder.path()), fileAndLock());
    // Permission bits stop only non-root users, so this part runs only then.
    if (::geteuid() != 0) {
        TempFolder other;
        other.write(kName, "[A]\r\nk=1\r\n");
        fs::permissions(other.file(kName), fs::perms::none);
        ProfileFile locked(other.file(kName));
        EXPECT_EQ(locked.read("A", "k"), "");
        EXPECT_FALSE(locked.write("A", "j", "2"));
        fs::permissions(other.file(kName), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(other.read(kName), "[A]\r\nk=1\r\n");
        // Once the file can be read again, the same object reads "1", so the failed read left no
        // empty parse to trust.
        EXPECT_EQ(locked.read("A", "k"), "1");
        // Replacing the file whole needs nothing of what it holds.
        fs::permissions(other.file(kName), fs::perms::none);
        EXPECT_TRUE(ProfileFile(other.file(kName)).replaceWith("A", {{"k", "3"}}));
        fs::permissions(other.file(kName), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(other.read(kName), "[A]\r\nk=3\r\n");
    }
}

// Opening a named pipe for reading would wait for a writer that never comes.
TEST(ProfileFileAtomic, APipeInPlaceOfTheFileIsNotWaitedForAndSaysWhy) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo(folder.file(kName).c_str(), 0600), 0);
    ProfileFile file(folder.file(kName));
    EXPECT_EQ(file.read("A", "k"), "");
    // readProblem names why the last look at the file could not read it. The pipe is never opened,
    // so the test does not hang.
    EXPECT_EQ(file.readProblem(), "it is a named pipe, not a file");
    EXPECT_FALSE(file.write("A", "k", "v"));
    struct stat info {};
    ASSERT_EQ(::stat(folder.file(kName).c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // Once a file is back in its place, it is read.
    fs::remove(folder.file(kName));
    folder.write(kName, "[A]\r\nk=1\r\n");
    // readProblem looks at the file anew: with a regular file back it is "" even before any read.
    EXPECT_EQ(file.readProblem(), "");
    EXPECT_EQ(file.read("A", "k"), "1");
    fs::remove(folder.file(kName));
    EXPECT_EQ(file.readProblem(), "") << "a missing file is an empty one";
}

// ---- the cached parse follows the file on disk ----

// Another program's change shows at the very next read.
struct stat statOf(const fs::path& path) {
    // On a failed stat it records a non-fatal failure and gives a zero-filled struct.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info;
}

// Sets both access and modification time to when. The ASSERT returns only from this helper, not
// from the test.
void setModified(const fs::path& path, const timespec& when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ProfileFileCache, ChangeOfSizeIsSeen) {
    TempFolder folder;
    folder.write(kName, "[A]\r\nk=1\r\n");
    ProfileFile file(folder.file(kName));
    EXPECT_EQ(file.read("A", "k"), "1");
    const timespec modified = statOf(folder.file(kName)).st_mtim;
    folder.write(kName, "[A]\r\nk=22\r\n");
    setModified(folder.file(kName), modified); // only the size tells
    // "k=1" to "k=22" makes the file one byte longer under the same modification time.
    EXPECT_EQ(file.read("A", "k"), "22");
}

TEST(ProfileFileCache, SameSizeRenamedOverIsSeen) {
    TempFolder folder;
    folder.write(kName, "[A]\r\nk=1\r\n");
    ProfileFile file(folder.file(kName));
    EXPECT_EQ(file.read("A", "k"), "1");
    const timespec modified = statOf(folder.file(kName)).st_mtim;
    folder.write("other", "[A]\r\nk=2\r\n");
    setModified(folder.file("other"), modified); // only the file's identity tells
    fs::rename(folder.file("other"), folder.file(kName));
    EXPECT_EQ(file.read("A", "k"), "2");
}

TEST(ProfileFileCache, SameSizeRewrittenInPlaceIsSeen) {
    TempFolder folder;
    folder.write(kName, "[A]\r\nk=1\r\n");
    ProfileFile file(folder.file(kName));
    EXPECT_EQ(file.read("A", "k"), "1");
    timespec modified = statOf(folder.file(kName)).st_mtim;
    folder.write(kName, "[A]\r\nk=2\r\n");
    modified.tv_sec += 1; // only the modification time tells
    setModified(folder.file(kName), modified);
    EXPECT_EQ(file.read("A", "k"), "2");
}

TEST(ProfileFileCache, DeletedAndRecreatedFileIsSeen) {
    TempFolder folder;
    folder.write(kName, "[A]\r\nk=1\r\n");
    ProfileFile file(folder.file(kName));
    EXPECT_EQ(file.read("A", "k"), "1");
    fs::remove(folder.file(kName));
    // The cached "1" must not be given for a file that is gone.
    EXPECT_EQ(file.read("A", "k"), "");
    folder.write(kName, "[A]\r\nk=3\r\n");
    EXPECT_EQ(file.read("A", "k"), "3");
}

// A write rewrites the whole file from the cache: a change made a moment ago by another program
// must not be undone by it.
TEST(ProfileFileCache, WriteRightAfterAnExternalChangeKeepsIt) {
    TempFolder folder;
    folder.write(kName, "[A]\r\nk=1\r\n");
    ProfileFile file(folder.file(kName));
    EXPECT_EQ(file.read("A", "k"), "1");
    folder.write(kName, "[A]\r\nk=22\r\n");
    ASSERT_TRUE(file.write("A", "j", "x"));
    // The write looks at the file before rewriting from its cache, so the outside "k=22" is kept
    // and "j=x" is added to it.
    EXPECT_EQ(folder.read(kName), "[A]\r\nk=22\r\nj=x\r\n");
    EXPECT_EQ(file.read("A", "k"), "22");
}

// The scan and the site list editor each hold their own object on sites.ini; what one writes the
// other reads at once.
TEST(ProfileFileCache, WriteThroughOneObjectIsSeenByAnother) {
    TempFolder folder;
    ProfileFile scan(folder.file(kName));
    ProfileFile editor(folder.file(kName));
    // Each object caches its own parse, and each write by one must be read at once by the other.
    ASSERT_TRUE(editor.writeBatch("URL", {{"URLCount", "1"}, {"URL 1", "a^b!OLD"}}));
    EXPECT_EQ(scan.read("URL", "URL 1"), "a^b!OLD");
    ASSERT_TRUE(scan.write("URL", "URL 1", "a^b!NEW"));
    EXPECT_EQ(editor.read("URL", "URL 1"), "a^b!NEW");
    ASSERT_TRUE(editor.write("URL", "URLCount", "2"));
    EXPECT_EQ(scan.read("URL", "URL 1"), "a^b!NEW");
    EXPECT_EQ(scan.read("URL", "URLCount"), "2");
}

// ---- the file's mode and its byte-order mark ----

TEST(ProfileFileMode, NewFileFollowsTheUmaskAndARewriteKeepsTheMode) {
    TempFolder folder;
    // Worked: umask 022 gives 0644, 077 gives 0600 and 002 gives 0664, which is 0666 with the
    // mask's bits cleared.
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        SCOPED_TRACE(mask);
        fs::remove(folder.file(kName));
        const mode_t old = ::umask(mask);
        const bool created = ProfileFile(folder.file(kName)).write("A", "k", "1");
        ::umask(old);
        ASSERT_TRUE(created);
        struct stat info {};
        ASSERT_EQ(::stat(folder.file(kName).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
    }
    // The user narrowed the mode; every kind of rewrite keeps it, whatever the umask says.
    ASSERT_EQ(::chmod(folder.file(kName).c_str(), 0600), 0);
    ProfileFile file(folder.file(kName));
    ASSERT_TRUE(file.write("A", "k", "2"));
    ASSERT_TRUE(file.write("A", "new", "3"));
    ASSERT_TRUE(file.replaceWith("A", {{"k", "4"}}));
    struct stat info {};
    ASSERT_EQ(::stat(folder.file(kName).c_str(), &info), 0);
    // write of an existing key, write of a new key and replaceWith all keep the 0600 the user set.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(ProfileFileByteOrderMark, IsSkippedOnReadingAndKeptOnRewriting) {
    const std::string bom = "\xEF\xBB\xBF";
    TempFolder folder;
    folder.write(kName, bom + "[URL]\r\nURLCount=1\r\nURL 1=a^b!c\r\n");
    ProfileFile file(folder.file(kName));

    // The mark before the first header does not hide "[URL]" from the read.
    EXPECT_EQ(file.read("URL", "URLCount"), "1");
    EXPECT_EQ(file.read("URL", "URL 1"), "a^b!c");

    // A new key joins the first section instead of starting a second "[URL]".
    ASSERT_TRUE(file.writeBatch("URL", {{"URLCount", "2"}, {"URL 2", "d^e!f"}}));
    // The mark stays at the start after each rewrite, replaceWith included, though that drops
    // every other line.
    EXPECT_EQ(folder.read(kName), bom + "[URL]\r\nURLCount=2\r\nURL 1=a^b!c\r\nURL 2=d^e!f\r\n");
    ASSERT_TRUE(file.write("URL", "URL 1", "a^b!C"));
    EXPECT_EQ(folder.read(kName), bom + "[URL]\r\nURLCount=2\r\nURL 1=a^b!C\r\nURL 2=d^e!f\r\n");
    ASSERT_TRUE(file.replaceWith("URL", {{"URLCount", "0"}}));
    EXPECT_EQ(folder.read(kName), bom + "[URL]\r\nURLCount=0\r\n");
    EXPECT_EQ(ProfileFile(folder.file(kName)).read("URL", "URLCount"), "0");
}

// ---- the lock shared by writers ----

TEST(ProfileFileLock, WriteFailsWhenTheLockStaysTakenAndWorksOnceItIsFree) {
    TempFolder folder;
    folder.write(kName, "[A]\r\nk=1\r\n");
    ProfileFile file(folder.file(kName));
    {
        // Another writer holds the lock (flock treats another open of the lock file as another
        // holder, as it would another process).
        const int holder = ::open(file.lockPath().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        const auto start = std::chrono::steady_clock::now();
        // remove needs the lock as much as write does, so both fail while it is held.
        EXPECT_FALSE(file.write("A", "k", "2"));
        EXPECT_FALSE(file.remove());
        // It gave up after its patience instead of waiting for ever.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        ::close(holder);
    }
    // The failed attempts changed nothing, and once the holder has closed, the next write gets the
    // lock.
    EXPECT_EQ(folder.read(kName), "[A]\r\nk=1\r\n");
    EXPECT_EQ(file.read("A", "k"), "1");
    ASSERT_TRUE(file.write("A", "k", "2"));
    EXPECT_EQ(folder.read(kName), "[A]\r\nk=2\r\n");
}

// ---- whole sections ----

TEST(ProfileFileSection, ReadSectionGivesEachKeyOnceInFileOrderWithTheValueAReadGives) {
    TempFolder folder;
    folder.write(kName, "[A]\nx = 1 \n; note\ny=2\nX=shadowed\n[B]\nz=3\n[a]\nw=4\ny=5\n");
    const ProfileFile file(folder.file(kName));
    using Entries = std::vector<ProfileFile::Entry>;
    // Worked: [A] and [a] read as one section. "X=shadowed" gives way to the earlier "x", and
    // "y=5" to "y=2". Values are trimmed, so x gives "1". The name " B " is trimmed before it is
    // matched.
    EXPECT_EQ(file.readSection("a"), (Entries{{"x", "1"}, {"y", "2"}, {"w", "4"}}));
    EXPECT_EQ(file.readSection(" B "), (Entries{{"z", "3"}}));
    EXPECT_EQ(file.readSection("C"), Entries{});
    for (const auto& [key, value] : file.readSection("A")) {
        EXPECT_EQ(file.read("A", key), value);
    }
}

TEST(ProfileFileSection, ReplaceSectionRewritesOnlyThatSection) {
    TempFolder folder;
    folder.write(kName, "[A]\r\nx=1\r\n; note\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n");
    ProfileFile file(folder.file(kName));
    using Entries = std::vector<ProfileFile::Entry>;
    // Makes a callable that hands back a copy of the given entries each time it is called.
    const auto give = [](const Entries& entries) {
        return [entries] {
            return std::optional<Entries>(entries);
        };
    };
    ASSERT_TRUE(file.replaceSection("a", give({{"k", "v"}, {"l", "w"}})));
    // The new keys take the place of x=1 under the first [A], "; note" stays, and the later [a]
    // with w=4 is gone whole.
    EXPECT_EQ(folder.read(kName), "[A]\r\nk=v\r\nl=w\r\n; note\r\n[B]\r\nz=3\r\n");
    // Nothing to change: the file is not rewritten.
    const auto before = fs::last_write_time(folder.file(kName));
    ASSERT_TRUE(file.replaceSection("A", [] { return std::optional<Entries>(); }));
    EXPECT_EQ(fs::last_write_time(folder.file(kName)), before);
    // No entries: the section's keys and header go, its other lines stay.
    ASSERT_TRUE(file.replaceSection("A", give({})));
    EXPECT_EQ(folder.read(kName), "; note\r\n[B]\r\nz=3\r\n");
    ASSERT_TRUE(file.replaceSection("C", give({{"n", "1"}})));
    // A new section is added at the end after a blank line.
    EXPECT_EQ(folder.read(kName), "; note\r\n[B]\r\nz=3\r\n\r\n[C]\r\nn=1\r\n");
    EXPECT_EQ(file.read("C", "n"), "1");
    // A line break in a value refuses the write, so no [D] section can appear.
    EXPECT_FALSE(file.replaceSection("C", give({{"n", "1\r\n[D]"}})));
    EXPECT_EQ(file.read("D", "n"), "");
}

// Several sections in one rewrite: each as replaceSection would leave it, the others untouched,
// new ones at the end in the order given.
TEST(ProfileFileSection, ReplaceSectionsRewritesThemAllAtOnce) {
    TempFolder folder;
    folder.write(kName, "[A]\r\nx=1\r\n; note\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n[C]\r\ny=2\r\n");
    ProfileFile file(folder.file(kName));
    using Entries = std::vector<ProfileFile::Entry>;
    // Entries are matched to the names by position: "a" gets k=v, and "C" gets none, so its header
    // and y=2 go. "B" gets nullopt and stays as it is. "E" and "D" are new and are added at the
    // end in that order.
    ASSERT_TRUE(file.replaceSections({"a", "C", "B", "E", "D"}, [] {
        return ProfileFile::SectionEntries{Entries{{"k", "v"}}, Entries{}, std::nullopt,
                                           Entries{{"e", "5"}}, Entries{{"d", "4"}}};
    }));
    EXPECT_EQ(folder.read(kName), "[A]\r\nk=v\r\n; note\r\n[B]\r\nz=3\r\n\r\n[E]\r\ne=5\r\n"
                                  "\r\n[D]\r\nd=4\r\n");
    // Nothing for any of them: the file is not rewritten.
    const auto before = fs::last_write_time(folder.file(kName));
    ASSERT_TRUE(file.replaceSections({"A", "B"}, [] {
        return ProfileFile::SectionEntries{std::nullopt, std::nullopt};
    }));
    EXPECT_EQ(fs::last_write_time(folder.file(kName)), before);
    // A line break in one refuses them all.
    EXPECT_FALSE(file.replaceSections({"A", "F"}, [] {
        return ProfileFile::SectionEntries{Entries{{"k", "w"}}, Entries{{"n", "1\r\n[G]"}}};
    }));
    // "A" keeps "v": the valid part of the refused call was not written either.
    EXPECT_EQ(file.read("A", "k"), "v");
    EXPECT_EQ(file.read("G", "n"), "");
}

} // namespace
} // namespace korvane::store
