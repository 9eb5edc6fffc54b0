#include "window_scan.h"

#include "app/main_window.h"
#include "net/md5_hash.h"
#include "scan/change_log.h"
#include "scan/scan_pass.h"
#include "store/site_list_file.h"
#include "ui/message_box.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include <thread>

namespace korvane::app {

net::FetchResult WindowScan::fetchWhileWaiting(const std::string& address) {
    QEventLoop loop;
    net::FetchResult result;
    std::thread worker([&] {
        result = net::readUrl(address);
        // Queued, so the quit is seen even when the worker is done before the loop runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return result;
}

void WindowScan::run() {
    net::MD5Hash* hasher = nullptr;
    try {
        hasher = &m_window.hasher();
    } catch (const net::HashError& error) {
        // Without a digest no site can be checked; the window goes back to waiting all the same.
        hashFailed(error);
        passFinished({});
        return;
    }
    store::SiteListFile sites(m_window.folder());
    scan::ChangeLog log(m_window.folder());
    scan::ScanPass pass(sites, &WindowScan::fetchWhileWaiting, *hasher, log, *this,
                        scan::ScanPass::Settings{m_window.logEnabled()});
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
