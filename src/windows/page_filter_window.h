#pragma once

#include "filter/page_filter.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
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
//
// The kept page is read, and its compared text worked out, on a thread of the windows' task pool
// (a page of megabytes takes a good part of a second), one request at a time: typing goes on
// meanwhile, and only the result for the filter as it is now is shown.
class PageFilterWindow : public QDialog {
    Q_OBJECT
public:
    static const QString kNotSaved;
    static const QString kStoredUnusable;
    static const QString kNothingKept;
    static const QString kMatchesNothing;
    static const QString kNotListed;
    static const QString kUnusable;

    PageFilterWindow(const std::filesystem::path& folder, const QString& address,
                     QWidget* owner = nullptr);

    ~PageFilterWindow() override;

    // Brings the window already open for the address to the front, or opens one (deleted when
    // closed). An address that no site of the list in folder has gets a message instead of a
    // window (a filter is kept only for a listed site), and nullptr is returned.
    static PageFilterWindow* showFor(const std::filesystem::path& folder, const QString& address,
                                     QWidget* owner);
    // The address as the site list in folder holds it (blanks at either end dropped, letter case
    // ignored, as the setup dialog finds a site), or nothing when no site of the list has it.
    static std::optional<std::string> listedAddress(const std::filesystem::path& folder,
                                                    const QString& address);

    const QString& address() const { return m_address; }
    // The filter as the controls hold it now.
    filter::PageFilter shownFilter() const;
    // Whether a preview is being worked out, for the filter as it is now or an earlier one.
    bool previewComputing() const { return m_previewRunning; }

Q_SIGNALS:
    // The preview and the line above it show the filter as the controls hold it now.
    void previewShown();

private:
    struct KeptPage;
    struct Preview;

    void loadStored();
    void buildControls();
    // Checks every part; shows each problem where it belongs and enables Save only without one.
    bool validate();
    void schedulePreview();
    void refreshPreview();
    void startPreview();
    void previewDone(Preview shown);
    void showPreviewMessage(const QString& message);
    void cmdRemoveLearned_Click();
    void cmdSave_Click();

    std::filesystem::path m_folder;
    QString m_address;
    std::string m_key; // the address as the files know it
    std::vector<std::string> m_learned;
    std::vector<std::string> m_removedLearned;
    // The latest version kept of the page, read by the first preview and shared by the later.
    std::shared_ptr<KeptPage> m_kept;
    // Each change of the filter asks for a preview of its own, numbered; only the result for the
    // newest is shown. The number of the newest is shared with the jobs, so that one out of date
    // before it begins is skipped.
    std::uint64_t m_newestRequest = 0;
    std::uint64_t m_runningRequest = 0;
    std::uint64_t m_shownRequest = 0;
    bool m_previewRunning = false;
    std::shared_ptr<std::atomic<std::uint64_t>> m_newestShared =
        std::make_shared<std::atomic<std::uint64_t>>(0);

    QLabel* m_addressLabel = nullptr;
    QLabel* m_stored = nullptr;
    QLineEdit* m_selectBox = nullptr;
    QLabel* m_selectProblem = nullptr;
    QPlainTextEdit* m_ignoreBox = nullptr;
    QLabel* m_ignoreProblem = nullptr;
    QPlainTextEdit* m_stripBox = nullptr;
    QLabel* m_stripProblem = nullptr;
    QCheckBox* m_anyOrder = nullptr;
    QCheckBox* m_render = nullptr; // "Run the page's scripts"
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
