#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class QAction;
class QListWidget;
class QMenu;

namespace korvane::app {

class MainWindow;

// The changed-sites list's context menu on the entry under the pointer: "&Open Page" (as a
// double-click), "&Show Changes" (the changes window for the entry) and "&Delete"; and Ctrl+D,
// which shows the changes of the selected current entry. A right click picks no entry: the list's
// current entry and the status line stay as they were.
class ChangedListMenu : public QObject {
    Q_OBJECT
public:
    ChangedListMenu(MainWindow& window, QListWidget& list);

    QMenu* menu() const { return m_menu; }

    // Opens the changes window for one listed address.
    void showChanges(const QString& address);

private:
    void popUp(const QPoint& position);
    void showCurrentChanges();
    void openTarget();
    void showTargetChanges();
    void deleteTarget();

    MainWindow& m_window;
    QListWidget& m_list;
    QString m_target; // the address of the entry the menu was opened on
    int m_targetRow = -1;
    QMenu* m_menu = nullptr;
    QAction* m_openPage = nullptr;
    QAction* m_showChanges = nullptr;
    QAction* m_delete = nullptr;
};

} // namespace korvane::app
