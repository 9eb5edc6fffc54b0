// Times the setup dialog on a list of 10,000 sites: opening it (reading the list into the grid),
// one add and one removal, each the median of several runs on a fresh copy of the list. Then adds
// typed one after the other into a list of 12,000 sites that scans in other processes keep
// rewriting (here a thread that stores new check values as they would).
#include "setup/setup_dialog.h"
#include "store/site_list_file.h"
#include "ui/message_box.h"

#include "measure.h"
#include "temp_folder.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using korvane::bench::median;
constexpr int kSites = 10'000;
constexpr int kRuns = 7;

// Every host call does nothing or reports no scan running, and runWhenScanIdle runs its action at
// once. The dialog's adds and removals therefore proceed without waiting.
class IdleHost : public korvane::setup::SetupHost {
public:
    void setInterval(const korvane::store::Interval&) override {}
    void setLogEnabled(bool) override {}
    void restartCountdown() override {}
    void clearStatus() override {}
    bool scanRunning() const override { return false; }
    void runWhenScanIdle(std::function<void()> action) override { action(); }
    void openPageFilter(const QString&, QWidget*) override {}
};

// sites.ini is written directly and truncated, with CRLF ends and sites numbered from 1 up to
// URLCount. Each run calls this again, so one run's add and removal never carry into the next.
void writeList(const std::filesystem::path& folder, int sites = kSites) {
    std::ofstream out(folder / "sites.ini", std::ios::binary | std::ios::trunc);
    out << "[URL]\r\nURLCount=" << sites << "\r\n";
    for (int i = 1; i <= sites; ++i) {
        out << "URL " << i << "=Site number " << i << "^http://www" << i << ".example.com/page/"
            << i << "!0123456789ABCDEF0123456789ABCDEF\r\n";
    }
}

double millisecondsSince(Clock::time_point start) {
    return korvane::bench::milliseconds(Clock::now() - start);
}

// Stores new check values for a quarter of the list's first sites every 50 ms, as scans running
// in other processes do, until stopped.
class BusyList {
public:
    // Round r writes every fourth site starting at r % 4 + 1: round 0 writes 1, 5, 9 and so on,
    // round 1 writes 2, 6 and so on. The digest is 8 hex digits of the round followed by 24 digits
    // of the site number, which is 32 characters plus the terminator in digest[33].
    BusyList(const std::filesystem::path& folder, int sites)
        : m_thread([this, folder, sites] {
              korvane::store::SiteListFile list(folder);
              for (unsigned round = 0; !m_stop; ++round) {
                  std::vector<std::pair<int, korvane::store::SiteRecord>> records;
                  for (int i = 1 + static_cast<int>(round % 4); i <= sites; i += 4) {
                      char digest[33];
                      std::snprintf(digest, sizeof digest, "%08X%024d", round, i);
                      records.push_back({i,
                                         {"Site number " + std::to_string(i),
                                          "http://www" + std::to_string(i) + ".example.com/page/" +
                                              std::to_string(i),
                                          digest}});
                  }
                  // Only the writes that writeRecords reports as done are counted.
                  if (list.writeRecords(records)) {
                      ++m_writes;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    // The destructor stops and joins the writer, so it never outlives the folder it writes into.
    ~BusyList() {
        m_stop = true;
        m_thread.join();
    }
    int writes() const { return m_writes; }

private:
    // Both counters are declared before m_thread so that they exist before the thread starts.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_writes{0};
    std::thread m_thread;
};

// A missing control ends the program with status 1 rather than timing a dialog that lacks it.
template <typename Widget> Widget* child(QWidget* dialog, const char* name) {
    auto* widget = dialog->findChild<Widget*>(QLatin1String(name));
    if (widget == nullptr) {
        std::fprintf(stderr, "no control %s\n", name);
        std::exit(1);
    }
    return widget;
}

} // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform when QApplication is built, so the offscreen platform must be set
    // before it is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int messages = 0;
    // Any message box counts as a failure and is answered Ok, so no box blocks the timed clicks.
    korvane::ui::MessageBoxes::setInterceptor([&](const korvane::ui::ShownMessage& message) {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(message.text));
        ++messages;
        return QMessageBox::Ok;
    });

    // Removed with everything in it however the program leaves.
    const korvane::test::TempFolder temp;
    const std::filesystem::path& folder = temp.path();
    IdleHost host;
    std::vector<double> loads, shows, adds, removes;

    for (int run = 0; run < kRuns; ++run) {
        writeList(folder);

        // This timing covers only building the dialog, which reads the list into the grid.
        auto start = Clock::now();
        korvane::setup::SetupDialog dialog(folder, host);
        loads.push_back(millisecondsSince(start));

        start = Clock::now();
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog)) {
            std::fprintf(stderr, "the dialog was not shown\n");
            return 1;
        }
        // Processing events after the window is exposed makes the first paint part of the show
        // time.
        QApplication::processEvents();
        shows.push_back(millisecondsSince(start));

