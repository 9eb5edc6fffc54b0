#include "changes_window.h"

#include "ui/async_task.h"
#include "ui/message_box.h"
#include "ui/own_window.h"
#include "ui/web_page.h"
#include "ui/widgets.h"
#include "ui/window_placement.h"
#include "ui/window_registry.h"
#include "windows/diff_document.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <optional>

namespace korvane::windows {

const QString ChangesWindow::kMarkupOnly =
    QStringLiteral("Only the page's markup changed; its text is the same.");
const QString ChangesWindow::kNoEarlier =
    QStringLiteral("No earlier version of this page is kept, so there is nothing to compare it "
                   "with yet.");
const QString ChangesWindow::kBuilding = QStringLiteral("Working out what changed...");
const QString ChangesWindow::kFilterUnusable =
    QStringLiteral("The page filter of this site cannot be used as it stands, so the whole page is "
                   "compared until it is mended (Filter... in the list's menu): %1");
const QString ChangesWindow::kRuleNotSaved =
    QStringLiteral("The rule could not be saved in the site's filter.");

namespace {

// The size of a window that shows a diff; one that shows a message only is as large as its words.
constexpr QSize kDiffSize(640, 480);
constexpr int kMessageWidth = 460;

QString timeText(history::Clock::time_point t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Names, addresses and page text come from outside, and may be long.
QLabel* selectableLabel(QWidget* parent, const char* name) {
    auto* label = ui::plainLabel(parent, name, QString());
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

ui::WindowRegistry<ChangesWindow>& openWindows() {
    static ui::WindowRegistry<ChangesWindow> windows;
    return windows;
}

} // namespace

// What the worker thread hands over: the content and, for a diff, its document, made on that
// thread and taken by the window's.
struct ChangesWindow::Built {
    Content content;
    std::unique_ptr<QTextDocument> diff;
};

ChangesWindow::ChangesWindow(const QString& address, QWidget* owner)
    : QDialog(nullptr), m_address(address) {
    setObjectName(QStringLiteral("frmChanges"));
    setWindowTitle(QStringLiteral("Changes"));
    ui::makeOwnWindow(this, owner);
    resize(kDiffSize);

    m_name = selectableLabel(this, "lblName");
    m_addressLabel = selectableLabel(this, "lblAddress");
    m_addressLabel->setText(address);
    m_fetched = selectableLabel(this, "lblFetched");
    m_fetched->hide();
    m_message = selectableLabel(this, "lblMessage");
    m_filterProblem = selectableLabel(this, "lblFilterProblem");
    m_filterProblem->hide();

    m_diff = new QPlainTextEdit(this);
    m_diff->setObjectName(QStringLiteral("txtDiff"));
    m_diff->setAccessibleName(QStringLiteral("Changes"));
    m_diff->setAccessibleDescription(QStringLiteral("What changed in the page's visible text"));
    m_diff->setReadOnly(true);
    // A long line wraps, at a blank where there is one, so that no line runs out of sight.
    m_diff->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_diff->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_diff->setTabChangesFocus(true);
    m_diff->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_diff->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_diff, &QWidget::customContextMenuRequested, this, &ChangesWindow::diffMenuRequested);
    m_diff->hide();

    // No button is the default: a stray Enter in the diff must not open a browser or close the
    // window. Enter on a focused button presses that button.
    m_openPage =
        ui::button(this, "cmdOpenPage", QStringLiteral("&Open Page"), ui::EnterKey::PressesFocused);
    m_close = ui::button(this, "cmdClose", QStringLiteral("&Close"), ui::EnterKey::PressesFocused);
    connect(m_openPage, &QPushButton::clicked, this, &ChangesWindow::openPage);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_openPage);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_name);
    layout->addWidget(m_addressLabel);
    layout->addWidget(m_fetched);
    layout->addWidget(m_filterProblem);
    layout->addWidget(m_message);
    layout->addWidget(m_diff, 1);
    layout->addStretch(0);
    layout->addLayout(buttons);
    setTabOrder(m_diff, m_openPage);
    setTabOrder(m_openPage, m_close);
    openWindows().add(this, address);
}

ChangesWindow::ChangesWindow(const Content& content, QWidget* owner)
    : ChangesWindow(content.address, owner) {
    std::unique_ptr<QTextDocument> diff;
    if (content.change.state == history::LatestChange::State::TextChanged) {
        diff = diffDocument(content.change.hunks, diffColours(m_diff->palette()), m_diff->font());
    }
    mapLines(content.change.hunks);
    showContent(content, std::move(diff));
    fitToContent(m_diff->isVisibleTo(this));
}

ChangesWindow* ChangesWindow::openFor(const QString& address) {
    return openWindows().find(address);
}

ChangesWindow* ChangesWindow::showChanges(const QString& address, Reader read, QWidget* owner,
                                          LineIgnorer ignoreLine) {
    ChangesWindow* window = openFor(address);
    if (window == nullptr) {
        const ChangesWindow* newest = openWindows().newest();
        window = new ChangesWindow(address, owner);
        window->m_ignoreLine = std::move(ignoreLine);
        if (newest != nullptr) {
            ui::cascadeFrom(window, newest);
        } else {
            ui::centreOver(window, owner);
        }
        window->build(std::move(read));
    }
    ui::bringToFront(window);
    return window;
}

void ChangesWindow::build(Reader read) {
    m_read = read;
    m_building = true;
    m_message->setText(kBuilding);
    setCursor(Qt::WaitCursor);
    ui::runAsync(
        this,
        [read = std::move(read), colours = diffColours(m_diff->palette()), font = m_diff->font()] {
            return readAndDiff(read, colours, font);
        },
        [this](Built result) { showBuilt(std::move(result)); });
}

