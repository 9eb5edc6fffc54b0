// The Changes window of a page of several megabytes whose text changed in a few places: how long
// the user-interface thread is held up, building the diff on it (as before) beside building it on
// a thread of the window's (the longest stretch in which no timer event ran).
// Usage: bench_changes_window [megabytes, default 5]
#include "history/history_store.h"
#include "history/latest_change.h"
#include "windows/changes_window.h"

#include "temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace korvane;

// The generator always starts from the same seed, so two calls with the same size produce the same
// words. Variants differ only by the marker text. Paragraphs are added until the page reaches
// size, so it can run past size by up to one paragraph.
std::string htmlPage(std::size_t size, int variant) {
    static const char* const kWords[] = {"the",    "page",   "watch",   "river",  "market",
                                         "report", "street", "evening", "season", "price"};
    std::string page = "<!DOCTYPE html><html><head><title>Bench</title></head><body>\n";
    unsigned state = 12345;
    int paragraph = 0;
    while (page.size() < size) {
        ++paragraph;
        page += "<div><h2>Heading " + std::to_string(paragraph) + "</h2><p>";
        for (int w = 0; w < 40; ++w) {
            state = state * 1103515245u + 12345u;
            page += kWords[(state >> 16) % 10];
            page += (state >> 8) % 7 == 0 ? std::to_string((state >> 4) % 1000) : "";
            page += w % 9 == 8 ? "</p>\n<p>" : " ";
        }
        // Variant 0 has no markers, so the two stored versions differ only in paragraphs 997, 1994
        // and so on.
        if (variant != 0 && paragraph % 997 == 0) {
            page += " changed in variant " + std::to_string(variant);
        }
        page += "</p></div>\n";
    }
    return page + "</body></html>\n";
}

} // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the caller chose one, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // A non-numeric argument gives 0. The page is then only the wrapper, because the loop never
    // runs.
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5;
    const std::string address = "http://127.0.0.1/big";

    const korvane::test::TempFolder folder;
    const auto file = folder.path() / history::HistoryStore::kFileName;
    {
        // Closed at the end of the scope, before read opens the file read-only. Variant 1 is
        // written with the later time.
        history::HistoryStore store(file);
        const auto now = history::Clock::now();
        for (int variant = 0; variant < 2; ++variant) {
            history::SiteResult r;
            r.address = address;
            r.fetchedAt = now + std::chrono::hours(variant);
            r.page = htmlPage(megabytes << 20, variant);
            r.digest = "digest " + std::to_string(variant);
            store.write({r});
        }
    }
    // Opens a new read-only store on each call. It is run inline for the first measurement and
    // handed to showChanges for the second.
    const auto read = [&] {
        windows::ChangesWindow::Content content;
        content.address = QString::fromStdString(address);
        history::HistoryStore store(file, history::HistoryStore::Access::ReadOnly);
        content.change = history::latestChange(store, address);
        return content;
    };

    // Before: read, diffed and shown on the user-interface thread.
    QElapsedTimer clock;
    clock.start();
    {
        // Reading and diffing happen in the constructor on this thread. processEvents lets the
        // window show, so that is timed too.
        windows::ChangesWindow window(read());
        window.show();
        QCoreApplication::processEvents();
    }
    const qint64 blockedBefore = clock.elapsed();

    // After: the window opens at once; a 5 ms timer (the countdown's kind) measures the stalls.
    qint64 longestStall = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
    // Each tick records the gap since the previous one. Any gap well above 5 ms means the event
    // loop was held up.
    ticker.start(5);
    sinceTick.start();
    clock.restart();
    windows::ChangesWindow* window =
        windows::ChangesWindow::showChanges(QString::fromStdString(address), read, nullptr);
    // The showChanges call counts as a stall of its own.
    longestStall = std::max(longestStall, sinceTick.restart());
    bool built = false;
    QObject::connect(window, &windows::ChangesWindow::built, [&] { built = true; });
    while (!built) {
        // Blocks until an event arrives instead of spinning.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Runs the events queued after built, such as the repaint.
    QCoreApplication::processEvents();
    const qint64 total = clock.elapsed();
    longestStall = std::max(longestStall, sinceTick.restart());

    // The ratio is 0 when no stall was measured, avoiding a division by zero.
    std::printf("Changes window of a %zu MiB page: UI thread held %lld ms when the diff is built "
                "on it; %lld ms at most when built on its own thread (%lld ms until shown); "
                "ratio %.1f\n",
                megabytes, static_cast<long long>(blockedBefore),
                static_cast<long long>(longestStall), static_cast<long long>(total),
                longestStall > 0
                    ? static_cast<double>(blockedBefore) / static_cast<double>(longestStall)
                    : 0.0);
    window->close();
    return 0;
}
