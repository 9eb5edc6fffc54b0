#pragma once

#include "history/latest_change.h"
#include "windows/diff_document.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTextDocument;

namespace korvane::windows {

// What changed on one page: its name and address, when the two versions were fetched, and the
// diff of their visible text, removed lines marked "-", added lines "+", context plain, in tints
// of the theme, with the changed words within a changed line marked. Only the changed regions and
// their context are shown, never the whole page.
//
// A window of its own in the task bar, owned by no other window: minimising it minimises nothing
// else, and the window manager does not take the main window down with it.
class ChangesWindow : public QDialog {
    Q_OBJECT
public:
    struct Content {
        QString name;
        QString address;
        history::LatestChange change;
        QString problem; // why the history could not be read, if it could not
        // Why the site's page filter was not applied (it cannot be used as it stands), if so.
        QString filterProblem;
    };
    using Reader = std::function<Content()>;
    // Adds the rule that drops lines like this one (a line of the compared text) to the site's
    // filter; false when it could not be saved.
    using LineIgnorer = std::function<bool(const std::string& line)>;

    static const QString kMarkupOnly;
    static const QString kRuleNotSaved;
    static const QString kFilterUnusable;
    static const QString kNoEarlier;
    static const QString kBuilding;

    // A window showing content. With an owner, the window goes when the owner goes (it is then
    // to be made with new).
    explicit ChangesWindow(const Content& content, QWidget* owner = nullptr);

    // Shows the changes of the address: brings the window already open for it to the front, or
    // opens one, cascaded from the newest other changes window or centred over the owner. The
    // content is read and its diff built off the window's thread (a page of megabytes takes
    // seconds), while the window shows a wait cursor and the program goes on running. With
    // ignoreLine, a changed line's context menu offers to ignore lines like it, and the changes
    // are read again once it is.
    static ChangesWindow* showChanges(const QString& address, Reader read, QWidget* owner,
                                      LineIgnorer ignoreLine = {});
    // The changes window open for the address, if any.
    static ChangesWindow* openFor(const QString& address);

    const QString& address() const { return m_address; }
    bool building() const { return m_building; }

Q_SIGNALS:
    // The content read on the worker thread is shown.
    void built();

private:
    struct Built;

    ChangesWindow(const QString& address, QWidget* owner);
    void build(Reader read);
    // On the worker thread: the content and, for a diff, its document.
    static Built readAndDiff(const Reader& read, const DiffColours& colours, const QFont& font);
    void showBuilt(Built result);
    void showContent(const Content& content, std::unique_ptr<QTextDocument> diff);
    void fitToContent(bool withDiff);
    void openPage();
    // Remembers which line of the diff each block of its document shows.
    void mapLines(const std::vector<diff::Hunk>& hunks);
    void diffMenuRequested(const QPoint& position);
    void ignoreLinesLike(const std::string& line);

    QString m_address;
    bool m_building = false;
    Reader m_read;
    LineIgnorer m_ignoreLine;
    // For each block of the diff: the changed line it shows; nothing for headers and context.
    std::vector<std::optional<std::string>> m_changedLines;
    QLabel* m_name = nullptr;
    QLabel* m_addressLabel = nullptr;
    QLabel* m_fetched = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_filterProblem = nullptr;
    QPlainTextEdit* m_diff = nullptr;
    QPushButton* m_openPage = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace korvane::windows
