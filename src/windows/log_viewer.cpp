#include "log_viewer.h"

#include "log_line.h"
#include "ui/designed_block.h"
#include "ui/twips.h"
#include "ui/widgets.h"
#include "ui/window_placement.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QTableWidget>

#include <algorithm>
#include <array>
#include <system_error>

namespace korvane::windows {

namespace {

// The grid's header as designed: each title's blanks widen its column.
struct ColumnTitle {
    const char* title;
    int blanksBefore;
    int blanksAfter;
};
constexpr std::array<ColumnTitle, 3> kColumnTitles{{
    {"Name", 0, 34},
    {"Site", 10, 80},
    {"Updated on", 1, 38},
}};

QTableWidgetItem* readOnlyCell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// A line as the log writer ends it (CRLF) or as an editor may have saved it (LF).
QString withoutLineEnd(QByteArray bytes) {
    if (bytes.endsWith('\n')) {
        bytes.chop(1);
        if (bytes.endsWith('\r')) {
            bytes.chop(1);
        }
    }
    return QString::fromUtf8(bytes);
}

} // namespace

LogViewer::LogViewer(const std::filesystem::path& folder, QWidget* parent)
    : QDialog(parent), m_logFile(folder / "log.txt") {
    setObjectName(QStringLiteral("frmlog"));
    setWindowTitle(QStringLiteral("Log File"));
    ui::makeModalToProgram(this);

    m_log = new QTableWidget(this);
    m_log->setObjectName(QStringLiteral("log"));
    m_log->setAccessibleName(QStringLiteral("Change log"));
    m_log->setGeometry(ui::twipsRect(120, 120, 9135, 2055));

    // The viewer has no default button: Enter in the grid must never delete the log. Enter on
    // the focused Close button closes; never on "Delete Log", which destroys the log.
    m_command1 = ui::button(this, "Command1", QStringLiteral("&Delete Log"), ui::EnterKey::Ignored);
    m_command1->setGeometry(ui::twipsRect(120, 2340, 1455, 375));
    connect(m_command1, &QPushButton::clicked, this, &LogViewer::deleteLog);

    // The close button bears the window's own design name.
    m_frmlog = ui::button(this, "frmlog", QStringLiteral("&Close"), ui::EnterKey::PressesFocused);
    m_frmlog->setGeometry(ui::twipsRect(7800, 2340, 1455, 375));
    connect(m_frmlog, &QPushButton::clicked, this, &LogViewer::frmlog_Click);

    Form_Load();
    ui::centreOver(this, parent);
}

void LogViewer::Form_Load() {
    // The designed size to start with; the log may be long and wide, so it can be resized.
    resize(ui::px(9420), ui::px(3150));
    setupGrid();
    m_command1->setEnabled(loadLog());
    ui::growToText(this);
    m_startSize = size();
    m_gridPlace = m_log->geometry();
    m_deletePlace = m_command1->geometry();
    m_closePlace = m_frmlog->geometry();
    // Small enough for the smallest screen; both buttons and a few rows stay in sight.
    setMinimumSize(m_closePlace.width() + m_deletePlace.right() + 2 * m_deletePlace.left(),
                   m_startSize.height() - m_gridPlace.height() +
                       3 * m_log->verticalHeader()->defaultSectionSize());
    sizeColumns();
}

void LogViewer::sizeColumns() {
    const int padding =
        2 * m_log->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_log) +
        m_log->fontMetrics().averageCharWidth();
    const QFontMetrics metrics = m_log->fontMetrics();
    const auto widest = [&](int column) {
        int width = m_log->horizontalHeader()->sectionSizeHint(column);
        for (int row = 0; row < m_log->rowCount(); ++row) {
            if (const QTableWidgetItem* item = m_log->item(row, column)) {
                width = std::max(width, metrics.horizontalAdvance(item->text()) + padding);
            }
        }
        return width;
    };
    // Names and dates whole, at least as wide as designed; the addresses take the rest, all the
    // more as the window is made wider, and are shortened in the middle, where an address says
    // least.
    const int name = widest(0);
    const int date = widest(2);
    const int site = 25 * metrics.averageCharWidth();
    const int room = m_gridPlace.width() - 2 * m_log->frameWidth() -
                     m_log->verticalScrollBar()->sizeHint().width();
    // The designed widths where they leave the addresses room, else just the content's.
    if (std::max(name, m_log->columnWidth(0)) + std::max(date, m_log->columnWidth(2)) + site <=
        room) {
        m_log->setColumnWidth(0, std::max(name, m_log->columnWidth(0)));
        m_log->setColumnWidth(2, std::max(date, m_log->columnWidth(2)));
    } else {
        m_log->setColumnWidth(0, name);
        m_log->setColumnWidth(2, date);
        // Still too narrow at a large font: the window starts wider (the placement keeps it on
        // the screen).
        const int missing = name + date + site - room;
        if (missing > 0) {
            resize(width() + missing, height());
        }
    }
    m_log->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
}

