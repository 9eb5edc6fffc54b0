/*
 * Checks how store failures are classified and worded, then drives the real writers into each kind
 * of failure. An errno maps to a Reason, failureOfErrno keeps the errno's strerror text as the
 * detail, and describe makes one sentence of a Failure for the user. The later tests provoke a
 * held lock, a file changed before the rename, and, on a small tmpfs of the test's own, a full
 * disk and a read-only mount. Where a file existed, it keeps its old bytes.
 */
#include "store/atomic_file.h"
#include "store/failure.h"
#include "store/file_lock.h"
#include "store/settings_file.h"
#include "store/site_list_file.h"

#include "scan_fixture.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace korvane::store {
namespace {

using test::TempFolder;
using namespace std::chrono_literals;

TEST(Failure, EachErrnoGivesItsReasonAndItsPlainWords) {
    struct Case {
        int error;
        Reason reason;
        const char* words;
    };
    // ENOSPC and EDQUOT both read as a full disk, and EACCES and EPERM both as not allowed. The
    // Other rows expect the platform's strerror text with a full stop added, so they hold only
    // where that text is as written here.
    const std::vector<Case> cases = {
        {ENOSPC, Reason::DiskFull, "The disk is full."},
        {EDQUOT, Reason::DiskFull, "The disk is full."},
        {EROFS, Reason::ReadOnly, "The folder is read-only."},
        {EACCES, Reason::NotAllowed, "Writing to the folder is not allowed."},
        {EPERM, Reason::NotAllowed, "Writing to the folder is not allowed."},
        {EIO, Reason::Other, "Input/output error."},
        {ENAMETOOLONG, Reason::Other, "File name too long."},
    };
    for (const Case& c : cases) {
        // The rows have no names, so any failure is labelled with the errno's own message.
        SCOPED_TRACE(std::strerror(c.error));
        EXPECT_EQ(reasonOfErrno(c.error), c.reason);
        const Failure failure = failureOfErrno(c.error);
        EXPECT_EQ(failure.reason, c.reason);
        EXPECT_EQ(failure.detail, std::strerror(c.error));
        EXPECT_EQ(describe(failure), c.words);
    }
}

TEST(Failure, ReasonsThatNoErrnoGivesHaveTheirOwnWords) {
    struct Case {
        Failure failure;
        const char* words;
    };
    // Worked from the rows: "the file cannot be read" gains a capital and a full stop, and a
    // detail already ending in a full stop is kept as it is. An empty detail and failureOfErrno(0)
    // both give the general sentence.
    const std::vector<Case> cases = {
        {{Reason::LockBusy, "the file is locked by another program"},
         "Another program is writing to the file."},
        {{Reason::ChangedElsewhere, "another program keeps changing the file"},
         "Another program kept changing the file."},
        // Other reasons are the detail made a sentence of its own.
        {{Reason::Other, "the file cannot be read"}, "The file cannot be read."},
        {{Reason::Other, "Already a sentence."}, "Already a sentence."},
        {{Reason::Other, ""}, "The file could not be written."},
        {failureOfErrno(0), "The file could not be written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.detail);
        EXPECT_EQ(describe(c.failure), c.words);
    }
}

TEST(Failure, ResultReadsAsWhetherTheWriteWasDone) {
    const Result done;
    EXPECT_TRUE(done.ok());
    EXPECT_TRUE(static_cast<bool>(done));
    const Result failed = Failure{Reason::DiskFull, "No space left on device"};
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_EQ(failed.failure(), (Failure{Reason::DiskFull, "No space left on device"}));
}

// The second lock has a patience of 0ms, so it gives up at once while the first is held. The
// reason it gives is LockBusy, not one taken from an errno.
TEST(Failure, ALockHeldTooLongIsBusy) {
    TempFolder folder;
    const FileLock first(folder.file("x.lock"));
    ASSERT_TRUE(first.held());
    const FileLock second(folder.file("x.lock"), 0ms);
    ASSERT_FALSE(second.held());
    EXPECT_EQ(second.whyNotHeld().reason, Reason::LockBusy);
}

// The callable passed last answers false, which this test takes as the file having been replaced
// before the rename. The write fails as ChangedElsewhere and the target keeps "old".
TEST(Failure, AFileReplacedBeforeTheRenameIsChangedElsewhereAndKept) {
    TempFolder folder;
    folder.write("a.txt", "old");
    const Result written =
        writeFileAtomically(folder.file("a.txt"), "new", nullptr, [] { return false; });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.failure().reason, Reason::ChangedElsewhere);
    EXPECT_EQ(folder.read("a.txt"), "old");
}

// A small tmpfs of the test's own on a temporary folder (the tests run as root).
class DiskFailure : public ::testing::Test {
protected:
    // Without the mount, every test of this fixture is skipped with the mount's own reason instead
    // of failing.
    void SetUp() override {
        if (!m_mount.mounted()) {
            GTEST_SKIP() << m_mount.why() << ": full and read-only disks are not tested";
        }
    }

    // m_folder is declared before m_mount, so the folder exists when the tmpfs is mounted on it,
    // and the mount is destroyed before the folder.
    TempFolder m_folder;
    scan::test::TmpfsMount m_mount{m_folder.path(), "size=256k"};
};

// The list is written once before the filler takes the free space. replaceAll with 200 records
// must then fail with ENOSPC's text and leave those bytes.
TEST_F(DiskFailure, AFullDiskFailsTheWriteAsDiskFullAndKeepsTheList) {
    SiteListFile list(m_folder.path());
    ASSERT_TRUE(list.writeAll({{"A", "http://a.com", "1"}}));
    const std::string before = m_folder.read("sites.ini");
    m_mount.fill("filler");

    const std::vector<SiteRecord> many(200, SiteRecord{"Name", "http://example.com/page", "1"});
    const Result written = list.replaceAll(many);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.failure().reason, Reason::DiskFull);
    EXPECT_EQ(describe(written.failure()), "The disk is full.");
    EXPECT_EQ(written.failure().detail, std::strerror(ENOSPC));
    EXPECT_EQ(m_folder.read("sites.ini"), before);
}

TEST_F(DiskFailure, AReadOnlyFolderFailsEveryWriteAsReadOnly) {
    // The writer keeps the file it wrote open, which would keep the mount from turning read-only.
    ASSERT_TRUE(SiteListFile(m_folder.path()).writeAll({{"A", "http://a.com", "1"}}));
    SiteListFile list(m_folder.path());
    if (!m_mount.remountReadOnly()) {
        GTEST_SKIP() << m_mount.why();
    }
    // The list's lock file is there already: the temporary file is what cannot be made.
    const Result record = list.writeRecord(1, {"A", "http://a.com", "2"});
    ASSERT_FALSE(record);
    EXPECT_EQ(record.failure().reason, Reason::ReadOnly);
    // The options have no lock file yet: making it is what fails, and it is no busy lock.
    const Result options = SettingsFile(m_folder.path()).write(true, "1  Hour");
    ASSERT_FALSE(options);
    EXPECT_EQ(options.failure().reason, Reason::ReadOnly);
    EXPECT_EQ(describe(options.failure()), "The folder is read-only.");
    EXPECT_FALSE(m_folder.exists("kv.ini"));
}

} // namespace
} // namespace korvane::store
