#include "window_scan.h"

#include "app/main_window.h"
#include "app/scan_input_guard.h"
#include "app/site_list_box.h"
#include "net/fetch_engine.h"
#include "net/md5_hash.h"
#include "scan/change_log.h"
#include "scan/fetch_ahead.h"
#include "scan/history_recorder.h"
#include "scan/scan_pass.h"
#include "store/fetch_settings.h"
#include "store/settings_file.h"
#include "store/site_list_file.h"
#include "ui/message_box.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>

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
    store::SiteListFile sites(m_window.folder());
    scan::ChangeLog log(m_window.folder());
    const store::FetchOptions options = store::FetchSettings(m_window.folder()).read();
    net::FetchEngine engine(net::EngineSettings{
        options.parallel, options.perHost, {}, options.compressed, options.conditional});
    // Once the program is ending (its window can be closed while the pass waits), the sites left
    // are not fetched: the pass only stores what it has found.
    scan::FetchAhead pages(
        sites, engine, scan::FetchAhead::windowFor(engine.settings()),
        [this] {
            paintIfDue();
            return !m_window.m_ending;
        },
        kPumpStep);

    // Transfers move on only when pumped. The pass pumps while it waits; a timer does it whenever
    // events run (a dialog opened at a yield may keep the pass there a long time), so that pages
    // fetched ahead do not stall into their time limits meanwhile.
    QTimer pumpTimer;
    pumpTimer.setInterval(kPaintInterval);
    QObject::connect(&pumpTimer, &QTimer::timeout, [this, &engine] {
        engine.pump(std::chrono::milliseconds(0));
        // A dialog opened at the yield keeps the window waiting there: it paints again.
        if (!m_window.updatesEnabled()) {
            m_window.setUpdatesEnabled(true);
            settlePaint();
        }
    });
    pumpTimer.start();
    // However the pass ends, the window's cursor is its own again.
    struct Release {
        MainWindow& window;
        ~Release() { window.unsetCursor(); }
    } release{m_window};

    // One wait cursor for the whole pass: pages are being fetched from its first site to its last.
    m_window.setCursor(Qt::WaitCursor);
    m_sincePaint.start();
    // Every fetch goes to the page history. The text-only choice is read at each pass from
    // kv.ini, where the options' Save puts it.
    scan::HistoryRecorder history(m_window.folder(),
                                  [this](const std::string& problem) { historyProblem(problem); });
    scan::ScanPass::Settings settings{m_window.logEnabled()};
    settings.history = &history;
    settings.textOnly = store::SettingsFile(m_window.folder()).read().textOnly;
    // The window's hasher is made at the first digest, so without MD5 an empty list or a pass
    // where no page arrives is no error.
    scan::ScanPass pass(
        sites, pages, [window = &m_window]() -> net::MD5Hash& { return window->hasher(); }, log,
        *this, settings);
    pass.run();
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
    m_window.repaint();
}

void WindowScan::showPending() {
    if (m_pending) {
        m_pending = false;
        m_window.m_combo->setEditText(QString::fromStdString(m_address));
        // One character per byte, as the page arrived.
        m_window.m_page->setPlainText(
            QString::fromLatin1(m_page.data(), static_cast<qsizetype>(m_page.size())));
    }
    if (m_digestPending) {
        m_digestPending = false;
        m_window.m_hash->setText(QString::fromStdString(m_digest));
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
    const QString status = QString::fromStdString(text);
    if (m_window.m_info->text() != status) {
        m_window.m_info->setText(status);
    }
}

void WindowScan::siteChanged(const std::string& address) {
    QListWidget& list = *m_window.m_list;
    list.addItem(QString::fromStdString(address));
    // The list lays out all its rows again after each addition; a row that carries its own size
    // spares it measuring that row's text each time, which over thousands of changed sites cost
    // more than the whole pass.
    QListWidgetItem* added = list.item(list.count() - 1);
    added->setSizeHint(list.sizeHintForIndex(list.model()->index(list.count() - 1, 0)));
    ++m_window.m_changedCount;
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
    const ScanInputGuard::Pause inputAllowed(m_window.m_inputGuard);
    // Pending events run at every changed site, but the window paints at its steady rate: a
    // repaint per changed site would cost more than the pass itself.
    const bool paintNow =
        !m_sincePaint.isValid() || m_sincePaint.elapsed() >= kPaintInterval.count();
    if (paintNow) {
        showPending();
        settlePaint();
    } else {
        m_window.setUpdatesEnabled(false);
        m_paintOwed = true;
    }
    QCoreApplication::processEvents();
    if (!paintNow) {
        m_window.setUpdatesEnabled(true);
    } else {
        m_sincePaint.start();
    }
}

bool WindowScan::stopRequested() {
    return m_window.m_ending;
}

void WindowScan::logWriteFailed() {
    ui::MessageBoxes::inform(&m_window, QStringLiteral("Error writing to log file!"));
}

void WindowScan::changesNotStored(int, const std::string& reason) {
    // One message for the pass, however many of its batches failed; shown once the pass is over,
    // as the hasher's errors are.
    if (m_notStoredShown) {
        return;
    }
    m_notStoredShown = true;
    m_window.runWhenScanIdle([window = &m_window, text = QString::fromStdString(reason)] {
        ui::MessageBoxes::inform(window, QStringLiteral("The changes found could not be saved "
                                                        "(%1). They are not logged, and the next "
                                                        "update reports them again.")
                                             .arg(text));
    });
}

void WindowScan::hashFailed(const net::HashError& error) {
    // Shown after the pass has set the window back to waiting, so the program stays able to scan.
    m_window.runWhenScanIdle([window = &m_window, number = error.number(),
                              description = QString::fromStdString(error.description())] {
        ui::MessageBoxes::inform(window,
                                 QStringLiteral("Error %1: %2").arg(number).arg(description));
    });
}

void WindowScan::historyProblem(const std::string& problem) {
    // Once in the program's life: the scans go on without the history, and saying so at every
    // pass would only nag.
    if (m_historyProblemShown) {
        return;
    }
    m_historyProblemShown = true;
    m_window.runWhenScanIdle([window = &m_window, text = QString::fromStdString(problem)] {
        ui::MessageBoxes::inform(window, QStringLiteral("The page history cannot be kept (%1). "
                                                        "Sites are still scanned and changes "
                                                        "reported.")
                                             .arg(text));
    });
}

void WindowScan::passFinished(const scan::PassSummary&) {
    showPending();
    settlePaint();
    m_window.unsetCursor();
    m_window.scanFinished(m_window.m_changedCount, m_failed);
}

} // namespace korvane::app
