// Peak memory of the main window's passes over 1,000 pages of 1 MiB each, spread over 50 host
// names, on the offscreen platform. The server runs in a child process; the window's own size is
// its resident memory once it is shown, before the first pass. Argument (optional): the number of
// pages.

#include "app/main_window.h"
#include "loopback_sites.h"
#include "measure.h"
#include "recording_tray.h"
#include "scan/change_log.h"
#include "store/site_list_file.h"
#include "temp_folder.h"
#include "tray/tray_icon_backend.h"

#include <QApplication>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace bench = korvane::bench;
namespace store = korvane::store;

constexpr int kHosts = 50;

std::string megabytePage(const std::string& path) {
    std::string page(1 << 20, 'w');
    page.replace(0, path.size(), path);
    return page;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
    // Forked before Qt starts any thread.
    const bench::ChildSites sites(kHosts, &megabytePage);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    korvane::test::TempFolder folder;
    {
        std::vector<store::SiteRecord> records;
        const std::string added = korvane::scan::timeStamp(std::time(nullptr));
        for (int i = 1; i <= pages; ++i) {
            records.push_back({"Site " + std::to_string(i),
                               sites.url(1 + (i - 1) % kHosts, "/site/" + std::to_string(i)),
                               added});
        }
        store::SiteListFile(folder.path()).writeAll(records);
    }

    korvane::app::MainWindow window(
        folder.path(),
        korvane::app::MainWindow::Options{QStringLiteral("http://127.0.0.1:1"),
                                          QStringLiteral("http://127.0.0.1:1/maker"),
                                          std::make_unique<korvane::test::RecordingBackend>()});
    window.Form_Load();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
    }
    const long windowSize = bench::residentKiB();

    for (const char* pass : {"first", "unchanged"}) {
        bench::resetPeak();
        const auto start = Clock::now();
        window.update_Click();
        const double elapsed = bench::seconds(Clock::now() - start);
        const long peak = bench::peakKiB();
        std::printf("%-9s %d pages of 1 MiB over %d hosts: %6.2f s, window alone %ld KiB, peak "
                    "%ld KiB, peak above the window %.1f MiB (target < 64 MiB)\n",
                    pass, pages, kHosts, elapsed, windowSize, peak, (peak - windowSize) / 1024.0);
    }
    return 0;
}
