#pragma once

#include "history/latest_change.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace korvane::windows {

// What changed on one page: its name and address, when the two versions were fetched, and the
// diff of their visible text, removed lines red and marked "-", added lines green and marked "+",
// context plain. Only the changed regions and their context are shown, never the whole page.
class ChangesWindow : public QDialog {
    Q_OBJECT
public:
    struct Content {
        QString name;
        QString address;
        history::LatestChange change;
        QString problem; // why the history could not be read, if it could not
    };

    static const QString kMarkupOnly;
    static const QString kNoEarlier;

    explicit ChangesWindow(const Content& content, QWidget* parent = nullptr);

private:
    void showDiff(const std::vector<history::Hunk>& hunks);
    void openPage();

    QString m_address;
    QLabel* m_name = nullptr;
    QLabel* m_addressLabel = nullptr;
    QLabel* m_fetched = nullptr;
    QLabel* m_message = nullptr;
    QPlainTextEdit* m_diff = nullptr;
    QPushButton* m_openPage = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace korvane::windows
