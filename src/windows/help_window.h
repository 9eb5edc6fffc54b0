#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;
class QUrl;

namespace korvane::windows {

// The program's help viewer: a window of its own showing the help page that ships next to the
// executable. Links inside the page move within it; web links go to the desktop's browser.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // Korvane.html beside the executable when it is there (a program run where it was built or
    // unpacked), otherwise in the data folder of an installed program.
    static QString helpFilePath();
    static QString helpFilePath(const QString& programFolder);

    // "&Contents": shows the help file at its table of contents, in the help window already open
    // on that file or in a new one. A missing file leaves a window that says so. The window
    // deletes itself when closed; parent (usually the main window) only keeps it from outliving it.
    static HelpWindow* showContents(const QString& helpFile, QWidget* parent = nullptr);

    // At shutdown: closes every help window that is open.
    static void closeAll();

    QString helpFile() const { return m_helpFile; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Headings keep their designed colour where it is readable on the page's background, and
    // take the nearest readable one where not (a dark theme).
    void showHeadingColours();
    HelpWindow(const QString& helpFile, QWidget* parent);

    void load();
    void showTableOfContents();
    void followLink(const QUrl& url);

    QString m_helpFile;
    QTextBrowser* m_browser = nullptr;
};

} // namespace korvane::windows
