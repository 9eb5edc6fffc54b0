// Sites typed quickly one after the other (name, Tab, address, Alt+A, the next name at once) into
// a large list that scans in other processes keep rewriting: every add lands with the name and
// address typed for it, in order, and no key goes to the wrong box.

#include "setup_fixture.h"
#include "store/site_list_file.h"

#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace korvane::test {
namespace {

constexpr int kSites = 12'000;
constexpr int kAdds = 12;

std::string listedRecord(int number) {
    return "Site " + std::to_string(number) + "^http://www" + std::to_string(number) +
           ".example.com/!0123456789ABCDEF0123456789ABCDEF";
}

// Stores new check values for a quarter of the list every few milliseconds, as scans in other
// processes do, through the list's lock, until it goes.
class BusyList {
public:
    explicit BusyList(const std::filesystem::path& folder)
        : m_thread([this, folder] {
              store::SiteListFile list(folder);
              for (unsigned round = 0; !m_stop; ++round) {
                  std::vector<std::pair<int, store::SiteRecord>> records;
                  for (int i = 1 + static_cast<int>(round % 4); i <= kSites; i += 4) {
                      char digest[33];
                      std::snprintf(digest, sizeof digest, "%08X%024d", round, i);
                      records.push_back(
                          {i,
                           {"Site " + std::to_string(i),
                            "http://www" + std::to_string(i) + ".example.com/", digest}});
                  }
                  if (list.writeRecords(records)) {
                      ++m_writes;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~BusyList() {
        m_stop = true;
        m_thread.join();
    }
    int writes() const { return m_writes; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_writes{0};
    std::thread m_thread;
};

// Keys as a person types them: each goes to whatever has the focus at that moment.
void typeKeys(const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

class FastTypingTest : public SetupFixture {};

TEST_F(FastTypingTest, EveryAddTypedIntoABusyLargeListLandsWithItsOwnNameAndAddress) {
    std::vector<std::string> records;
    for (int i = 1; i <= kSites; ++i) {
        records.push_back(listedRecord(i));
    }
    writeSites(records);
    open();
    ASSERT_TRUE(Text1->hasFocus());
    {
        const BusyList busy(folder.path());
        QTRY_VERIFY_WITH_TIMEOUT(busy.writes() > 0, 10000);
        for (int i = 0; i < kAdds; ++i) {
            typeKeys(QStringLiteral("N%1").arg(i));
            press(Qt::Key_Tab);
            typeKeys(QStringLiteral("add%1.example.com/a%1").arg(i));
            // The next name follows the Alt+A at once, with no pause for the add.
            press(Qt::Key_A, Qt::AltModifier);
        }
        // Whatever the dialog still had to do with these keys is done by now.
        QTest::qWait(300);
    }

    EXPECT_EQ(messages.texts(), QStringList());
    EXPECT_TRUE(Text1->text().isEmpty()) << Text1->text().toStdString();
    EXPECT_TRUE(txtName->text().isEmpty()) << txtName->text().toStdString();
    const store::SiteListFile list(folder.path());
    ASSERT_EQ(list.count(), kSites + kAdds);
    for (int i = 0; i < kAdds; ++i) {
        const store::SiteRead read = list.read(kSites + 1 + i);
        EXPECT_EQ(read.record.name, "N" + std::to_string(i)) << "add " << i;
        EXPECT_EQ(read.record.address,
                  "http://add" + std::to_string(i) + ".example.com/a" + std::to_string(i))
            << "add " << i;
    }
    // The grid shows the list as stored: the sites before, then the adds in order.
    ASSERT_EQ(client->rowCount(), kSites + kAdds);
    EXPECT_EQ(cell(kSites + kAdds - 1, 0), QStringLiteral("N%1").arg(kAdds - 1));
    // The check value a scan stored before the adds is the one the grid shows, not the one the
    // dialog loaded.
    EXPECT_NE(cell(0, 2), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_TRUE(cell(0, 2).endsWith(QStringLiteral("000001"))) << cell(0, 2).toStdString();
}

} // namespace
} // namespace korvane::test
