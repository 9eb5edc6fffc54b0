#include "site_status_window.h"

#include "ui/own_window.h"
#include "ui/widgets.h"
#include "ui/window_placement.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace korvane::windows {

namespace {

enum Column { kName, kAddress, kLastFetched, kLastChanged, kOutcome };

// The widest a name or an outcome is shown; the address takes the room that is left, so the
// outcome stays in sight however long the addresses are. Each cell's tooltip has all of it.
constexpr int kMaxNameWidth = 160;
constexpr int kMaxOutcomeWidth = 200;

QTableWidgetItem* cell(const std::string& text) {
    // QTableWidgetItem shows its text as it is, never as markup: names and addresses come from
    // the user's list and reasons from the network.
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(Qt::convertFromPlainText(item->text()));
    return item;
}

QPointer<SiteStatusWindow>& openOne() {
    static QPointer<SiteStatusWindow> window;
    return window;
}

} // namespace

SiteStatusWindow::SiteStatusWindow(const std::vector<history::SiteStatusRow>& rows,
                                   const QString& problem, QWidget* owner)
    : SiteStatusWindow([snapshot = Snapshot{rows, problem}] { return snapshot; }, owner) {}

SiteStatusWindow::SiteStatusWindow(Reader read, QWidget* owner)
    : QDialog(nullptr), m_read(std::move(read)) {
    setObjectName(QStringLiteral("frmSiteStatus"));
    setWindowTitle(QStringLiteral("Site Status"));
    ui::makeOwnWindow(this, owner);
    resize(760, 420);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);

    const std::vector<std::string>& columns = history::statusColumns();
    m_table = new QTableWidget(0, static_cast<int>(columns.size()), this);
    m_table->setObjectName(QStringLiteral("sites"));
    m_table->setAccessibleName(QStringLiteral("Site status"));
    QStringList headings;
    for (const std::string& column : columns) {
        headings << QString::fromStdString(column);
    }
    m_table->setHorizontalHeaderLabels(headings);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    // Tab moves on to the next control, not from cell to cell.
    m_table->setTabKeyNavigation(false);
    QHeaderView* header = m_table->horizontalHeader();
    // The last column takes what room is left; none is squeezed below its content to fit.
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // No column is sorted at first: the rows keep their order, failing sites first.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->setSortingEnabled(true);

    // No button is the default: a stray Enter in the table must not close the window. Enter on
    // the focused button presses it.
    m_close = ui::button(this, "close", QStringLiteral("Close"), ui::EnterKey::PressesFocused);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    fill(m_read());
}

SiteStatusWindow* SiteStatusWindow::openWindow() {
    SiteStatusWindow* window = openOne();
    return window != nullptr && window->isVisible() ? window : nullptr;
}

SiteStatusWindow* SiteStatusWindow::showStatus(Reader read, QWidget* owner) {
    SiteStatusWindow* window = openWindow();
    if (window != nullptr) {
        window->refresh();
    } else {
        window = new SiteStatusWindow(std::move(read), owner);
        openOne() = window;
        ui::centreOver(window, owner);
    }
    ui::bringToFront(window);
    return window;
}

void SiteStatusWindow::refresh() {
    fill(m_read());
}

void SiteStatusWindow::fill(const Snapshot& snapshot) {
    m_message->setText(snapshot.problem);
    m_message->setVisible(!snapshot.problem.isEmpty());

    // Filled unsorted, then sorted again as the user last chose.
    QHeaderView* header = m_table->horizontalHeader();
    const int sortColumn = header->sortIndicatorSection();
    const Qt::SortOrder sortOrder = header->sortIndicatorOrder();
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(snapshot.rows.size()));
    for (int r = 0; r < static_cast<int>(snapshot.rows.size()); ++r) {
        const history::SiteStatusRow& row = snapshot.rows[static_cast<std::size_t>(r)];
        // The times are shown so that their text sorts in time order.
        const std::string texts[] = {row.name, row.address, history::statusTime(row.lastFetched),
                                     history::statusTime(row.lastChanged), row.outcome};
        for (int c = 0; c < static_cast<int>(std::size(texts)); ++c) {
            m_table->setItem(r, c, cell(texts[c]));
        }
    }
    sizeColumns();
    header->setSortIndicator(sortColumn, sortOrder);
    m_table->setSortingEnabled(true);
}

void SiteStatusWindow::sizeColumns() {
    // Times whole; names, addresses and outcomes up to a width that grows with the font, beyond
    // which they are shortened (addresses in the middle, where they say least).
    const int character = m_table->fontMetrics().averageCharWidth();
    m_table->resizeColumnsToContents();
    const auto limit = [this](int column, int most) {
        m_table->setColumnWidth(column, std::min(m_table->columnWidth(column), most));
    };
    limit(kName, std::max(kMaxNameWidth, 20 * character));
    limit(kAddress, 60 * character);
    limit(kOutcome, std::max(kMaxOutcomeWidth, 25 * character));
    m_table->setColumnWidth(kAddress, std::max(m_table->columnWidth(kAddress), 25 * character));
    if (isVisible()) {
        return;
    }
    // Opened wide enough for its columns; the placement keeps it on the screen, and a narrower
    // window scrolls the table across.
    int columns = 2 * m_table->frameWidth() + m_table->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < m_table->columnCount(); ++column) {
        columns += m_table->columnWidth(column);
    }
    const QMargins margins = layout()->contentsMargins();
    resize(std::max(width(), columns + margins.left() + margins.right()), height());
}

} // namespace korvane::windows
