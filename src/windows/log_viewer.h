#pragma once

#include <QDialog>

#include <filesystem>

class QPushButton;
class QTableWidget;

namespace korvane::windows {

// Shows log.txt of the program folder as a table of name, site and time, and can delete it.
// Reads the file once, when it is constructed.
class LogViewer : public QDialog {
    Q_OBJECT
public:
    explicit LogViewer(const std::filesystem::path& folder, QWidget* parent = nullptr);

private:
    void Form_Load();
    void deleteLog();
    void frmlog_Click();

    // Fills the grid and returns whether the whole file was read.
    bool loadLog();
    void setupGrid();

    std::filesystem::path m_logFile;
    QTableWidget* m_log = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_frmlog = nullptr;
};

} // namespace korvane::windows
