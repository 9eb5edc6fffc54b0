#include "window_scan.h"

#include "app/main_window.h"
#include "app/scan_input_guard.h"
#include "app/site_list_box.h"
#include "net/md5_hash.h"
#include "scan/change_log.h"
#include "scan/scan_pass.h"
#include "store/site_list_file.h"
#include "ui/message_box.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>

#include <atomic>
#include <memory>
#include <thread>

namespace korvane::app {

net::FetchResult WindowScan::fetchWhileWaiting(const std::string& address,
                                               const std::function<bool()>& abandon) {
    // Shared with the worker, which may outlive this call when the program ends during a fetch.
    struct Fetch {
        net::FetchResult result;
        std::atomic<bool> done{false};
    };
    auto fetch = std::make_shared<Fetch>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    std::thread worker([fetch, address, waiting] {
        fetch->result = net::readUrl(address);
        fetch->done = true;
        // Queued, so the quit is seen even when the worker is done before the loop runs.
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [waiting] {
                if (waiting) {
                    waiting->quit();
                }
            },
            Qt::QueuedConnection);
    });
    // Input is not excluded here, which would only hold it back until after the pass; the
    // window's input guard drops what is aimed at the window instead.
    loop.exec();
    if (!fetch->done && abandon && abandon()) {
        // The program is ending: it does not wait for this page.
        worker.detach();
        return {};
    }
    worker.join();
    return fetch->result;
}

void WindowScan::run() {
    store::SiteListFile sites(m_window.folder());
    scan::ChangeLog log(m_window.folder());
    // Once the program is ending, the sites left are not fetched: the pass only stores what it
    // has found.
    const auto fetch = [this](const std::string& address) {
        const auto ending = [this] {
            return m_window.m_ending;
        };
        return ending() ? net::FetchResult{} : fetchWhileWaiting(address, ending);
    };
    // The window's hasher is made at the first digest, so without MD5 an empty list or a pass
    // where no page arrives is no error.
    scan::ScanPass pass(
        sites, fetch, [window = &m_window]() -> net::MD5Hash& { return window->hasher(); }, log,
        *this, scan::ScanPass::Settings{m_window.logEnabled()});
    pass.run();
}

void WindowScan::fetchStarted(const std::string& address) {
    m_window.m_combo->setEditText(QString::fromStdString(address));
    m_window.m_page->clear();
    m_window.setCursor(Qt::WaitCursor);
}

void WindowScan::pageFetched(const std::string&, const net::FetchResult& page) {
    m_window.unsetCursor();
    // One character per byte, as the page arrived.
    const auto shown = std::min(page.body.size(), kPageBoxLimit);
    m_window.m_page->setPlainText(
        QString::fromLatin1(page.body.data(), static_cast<qsizetype>(shown)));
}

void WindowScan::digestComputed(const std::string& digest) {
    m_window.m_hash->setText(QString::fromStdString(digest));
}

void WindowScan::statusChanged(const std::string& text) {
    m_window.m_info->setText(QString::fromStdString(text));
}

void WindowScan::siteChanged(const std::string& address) {
    m_window.m_list->addItem(QString::fromStdString(address));
    ++m_window.m_changedCount;
}

void WindowScan::yieldOnce() {
    const ScanInputGuard::Pause inputAllowed(m_window.m_inputGuard);
    QCoreApplication::processEvents();
}

bool WindowScan::stopRequested() {
    return m_window.m_ending;
}

void WindowScan::logWriteFailed() {
    ui::MessageBoxes::inform(&m_window, QStringLiteral("Error writing to log file!"));
}

void WindowScan::hashFailed(const net::HashError& error) {
    // Shown after the pass has set the window back to waiting, so the program stays able to scan.
    m_window.runWhenScanIdle([window = &m_window, number = error.number(),
                              description = QString::fromStdString(error.description())] {
        ui::MessageBoxes::inform(window,
                                 QStringLiteral("Error %1: %2").arg(number).arg(description));
    });
}

void WindowScan::passFinished(const scan::PassSummary&) {
    m_window.scanFinished(m_window.m_changedCount);
}

} // namespace korvane::app