void LogViewer::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (m_startSize.isEmpty()) {
        return;
    }
    const int across = width() - m_startSize.width();
    const int down = height() - m_startSize.height();
    m_log->setGeometry(m_gridPlace.adjusted(0, 0, across, down));
    m_command1->setGeometry(m_deletePlace.translated(0, down));
    m_frmlog->setGeometry(m_closePlace.translated(across, down));
}

void LogViewer::setupGrid() {
    m_log->setColumnCount(static_cast<int>(kColumnTitles.size()));
    QStringList titles;
    const QFontMetrics metrics = m_log->horizontalHeader()->fontMetrics();
    for (std::size_t column = 0; column < kColumnTitles.size(); ++column) {
        const ColumnTitle& title = kColumnTitles[column];
        titles.append(QString::fromLatin1(title.title));
        const QString designed = QString(title.blanksBefore, QLatin1Char(' ')) + titles.last() +
                                 QString(title.blanksAfter, QLatin1Char(' '));
        m_log->setColumnWidth(static_cast<int>(column), metrics.horizontalAdvance(designed));
    }
    m_log->setHorizontalHeaderLabels(titles);
    m_log->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_log->verticalHeader()->hide();
    // Compact rows, as in the setup dialog's grid, so the window shows more than a few lines.
    m_log->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_log->verticalHeader()->setDefaultSectionSize(m_log->fontMetrics().height() + 6);
    // Tab leaves the grid for the buttons; the arrow keys move inside it.
    m_log->setTabKeyNavigation(false);
    m_log->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_log->setSelectionMode(QAbstractItemView::SingleSelection);
    m_log->setWordWrap(false);
    m_log->setTextElideMode(Qt::ElideMiddle);
    m_log->setRowCount(1); // the empty row under the header
}

bool LogViewer::loadLog() {
    // QFile closes the log on every way out, so the scan can append to it and "Delete Log" can
    // remove it even after a broken line stopped the reading.
    QFile file(m_logFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    int row = 0;
    while (!file.atEnd()) {
        const QByteArray bytes = file.readLine();
        if (file.error() != QFileDevice::NoError) {
            return false;
        }
        const std::optional<LogEntry> entry = splitLogLine(withoutLineEnd(bytes));
        if (!entry) {
            return false; // the rows so far stay, with the spare row after them
        }
        m_log->setItem(row, 0, readOnlyCell(entry->name));
        m_log->setItem(row, 1, readOnlyCell(entry->site));
        m_log->setItem(row, 2, readOnlyCell(entry->updated));
        ++row;
        m_log->setRowCount(row + 1);
    }
    m_log->setRowCount(m_log->rowCount() - 1); // the spare row after the last line
    return true;
}

void LogViewer::deleteLog() {
    // No question asked, nothing reported: the viewer closes whether or not the file went away.
    std::error_code ignored;
    std::filesystem::remove(m_logFile, ignored);
    close();
}

void LogViewer::frmlog_Click() {
    close();
}

} // namespace korvane::windows