        auto* grid = child<QTableWidget>(&dialog, "client");
        child<QLineEdit>(&dialog, "Text1")->setText(QStringLiteral("One more"));
        child<QLineEdit>(&dialog, "txtName")->setText(QStringLiteral("onemore.example.com/x"));
        start = Clock::now();
        QTest::mouseClick(child<QPushButton>(&dialog, "cmdAdd"), Qt::LeftButton);
        adds.push_back(millisecondsSince(start));

        // The user clicks a row in the middle of the list and removes it.
        QTableWidgetItem* item = grid->item(kSites / 2, 0);
        // Scrolling first puts the row on screen, so the click at its centre lands on it and
        // selects it.
        grid->scrollToItem(item);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(item).center());
        start = Clock::now();
        QTest::mouseClick(child<QPushButton>(&dialog, "cmdRemove"), Qt::LeftButton);
        removes.push_back(millisecondsSince(start));

        // After one add and one removal the grid must be back at 10,000 rows; otherwise the
        // program stops with status 1.
        if (grid->rowCount() != kSites) {
            std::fprintf(stderr, "unexpected row count %d\n", grid->rowCount());
            return 1;
        }
        dialog.reject();
    }

    // Adds typed one after the other into a busy list of 12,000 sites.
    constexpr int kBusySites = 12'000;
    constexpr int kTypedAdds = 25;
    writeList(folder, kBusySites);
    std::vector<double> busyAdds;
    int landed = 0;
    int busyWrites = 0;
    {
        korvane::setup::SetupDialog dialog(folder, host);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog)) {
            std::fprintf(stderr, "the dialog was not shown\n");
            return 1;
        }
        auto* name = child<QLineEdit>(&dialog, "Text1");
        auto* address = child<QLineEdit>(&dialog, "txtName");
        auto* add = child<QPushButton>(&dialog, "cmdAdd");
        // The writer starts only after the dialog has read the list. The 200 ms wait lets about
        // four rewrites land before the first add.
        const BusyList busy(folder, kBusySites);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int i = 0; i < kTypedAdds; ++i) {
            // keyClicks types one character at a time, and Tab moves focus on as a user would.
            QTest::keyClicks(name, QStringLiteral("Typed %1").arg(i));
            QTest::keyClick(name, Qt::Key_Tab);
            QTest::keyClicks(address, QStringLiteral("typed%1.example.com/p").arg(i));
            const auto start = Clock::now();
            QTest::mouseClick(add, Qt::LeftButton);
            busyAdds.push_back(millisecondsSince(start));
        }
        // The count is read while the writer still runs. busy is destroyed before the dialog when
        // the block ends, since it was declared after it.
        busyWrites = busy.writes();
        dialog.reject();
    }
    const korvane::store::SiteListFile list(folder);
    for (int i = 0; i < kTypedAdds; ++i) {
        const korvane::store::SiteRead read = list.read(kBusySites + 1 + i);
        landed +=
            read.record.name == "Typed " + std::to_string(i) &&
                    read.record.address == "http://typed" + std::to_string(i) + ".example.com/p"
                ? 1
                : 0;
    }

    std::printf("setup dialog, %d sites, median of %d runs\n", kSites, kRuns);
    std::printf("  load (open, read the list into the grid): %8.1f ms  (target <= 500)\n",
                median(loads));
    std::printf("  first show and paint:                     %8.1f ms\n", median(shows));
    std::printf("  add one site:                             %8.1f ms  (target <= 50)\n",
                median(adds));
    std::printf("  remove one site:                          %8.1f ms  (target <= 50)\n",
                median(removes));
    std::printf("typed adds into %d sites while the list is rewritten (%d rewrites meanwhile)\n",
                kBusySites, busyWrites);
    std::printf("  add one site, median of %d:               %8.1f ms  (target <= 50)\n",
                kTypedAdds, median(busyAdds));
    std::printf("  add one site, slowest:                    %8.1f ms\n",
                *std::max_element(busyAdds.begin(), busyAdds.end()));
    std::printf("  adds stored with the name and address typed: %d of %d\n", landed, kTypedAdds);
    // The exit status is 0 only when no message appeared and all 25 typed adds were stored.
    return messages == 0 && landed == kTypedAdds ? 0 : 1;
}
