#pragma once

#include <QDialog>
#include <QRect>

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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Form_Load();
    void deleteLog();
    void frmlog_Click();

    // Fills the grid and returns whether the whole file was read.
    bool loadLog();
    void setupGrid();
    // Widens the names and dates to their content; the addresses take the rest.
    void sizeColumns();

    std::filesystem::path m_logFile;
    QTableWidget* m_log = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_frmlog = nullptr;
    // The places at the starting size; a larger or smaller window moves the buttons with its
    // lower edge and Close with its right edge, and gives the grid the difference.
    QSize m_startSize;
    QRect m_gridPlace;
    QRect m_deletePlace;
    QRect m_closePlace;
};

} // namespace korvane::windows
