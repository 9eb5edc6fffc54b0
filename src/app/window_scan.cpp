#include "window_scan.h"

#include "app/scan_host.h"
#include "app/scan_input_guard.h"
#include "history/history_store.h"
#include "net/fetch_engine.h"
#include "net/md5_hash.h"
#include "scan/pass_builder.h"
#include "scan/unusable_file.h"
#include "ui/message_box.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <utility>

namespace korvane::app {

namespace {

// While the pass waits for the network, the engine is pumped in steps this short, so the window
// paints in between.
constexpr std::chrono::milliseconds kPumpStep{10};

// Input is not excluded here, which would only hold it back until after the pass; the window's
// input guard drops what is aimed at the window instead.
void letEventsRun() {
    QCoreApplication::processEvents();
}

} // namespace

net::FetchResult WindowScan::fetchWhileWaiting(const std::string& address,
                                               const std::function<bool()>& abandon) {
    net::FetchEngine engine(net::EngineSettings{1, 1, {}});
    return engine.wait(
        engine.submit(address),
        [&abandon] {
            letEventsRun();
            return !(abandon && abandon());
        },
        kPumpStep);
}

void WindowScan::run() {
    m_failed = 0;
    m_notStoredShown = false;
    m_logFailedShown = false;
    m_historyLocked = false;
    if (const std::optional<scan::UnusableFile> unusable = scan::unusableFile(m_window.folder())) {
        refuse(*unusable);
        return;
    }
    m_unusableShown.clear();
    QWidget& window = m_window.scanWindow();
    scan::PassBuilder::Hooks hooks;
    // Once the program is ending (its window can be closed while the pass waits), the sites left
    // are not fetched: the pass only stores what it has found.
    hooks.whileWaiting = [this] {
        paintIfDue();
        return !m_window.ending();
    };
    hooks.pumpStep = kPumpStep;
    // The second copy of a page whose lines may change on every visit is awaited as the first
    // ones are, with the window painting.
    hooks.refetch = [this](const std::string& address) {
        return fetchWhileWaiting(address, [this] { return m_window.ending(); });
    };
    hooks.logEnabled = m_window.logEnabled();
    // The window's hasher serves its "Get" as well; it is made at the first digest.
    hooks.hasher = [host = &m_window]() -> net::MD5Hash& {
        return host->hasher();
    };
    hooks.historyProblem = [this](const std::string& problem) {
        historyProblem(problem);
    };
    // A site whose filter a hand edit broke is compared as a whole page: said at the pass's end.
    m_brokenFilters = 0;
    hooks.unusableFilter = [this](std::string_view, const std::string&) {
        ++m_brokenFilters;
    };
    scan::PassBuilder built(m_window.folder(), *this, std::move(hooks));
    net::FetchEngine& engine = *built.engine();

    // Transfers move on only when pumped. The pass pumps while it waits; a timer does it whenever
    // events run (a dialog opened at a yield may keep the pass there a long time), so that pages
    // fetched ahead do not stall into their time limits meanwhile.
    QTimer pumpTimer;
    pumpTimer.setInterval(kPaintInterval);
    QObject::connect(&pumpTimer, &QTimer::timeout, [this, &engine, &window] {
        engine.pump(std::chrono::milliseconds(0));
        // A dialog opened at the yield keeps the window waiting there: it paints again.
        if (!window.updatesEnabled()) {
            window.setUpdatesEnabled(true);
            settlePaint();
        }
    });
    pumpTimer.start();
    // However the pass ends, the window's cursor is its own again.
    struct Release {
        QWidget& window;
        ~Release() { window.unsetCursor(); }
    } release{window};

    // One wait cursor for the whole pass: pages are being fetched from its first site to its last.
    window.setCursor(Qt::WaitCursor);
    m_sincePaint.start();
    built.run();
}

void WindowScan::paintIfDue() {
    if (m_sincePaint.isValid() && m_sincePaint.elapsed() < kPaintInterval.count()) {
        return;
    }
    showPending();
    settlePaint();
    letEventsRun();
    m_sincePaint.start();
}

void WindowScan::settlePaint() {
    if (!m_paintOwed) {
        return;
    }
    m_paintOwed = false;
    // A paint that arrived while updates were off drew nothing, and Qt does not ask for it again:
    // the parts it left dirty count as already requested, so later changes to them (the list, the
    // status line, the countdown) would never reach the screen. Painting the whole window now
    // clears that.
    m_window.scanWindow().repaint();
}

void WindowScan::showPending() {
    if (m_pending) {
        m_pending = false;
        // One character per byte, as the page arrived.
        m_window.showPage(
            QString::fromStdString(m_address),
            QString::fromLatin1(m_page.data(), static_cast<qsizetype>(m_page.size())));
    }
    if (m_digestPending) {
        m_digestPending = false;
        m_window.showDigest(QString::fromStdString(m_digest));
    }
}

void WindowScan::fetchStarted(const std::string& address) {
    m_address = address;
    m_page.clear();
    m_pending = true;
}

void WindowScan::pageFetched(const std::string&, const net::FetchResult& page) {
    m_page.assign(page.body, 0, std::min(page.body.size(), kPageBoxLimit));
    m_pending = true;
    // An error page is still a page to compare, but the site is failing all the same (an empty
    // one is counted where it is skipped).
    if (page.complete && !page.body.empty() && page.status >= 400) {
        ++m_failed;
    }
    paintIfDue();
}

void WindowScan::digestComputed(const std::string& digest) {
    m_digest = digest;
    m_digestPending = true;
}

void WindowScan::statusChanged(const std::string& text) {
    m_window.showStatus(QString::fromStdString(text));
}

void WindowScan::siteChanged(const std::string& address, const net::FetchResult&) {
    m_window.addChangedSite(QString::fromStdString(address));
}

void WindowScan::siteSkipped(int, const std::string&, scan::SkipReason reason) {
    // A broken record or a reused key is the list's matter, not the site's.
    if (reason == scan::SkipReason::NoContent || reason == scan::SkipReason::CutOff ||
        reason == scan::SkipReason::TooLarge) {
        ++m_failed;
    }
}

void WindowScan::yieldOnce() {
    // The pages ahead keep coming meanwhile: the pump timer runs with the events.
    const ScanInputGuard::Pause inputAllowed(m_window.inputGuard());
    // Pending events run at every changed site, but the window paints at its steady rate: a
    // repaint per changed site would cost more than the pass itself.
    const bool paintNow =
        !m_sincePaint.isValid() || m_sincePaint.elapsed() >= kPaintInterval.count();
    if (paintNow) {
        showPending();
        settlePaint();
    } else {
        m_window.scanWindow().setUpdatesEnabled(false);
        m_paintOwed = true;
    }
    QCoreApplication::processEvents();
    if (!paintNow) {
        m_window.scanWindow().setUpdatesEnabled(true);
    } else {
        m_sincePaint.start();
    }
}

bool WindowScan::stopRequested() {
    return m_window.ending();
}

void WindowScan::logWriteFailed() {
    // Once a pass: a full disk fails every line after the first, and a box for each would bury
    // the window.
    if (m_logFailedShown) {
        return;
    }
    m_logFailedShown = true;
    ui::MessageBoxes::inform(&m_window.scanWindow(), QStringLiteral("Error writing to log file!"));
}

void WindowScan::changesNotStored(int, const store::Failure& why) {
    // One message for the pass, however many of its batches failed; shown once the pass is over,
    // as the hasher's errors are.
    if (m_notStoredShown) {
        return;
    }
    m_notStoredShown = true;
    m_window.runWhenScanIdle([window = &m_window.scanWindow(),
                              text = QString::fromStdString(store::describe(why))] {
        ui::MessageBoxes::inform(window, QStringLiteral("The changes found could not be saved. %1 "
                                                        "They are not logged, and the next update "
                                                        "reports them again.")
                                             .arg(text));
    });
}

void WindowScan::hashFailed(const net::HashError& error) {
    // Shown after the pass has set the window back to waiting, so the program stays able to scan.
    m_window.runWhenScanIdle([window = &m_window.scanWindow(), number = error.number(),
                              description = QString::fromStdString(error.description())] {
        ui::MessageBoxes::inform(window,
                                 QStringLiteral("Error %1: %2").arg(number).arg(description));
    });
}

void WindowScan::refuse(const scan::UnusableFile& unusable) {
    // Nothing is scanned: the pass ends as one without sites would, and the status line says why
    // instead of "Websites scan complete".
    m_window.passEnded(0, false);
    const QString name = QString::fromStdString(unusable.file.filename().string());
    const QString reason = QString::fromStdString(unusable.reason);
    m_window.showStatus(QStringLiteral("No sites scanned: %1 cannot be read").arg(name));
    // The message once for each problem, not at every pass the countdown starts; once the files
    // can be read again, a new problem is told again.
    const std::string shown = unusable.file.string() + '\n' + unusable.reason;
    if (m_unusableShown == shown) {
        return;
    }
    m_unusableShown = shown;
    m_window.runWhenScanIdle([window = &m_window.scanWindow(),
                              file = QString::fromStdString(unusable.file.string()), reason] {
        ui::MessageBoxes::inform(window, QStringLiteral("The file %1 cannot be read (%2). No sites "
                                                        "are scanned until it can be.")
                                             .arg(file, reason));
    });
}

void WindowScan::historyProblem(const std::string& problem) {
    if (problem.find(history::HistoryStore::kHeldElsewhere) != std::string::npos) {
        // Another program's lock passes: no message to dismiss, the status line says it at the
        // end of the pass it hindered.
        m_historyLocked = true;
        return;
    }
    // Once in the program's life: the scans go on without the history, and saying so at every
    // pass would only nag.
    if (m_historyProblemShown) {
        return;
    }
    m_historyProblemShown = true;
    m_window.runWhenScanIdle(
        [window = &m_window.scanWindow(), text = QString::fromStdString(problem)] {
            ui::MessageBoxes::inform(window, QStringLiteral("The page history cannot be kept (%1). "
                                                            "Sites are still scanned and changes "
                                                            "reported.")
                                                 .arg(text));
        });
}

void WindowScan::passFinished(const scan::PassSummary& summary) {
    showPending();
    settlePaint();
    m_window.scanWindow().unsetCursor();
    m_window.passEnded(m_failed, !summary.hashFailed);
    if (std::exchange(m_historyLocked, false)) {
        m_window.showStatus(QStringLiteral("Websites scan complete; the page history is locked by "
                                           "another program"));
    } else if (m_brokenFilters > 0) {
        const QString filters =
            m_brokenFilters == 1 ? QStringLiteral("the filter of 1 site")
                                 : QStringLiteral("the filters of %1 sites").arg(m_brokenFilters);
        m_window.showStatus(QStringLiteral("Websites scan complete; %1 cannot be used (the whole "
                                           "page was compared): see File > Site Status")
                                .arg(filters));
    }
}

} // namespace korvane::app
