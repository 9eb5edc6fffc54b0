#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace korvane::windows {

struct VersionFetch;

// Compares the program's version with the version file on the maker's server and, when a newer
// one is offered, offers to open the page it can be downloaded from (this platform's releases,
// never the Windows installer beside the version file). The check runs in the constructor: the
// window is ready to show, with its verdict, when construction returns.
class UpdateChecker : public QDialog {
    Q_OBJECT
public:
    // baseUrl is the server, e.g. "http://127.0.0.1:8080", to which the version file's fixed path
    // is appended; "&Yes" hands downloadAddress to the desktop.
    UpdateChecker(const QString& baseUrl, const QString& downloadAddress,
                  QWidget* parent = nullptr);

    static QString versionFileAddress(const QString& baseUrl);

private:
    void Form_Load();
    void openDownloadPage();
    void Command2_Click();
    void Command3_Click();

    void buildWindow();
    // Runs the fetch on a worker thread; meanwhile the program keeps painting and running its
    // timers, but takes no input, as if the fetch were an ordinary blocking call.
    static VersionFetch fetchWhileWaiting(const QString& address);
    void showVerdict(const QString& text, bool updateAvailable);

    QString m_baseUrl;
    QString m_downloadAddress;
    QLabel* m_label1 = nullptr;
    QLabel* m_currentVersion = nullptr;
    QLabel* m_newestVersion = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;
};

} // namespace korvane::windows
