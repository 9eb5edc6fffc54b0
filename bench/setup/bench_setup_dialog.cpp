// Times the setup dialog on a list of 10,000 sites: opening it (reading the list into the grid),
// one add and one removal, each the median of several runs on a fresh copy of the list.
#include "setup/setup_dialog.h"
#include "ui/message_box.h"

#include "temp_folder.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSites = 10'000;
constexpr int kRuns = 7;

class IdleHost : public korvane::setup::SetupHost {
public:
    void setInterval(const korvane::store::Interval&) override {}
    void setLogEnabled(bool) override {}
    void restartCountdown() override {}
    void clearStatus() override {}
    bool scanRunning() const override { return false; }
    void runWhenScanIdle(std::function<void()> action) override { action(); }
};

void writeList(const std::filesystem::path& folder) {
    std::ofstream out(folder / "sites.ini", std::ios::binary | std::ios::trunc);
    out << "[URL]\r\nURLCount=" << kSites << "\r\n";
    for (int i = 1; i <= kSites; ++i) {
        out << "URL " << i << "=Site number " << i << "^http://www" << i << ".example.com/page/"
            << i << "!0123456789ABCDEF0123456789ABCDEF\r\n";
    }
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int messages = 0;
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

        auto start = Clock::now();
        korvane::setup::SetupDialog dialog(folder, host);
        loads.push_back(millisecondsSince(start));

        start = Clock::now();
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog)) {
            std::fprintf(stderr, "the dialog was not shown\n");
            return 1;
        }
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
        grid->scrollToItem(item);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(item).center());
        start = Clock::now();
        QTest::mouseClick(child<QPushButton>(&dialog, "cmdRemove"), Qt::LeftButton);
        removes.push_back(millisecondsSince(start));

        if (grid->rowCount() != kSites) {
            std::fprintf(stderr, "unexpected row count %d\n", grid->rowCount());
            return 1;
        }
        dialog.reject();
    }

    std::printf("setup dialog, %d sites, median of %d runs\n", kSites, kRuns);
    std::printf("  load (open, read the list into the grid): %8.1f ms  (target <= 500)\n",
                median(loads));
    std::printf("  first show and paint:                     %8.1f ms\n", median(shows));
    std::printf("  add one site:                             %8.1f ms  (target <= 50)\n",
                median(adds));
    std::printf("  remove one site:                          %8.1f ms  (target <= 50)\n",
                median(removes));
    return messages == 0 ? 0 : 1;
}
