// What the main window shows of a running pass (its ScanHost side).
#include "app/main_window.h"
#include "app/site_list_box.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

namespace korvane::app {

void MainWindow::showPage(const QString& address, const QString& page) {
    m_combo->setEditText(address);
    m_page->setPlainText(page);
}

void MainWindow::showDigest(const QString& digest) {
    m_hash->setText(digest);
}

void MainWindow::showStatus(const QString& text) {
    if (m_info->text() != text) {
        m_info->setText(text);
    }
}

void MainWindow::addChangedSite(const QString& address) {
    QListWidget& list = *m_list;
    list.addItem(address);
    // The list lays out all its rows again after each addition; a row that carries its own size
    // spares it measuring that row's text each time, which over thousands of changed sites cost
    // more than the whole pass.
    QListWidgetItem* added = list.item(list.count() - 1);
    added->setSizeHint(list.sizeHintForIndex(list.model()->index(list.count() - 1, 0)));
    ++m_changedCount;
}

void MainWindow::passEnded(int failed, bool checkedEverySite) {
    scanFinished(m_changedCount, failed, checkedEverySite);
}

} // namespace korvane::app
