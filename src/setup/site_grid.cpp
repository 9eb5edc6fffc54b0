#include "site_grid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStringList>
#include <QStyle>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace korvane::setup::site_grid {

namespace {

// The grid's format string splits into one piece per column; the blanks around each heading
// set how wide the column starts out.
QStringList formatPieces() {
    const QChar blank = QLatin1Char(' ');
    return {QStringLiteral("Name") + QString(34, blank),
            QString(10, blank) + QStringLiteral("Site") + QString(80, blank),
            QString(1, blank) + QStringLiteral("Updated on") + QString(22, blank)};
}

QTableWidgetItem* cell(const std::string& text) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

void setEmptyRow(QTableWidget* grid, int row) {
    for (int column = 0; column < 3; ++column) {
        grid->setItem(row, column, cell({}));
    }
}

} // namespace

void configure(QTableWidget* grid) {
    grid->setColumnCount(3);
    grid->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Site"), QStringLiteral("Updated on")});
    const QFontMetrics metrics(grid->font());
    const QStringList pieces = formatPieces();
    // A little room for the cell's own margins, as the heading text alone would be cut.
    const int margin =
        2 * grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 4;
    for (int column = 0; column < pieces.size(); ++column) {
        grid->setColumnWidth(column, metrics.horizontalAdvance(pieces[column]) + margin);
    }
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->horizontalHeader()->setSectionsClickable(false);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSortingEnabled(false);
    grid->setWordWrap(false);
    clear(grid);
}

void setRow(QTableWidget* grid, int row, const store::SiteRecord& record) {
    grid->setItem(row, 0, cell(record.name));
    grid->setItem(row, 1, cell(record.address));
    grid->setItem(row, 2, cell(record.checkValue));
}

void setCheckValue(QTableWidget* grid, int row, const std::string& checkValue) {
    if (QTableWidgetItem* item = grid->item(row, 2)) {
        item->setText(QString::fromStdString(checkValue));
    } else {
        grid->setItem(row, 2, cell(checkValue));
    }
}

void fill(QTableWidget* grid, const std::vector<ListedSite>& sites) {
    if (sites.empty()) {
        clear(grid);
        return;
    }
    // Thousands of rows: one repaint at the end instead of one per cell.
    grid->setUpdatesEnabled(false);
    grid->clearContents();
    grid->setRowCount(static_cast<int>(sites.size()));
    for (std::size_t i = 0; i < sites.size(); ++i) {
        setRow(grid, static_cast<int>(i), sites[i].record);
    }
    grid->setUpdatesEnabled(true);
}

void clear(QTableWidget* grid) {
    grid->clearContents();
    grid->setRowCount(1);
    setEmptyRow(grid, 0);
    grid->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Site"), QStringLiteral("Updated on")});
    makeCurrent(grid, 0);
}

void makeCurrent(QTableWidget* grid, int row) {
    // The empty row that stands for an empty list is no site: nothing is shown chosen there, and
    // a screen reader does not announce a selected blank row.
    const QTableWidgetItem* address = grid->item(row, 1);
    if (grid->rowCount() == 1 && row == 0 && (address == nullptr || address->text().isEmpty())) {
        grid->selectionModel()->clear();
        return;
    }
    grid->setCurrentCell(row, 0);
}

} // namespace korvane::setup::site_grid
