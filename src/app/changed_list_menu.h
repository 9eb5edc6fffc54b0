#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class QAction;
class QListWidgetItem;
class QMenu;

namespace korvane::app {

class MainWindow;
class SiteListBox;

// The changed-sites list's context menu on the entry the user chose (a right click chooses the
// entry under the pointer; the Menu key and Shift+F10 take the highlighted current entry):
// "&Open Page" (as a double-click), "&Show Changes" (the changes window for the entry),
// "&Filter..." (the page filter window for the entry, offered only while its site is in the
// list) and "&Delete"; with no entry chosen its commands are disabled. Ctrl+D anywhere in the
// window shows the changes of the selected current entry.
class ChangedListMenu : public QObject {
    Q_OBJECT
public:
    ChangedListMenu(MainWindow& window, SiteListBox& list);

    QMenu* menu() const { return m_menu; }

    // Opens the changes window for one listed address.
    void showChanges(const QString& address);

private:
    void popUp(QListWidgetItem* target, const QPoint& globalPosition);
    void showCurrentChanges();
    void openTarget();
    void showTargetChanges();
    void filterTarget();
    void deleteTarget();

    MainWindow& m_window;
    SiteListBox& m_list;
    QString m_target; // the address of the entry the menu was opened on
    int m_targetRow = -1;
    QMenu* m_menu = nullptr;
    QAction* m_openPage = nullptr;
    QAction* m_showChanges = nullptr;
    QAction* m_filter = nullptr;
    QAction* m_delete = nullptr;
};

} // namespace korvane::app
