#pragma once

#include "history/site_status.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace korvane::windows {

// Every watched site with when it was last fetched, when its page last changed and how its latest
// fetch went, the failing sites first; a click on a heading sorts by that column.
//
// A window of its own, owned by no other window, so that minimising it minimises nothing else.
class SiteStatusWindow : public QDialog {
    Q_OBJECT
public:
    struct Snapshot {
        std::vector<history::SiteStatusRow> rows;
        QString problem; // why the history could not be read, if it could not
    };
    using Reader = std::function<Snapshot()>;

    // problem: why the history could not be read, if it could not.
    SiteStatusWindow(const std::vector<history::SiteStatusRow>& rows, const QString& problem,
                     QWidget* owner = nullptr);
    // Reads what to show now and at every refresh(). With an owner, the window goes when the
    // owner goes (it is then to be made with new).
    explicit SiteStatusWindow(Reader read, QWidget* owner = nullptr);

    // Brings the open Site Status window to the front, or opens one centred over the owner.
    static SiteStatusWindow* showStatus(Reader read, QWidget* owner);
    // The Site Status window open, if any.
    static SiteStatusWindow* openWindow();

public Q_SLOTS:
    // Reads the status again, as after a pass; the sorting chosen stays.
    void refresh();

private:
    void fill(const Snapshot& snapshot);
    void sizeColumns();

    Reader m_read;
    QTableWidget* m_table = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace korvane::windows
