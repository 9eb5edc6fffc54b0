#include "changed_list_menu.h"

#include "app/main_window.h"
#include "app/site_list_box.h"
#include "filter/filter_file.h"
#include "filter/ignore_rules.h"
#include "filter/site_filters.h"
#include "history/history_store.h"
#include "history/latest_change.h"
#include "store/site_list_file.h"
#include "store/text.h"
#include "ui/web_page.h"
#include "windows/changes_window.h"
#include "windows/page_filter_window.h"

#include <QAction>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>

#include <filesystem>
#include <string>

namespace korvane::app {

namespace {

// The name the site list gives the address, empty when no site has it any more.
QString siteName(const std::filesystem::path& folder, const std::string& address) {
    store::SiteListFile sites(folder);
    const int count = sites.count();
    for (int number = 1; number <= count; ++number) {
        const store::SiteRead read = sites.read(number);
        if (read.state == store::RecordState::Ok && read.record.address == address) {
            return QString::fromStdString(read.record.name);
        }
    }
    return {};
}

} // namespace

ChangedListMenu::ChangedListMenu(MainWindow& window, SiteListBox& list)
    : QObject(&list), m_window(window), m_list(list) {
    m_menu = new QMenu(&list);
    m_menu->setObjectName(QStringLiteral("List1Menu"));
    m_openPage = m_menu->addAction(QStringLiteral("&Open Page"));
    m_openPage->setObjectName(QStringLiteral("mnuOpenPage"));
    m_showChanges = m_menu->addAction(QStringLiteral("&Show Changes"));
    m_showChanges->setObjectName(QStringLiteral("mnuShowChanges"));
    m_showChanges->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_filter = m_menu->addAction(QStringLiteral("&Filter..."));
    m_filter->setObjectName(QStringLiteral("mnuFilter"));
    m_delete = m_menu->addAction(QStringLiteral("&Delete"));
    m_delete->setObjectName(QStringLiteral("mnuDelete"));

    connect(m_openPage, &QAction::triggered, this, &ChangedListMenu::openTarget);
    connect(m_showChanges, &QAction::triggered, this, &ChangedListMenu::showTargetChanges);
    connect(m_filter, &QAction::triggered, this, &ChangedListMenu::filterTarget);
    connect(m_delete, &QAction::triggered, this, &ChangedListMenu::deleteTarget);

    connect(&list, &SiteListBox::menuRequested, this, &ChangedListMenu::popUp);

    // Ctrl+D anywhere in the window, as the menu shows it: the changes of the chosen entry.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), &window);
    shortcut->setObjectName(QStringLiteral("ShowChangesKey"));
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &ChangedListMenu::showCurrentChanges);
}

void ChangedListMenu::popUp(QListWidgetItem* target, const QPoint& globalPosition) {
    m_target = target != nullptr ? target->text() : QString();
    m_targetRow = target != nullptr ? m_list.row(target) : -1;
    m_openPage->setEnabled(target != nullptr);
    m_showChanges->setEnabled(target != nullptr);
    // A site may have left the list since a pass listed it here; it keeps no filter then. The
    // list is read as it is on disk now: Setup or another program may have changed it.
    m_filter->setEnabled(
        target != nullptr &&
        windows::PageFilterWindow::listedAddress(m_window.folder(), m_target).has_value());
    m_delete->setEnabled(target != nullptr);
    m_menu->popup(globalPosition);
}

void ChangedListMenu::openTarget() {
    // What a double-click on the entry does.
    ui::openWebPage(m_target);
}

void ChangedListMenu::showTargetChanges() {
    showChanges(m_target);
}

void ChangedListMenu::filterTarget() {
    if (!m_target.isEmpty()) {
        windows::PageFilterWindow::showFor(m_window.folder(), m_target, &m_window);
    }
}

void ChangedListMenu::deleteTarget() {
    const QListWidgetItem* item = m_list.item(m_targetRow);
    // The list may have changed while the menu was open (a pass refills it).
    if (item == nullptr || item->text() != m_target) {
        return;
    }
    if (item->isSelected()) {
        // On a selected entry, the whole selection goes, as with the Delete button.
        m_window.DeleteMessage_Click();
        return;
    }
    delete m_list.takeItem(m_targetRow);
    m_window.clearStatus();
}

void ChangedListMenu::showCurrentChanges() {
    if (const QListWidgetItem* item = m_list.currentItem(); item != nullptr && item->isSelected()) {
        showChanges(item->text());
    }
}

void ChangedListMenu::showChanges(const QString& address) {
    const std::string key(store::trimBlanks(address.toStdString()));
    // Read and diffed on a thread of the window's: a large page takes seconds.
    windows::ChangesWindow::showChanges(
        QString::fromStdString(key),
        [folder = m_window.folder(), key] {
            windows::ChangesWindow::Content content;
            content.address = QString::fromStdString(key);
            content.name = siteName(folder, key);
            const std::filesystem::path file = folder / history::HistoryStore::kFileName;
            std::error_code error;
            if (std::filesystem::exists(file, error)) {
                history::HistoryStore store(file, history::HistoryStore::Access::ReadOnly);
                content.change = filter::latestChange(folder, store, key);
                if (const auto problem = filter::unusableFilter(folder, key)) {
                    content.filterProblem = QString::fromStdString(*problem);
                }
                if (!store.problem().empty()) {
                    content.problem = QStringLiteral("The page history cannot be read: %1")
                                          .arg(QString::fromStdString(store.problem()));
                }
            }
            return content;
        },
        &m_window,
        [folder = m_window.folder(), key](const std::string& line) {
            history::HistoryStore store(folder / history::HistoryStore::kFileName,
                                        history::HistoryStore::Access::ReadOnly);
            return filter::ignorePartOfPage(folder, store, key, line);
        });
}

} // namespace korvane::app
