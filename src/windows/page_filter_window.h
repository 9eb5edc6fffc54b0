#pragma once

#include "filter/page_filter.h"
#include "history/history_store.h"

#include <QDialog>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace korvane::windows {

// Edits one site's page filter: the selector, the rules the user writes (one a line) and the
// rules the program learned, with the text that would be compared shown for the latest version
// kept of the page as the user types. Nothing reaches filters.ini before "&Save"; a filter that
// cannot be used (a selector or rule that does not parse) is shown where it is wrong and cannot
// be saved. No button is the default: Enter in a box never saves or closes, Esc closes unsaved.
class PageFilterWindow : public QDialog {
    Q_OBJECT
public:
    static const QString kNotSaved;
    static const QString kStoredUnusable;
    static const QString kNothingKept;

    PageFilterWindow(const std::filesystem::path& folder, const QString& address,
                     QWidget* owner = nullptr);

    // Brings the window already open for the address to the front, or opens one (deleted when
    // closed).
    static PageFilterWindow* showFor(const std::filesystem::path& folder, const QString& address,
                                     QWidget* owner);

    const QString& address() const { return m_address; }
    // The filter as the controls hold it now.
    filter::PageFilter shownFilter() const;

private:
    void loadStored();
    void readLatestVersion();
    void buildControls();
    // Checks every part; shows each problem where it belongs and enables Save only without one.
    bool validate();
    void schedulePreview();
    void refreshPreview();
    void cmdRemoveLearned_Click();
    void cmdSave_Click();

    std::filesystem::path m_folder;
    QString m_address;
    std::string m_key; // the address as the files know it
    std::vector<std::string> m_learned;
    std::vector<std::string> m_removedLearned;
    std::optional<history::Version> m_latest; // the latest version kept of the page
    QString m_historyProblem;

    QLabel* m_addressLabel = nullptr;
    QLabel* m_stored = nullptr;
    QLineEdit* m_selectBox = nullptr;
    QLabel* m_selectProblem = nullptr;
    QPlainTextEdit* m_ignoreBox = nullptr;
    QLabel* m_ignoreProblem = nullptr;
    QListWidget* m_learnedList = nullptr;
    QPushButton* m_removeLearned = nullptr;
    QLabel* m_learnedProblem = nullptr;
    QLabel* m_matched = nullptr;
    QPlainTextEdit* m_preview = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_previewTimer = nullptr;
};

} // namespace korvane::windows
