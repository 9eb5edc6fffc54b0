// The main window's pass beside the headless pass, over 2,000 loopback pages on one folder: when
// nothing changed, and when every page changed. Each pair runs several times, alternating; the
// medians are printed with their ratio, and how often the window painted during its passes.
// Argument (optional): the number of pages.

#include "app/main_window.h"
#include "cli/headless_scan.h"
#include "loopback_sites.h"
#include "measure.h"
#include "recording_tray.h"
#include "scan/change_log.h"
#include "scan/scan_pass.h"
#include "store/site_list_file.h"
#include "temp_folder.h"
#include "tray/tray_icon_backend.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef KORVANE_BENCH_RUNS
// Each run adds one sample to each of the four timing series, so this count sets how many values
// every printed median is taken over; the build can define it to change that count.
#define KORVANE_BENCH_RUNS 9
#endif

namespace {

using korvane::bench::median;
using korvane::bench::seconds;

using Clock = std::chrono::steady_clock;
namespace cli = korvane::cli;
namespace scan = korvane::scan;
namespace store = korvane::store;
constexpr int kRuns = KORVANE_BENCH_RUNS;

// Counts the UpdateRequest events that reach the objects it is installed on. It hands every event
// on to the base filter, which returns false, so the window still paints as before.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Times one headless scan of the folder, then checks it. Any text on the error stream, or a count
// of output lines other than expected, ends the program with status 1, so a broken pass is never
// reported as a fast one.
double headlessPass(const std::filesystem::path& folder, std::size_t expected) {
    std::ostringstream out;
    std::ostringstream err;
    const auto start = Clock::now();
    cli::runHeadlessScan(folder, out, err);
    const double elapsed = seconds(Clock::now() - start);
    const std::string lines = out.str();
    if (!err.str().empty() ||
        static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) != expected) {
        // Only the first 300 characters of the error text are shown.
        std::cerr << "headless pass went wrong: " << err.str().substr(0, 300) << '\n';
        std::exit(1);
    }
    return elapsed;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // A non-numeric argument makes atoi return 0, which gives a list with no pages.
    const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;

    // The page generator reads this counter on each request. Raising it changes the text of every
    // page at once, which is how the main loop makes all sites change between passes.
    std::atomic<int> version = 1;
    korvane::bench::LoopbackSites sites(1, [&version](const std::string& path) {
        std::string page = "<html><head><title>" + path + "</title></head><body>\n";
        // Paragraphs are appended until the page reaches at least 1000 bytes. Each paragraph
        // carries the path and the version, so pages differ from each other and from their
        // previous version.
        while (page.size() < 1000) {
            page +=
                "<p>Text of " + path + ", version " + std::to_string(version.load()) + ".</p>\n";
        }
        return page + "</body></html>\n";
    });

    korvane::test::TempFolder folder;
    {
        std::vector<store::SiteRecord> records;
        const std::string added = scan::timeStamp(std::time(nullptr));
        for (int i = 1; i <= pages; ++i) {
            records.push_back(
                {"Site " + std::to_string(i), sites.url(1, "/site/" + std::to_string(i)), added});
        }
        store::SiteListFile(folder.path()).writeAll(records);
    }

    korvane::app::MainWindow window(
        folder.path(),
        korvane::app::MainWindow::Options{QStringLiteral("http://127.0.0.1:1"),
                                          QStringLiteral("http://127.0.0.1:1/maker"),
                                          std::make_unique<korvane::test::RecordingBackend>()});
    window.Form_Load();
    PaintCounter counter;
    window.installEventFilter(&counter);
    QApplication::processEvents();
    // Without this pass, the first timed unchanged pass would still find every site new.
    window.update_Click(); // every site is new: this pass stores the digests

    // Returns the seconds taken by one window pass and the number of repaint requests the counter
    // saw during it.
    const auto windowPass = [&] {
        const int paintsBefore = counter.paints;
        const auto start = Clock::now();
        window.update_Click();
        const double elapsed = seconds(Clock::now() - start);
        return std::pair{elapsed, counter.paints - paintsBefore};
    };

    const auto size = static_cast<std::size_t>(pages);
    std::vector<double> windowUnchanged;
    std::vector<double> headlessUnchanged;
    std::vector<double> windowChanged;
    std::vector<double> headlessChanged;
    int paints = 0;
    double painting = 0;
    for (int run = 0; run < kRuns; ++run) {
        // Both kinds of pass work on the same folder, and the expected line counts show the order.
        // For example, with the version at 1: the window's unchanged pass and the headless pass
        // both find nothing new, and headless expects 0 lines. The version goes to 2 and the
        // window pass sees every page changed. The version goes to 3 and headless sees every page
        // changed, expecting `pages` lines. In the next run both find version 3 unchanged.
        auto [unchanged, unchangedPaints] = windowPass();
        windowUnchanged.push_back(unchanged);
        headlessUnchanged.push_back(headlessPass(folder.path(), 0));
        // This makes the window's next pass see every page changed.
        ++version;
        auto [changed, changedPaints] = windowPass();
        windowChanged.push_back(changed);
        // The window has already stored version 2, so without this second bump the headless pass
        // would find nothing changed and fail its line check.
        ++version;
        headlessChanged.push_back(headlessPass(folder.path(), size));
        // Paints and seconds are added up over both window passes of every run, which gives the
        // paints-per-second figure below.
        paints += unchangedPaints + changedPaints;
        painting += unchanged + changed;
    }

    const double wu = median(windowUnchanged);
    const double hu = median(headlessUnchanged);
    const double wc = median(windowChanged);
    const double hc = median(headlessChanged);
    std::printf("unchanged %d pages: window %.3f s, headless %.3f s, window / headless = %.2f "
                "(target <= 1.5)\n",
                pages, wu, hu, wu / hu);
    std::printf("changed   %d pages: window %.3f s, headless %.3f s, window / headless = %.2f "
                "(target <= 2)\n",
                pages, wc, hc, wc / hc);
    std::printf("window painted %d times in %.2f s of passes (%.0f a second)\n", paints, painting,
                paints / painting);
    return 0;
}
