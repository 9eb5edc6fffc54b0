#include "setup_fixture.h"

#include "scan_fixture.h"

namespace korvane::test {
namespace {

// The program folder on a small tmpfs of the test's own (the tests run as root), so the disk can
// really fill up or turn read-only under the open dialog.
class SaveFailure : public SetupFixture {
protected:
    void SetUp() override {
        if (!mount.mounted()) {
            GTEST_SKIP() << mount.why() << ": full and read-only disks are not tested";
        }
    }

    scan::test::TmpfsMount mount{folder.path(), "size=256k"};
};

TEST_F(SaveFailure, AFullDiskIsNamedWhenTheListCannotBeSaved) {
    writeSites({"A^http://a.com!1"});
    const std::string before = folder.read("sites.ini");
    open();
    mount.fill("filler");

    add("B", "b.com");

    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral(
                                    "The list of sites could not be saved. The disk is full.")});
    EXPECT_EQ(Text1->text(), "B");
    EXPECT_EQ(folder.read("sites.ini"), before);
}

TEST_F(SaveFailure, AReadOnlyFolderIsNamedWhenTheOptionsCannotBeSaved) {
    writeSites({"A^http://a.com!1"});
    open();
    if (!mount.remountReadOnly()) {
        GTEST_SKIP() << mount.why();
    }

    QTest::mouseClick(SaveEmail, Qt::LeftButton);

    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral(
                                    "The options could not be saved. The folder is read-only.")});
    EXPECT_FALSE(folder.exists("kv.ini"));
}

} // namespace
} // namespace korvane::test