ChangesWindow::Built ChangesWindow::readAndDiff(const Reader& read, const DiffColours& colours,
                                                const QFont& font) {
    Built result;
    try {
        result.content = read();
        if (result.content.change.state == history::LatestChange::State::TextChanged) {
            result.diff = diffDocument(result.content.change.hunks, colours, font);
            // Of no thread until the window takes it: a result that reaches no window is then
            // deleted safely wherever it is dropped.
            result.diff->moveToThread(nullptr);
        }
    } catch (const std::exception& error) {
        // Out of memory on a huge page, most likely: said in the window, not a crash.
        result.content.change = {};
        result.diff.reset();
        result.content.problem = QStringLiteral("The changes could not be worked out: %1")
                                     .arg(QString::fromLocal8Bit(error.what()));
    }
    return result;
}

void ChangesWindow::showBuilt(Built result) {
    if (result.diff) {
        result.diff->moveToThread(thread());
    }
    if (result.content.address.isEmpty()) {
        result.content.address = m_address;
    }
    mapLines(result.content.change.hunks);
    showContent(result.content, std::move(result.diff));
    // Keeps the window where it stands, by its centre, at the size its content needs.
    const QPoint centre = frameGeometry().center();
    fitToContent(m_diff->isVisibleTo(this));
    move(pos() + centre - frameGeometry().center());
    ui::fitOnScreen(this);
    m_building = false;
    unsetCursor();
    Q_EMIT built();
}

void ChangesWindow::showContent(const Content& content, std::unique_ptr<QTextDocument> diff) {
    m_name->setText(content.name);
    m_name->setVisible(!content.name.isEmpty());
    m_addressLabel->setText(content.address);
    m_filterProblem->setText(
        content.filterProblem.isEmpty() ? QString() : kFilterUnusable.arg(content.filterProblem));
    m_filterProblem->setVisible(!content.filterProblem.isEmpty());
    m_message->show();
    m_diff->hide();

    using State = history::LatestChange::State;
    const history::LatestChange& change = content.change;
    switch (change.state) {
    case State::NothingKept:
        m_fetched->hide();
        m_message->setText(content.problem.isEmpty() ? kNoEarlier : content.problem);
        break;
    case State::NoEarlier:
        m_fetched->setText(QStringLiteral("Fetched %1").arg(timeText(change.newerFetchedAt)));
        m_fetched->show();
        m_message->setText(kNoEarlier);
        break;
    case State::MarkupOnly:
    case State::TextChanged:
        m_fetched->setText(
            QStringLiteral("Earlier version fetched %1, later version fetched %2")
                .arg(timeText(change.olderFetchedAt), timeText(change.newerFetchedAt)));
        m_fetched->show();
        if (change.state == State::MarkupOnly || diff == nullptr) {
            m_message->setText(kMarkupOnly);
        } else {
            m_message->hide();
            diff->setDocumentLayout(new QPlainTextDocumentLayout(diff.get()));
            QTextDocument* document = diff.release();
            document->setParent(m_diff);
            m_diff->setDocument(document);
            m_diff->moveCursor(QTextCursor::Start);
            m_diff->show();
        }
        break;
    }
}

void ChangesWindow::fitToContent(bool withDiff) {
    if (withDiff) {
        resize(kDiffSize);
        return;
    }
    // A message alone: as wide as a short paragraph, as high as the words need.
    layout()->activate();
    const int width = std::max(kMessageWidth, minimumSizeHint().width());
    resize(width, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                : sizeHint().height());
}

void ChangesWindow::mapLines(const std::vector<diff::Hunk>& hunks) {
    // The document has one block for each hunk's header, then one for each of its lines, in
    // the order of the hunk's lines.
    m_changedLines.clear();
    for (const diff::Hunk& hunk : hunks) {
        m_changedLines.emplace_back();
        for (const diff::DiffLine& line : hunk.lines) {
            if (line.kind == diff::LineKind::Context) {
                m_changedLines.emplace_back();
            } else {
                m_changedLines.emplace_back(line.text);
            }
        }
    }
}

void ChangesWindow::diffMenuRequested(const QPoint& position) {
    // The user asked for the diff's menu on a line: its own commands, and for a changed line of
    // a site whose filter can be written, ignoring the part of the page it comes from.
    auto* menu = m_diff->createStandardContextMenu(position);
    menu->setObjectName(QStringLiteral("DiffMenu"));
    menu->setParent(this, menu->windowFlags());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* ignore = menu->addAction(QStringLiteral("&Ignore This Part of the Page"));
    ignore->setObjectName(QStringLiteral("mnuIgnoreLines"));
    const int block = m_diff->cursorForPosition(position).blockNumber();
    std::optional<std::string> line;
    if (block >= 0 && static_cast<std::size_t>(block) < m_changedLines.size()) {
        line = m_changedLines[static_cast<std::size_t>(block)];
    }
    ignore->setEnabled(line.has_value() && m_ignoreLine && m_read && !m_building);
    if (line) {
        connect(ignore, &QAction::triggered, this, [this, text = *line] { ignoreLinesLike(text); });
    }
    menu->popup(m_diff->viewport()->mapToGlobal(position));
}

void ChangesWindow::ignoreLinesLike(const std::string& line) {
    if (!m_ignoreLine || !m_read || m_building) {
        return;
    }
    if (!m_ignoreLine(line)) {
        ui::MessageBoxes::inform(this, kRuleNotSaved);
        return;
    }
    // Read again: the diff is drawn without the text of the places just learned.
    build(m_read);
}

void ChangesWindow::openPage() {
    // As a double-click on the list does.
    ui::openWebPage(m_address);
}

} // namespace korvane::windows
