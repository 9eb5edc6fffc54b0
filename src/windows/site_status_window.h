#pragma once

#include "history/site_status.h"

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace korvane::windows {

// Every watched site with when it was last fetched, when its page last changed and how its latest
// fetch went, the failing sites first; a click on a heading sorts by that column.
class SiteStatusWindow : public QDialog {
    Q_OBJECT
public:
    // problem: why the history could not be read, if it could not.
    SiteStatusWindow(const std::vector<history::SiteStatusRow>& rows, const QString& problem,
                     QWidget* parent = nullptr);

private:
    QTableWidget* m_table = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace korvane::windows
