#include "site_status_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <iterator>

namespace korvane::windows {

namespace {

QTableWidgetItem* cell(const std::string& text) {
    // QTableWidgetItem shows its text as it is, never as markup: names and addresses come from
    // the user's list and reasons from the network.
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

SiteStatusWindow::SiteStatusWindow(const std::vector<history::SiteStatusRow>& rows,
                                   const QString& problem, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmSiteStatus"));
    setWindowTitle(QStringLiteral("Site Status"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 420);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setText(problem);
    m_message->setVisible(!problem.isEmpty());

    const std::vector<std::string>& columns = history::statusColumns();
    m_table =
        new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(columns.size()), this);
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
    // Tab moves on to the next control, not from cell to cell.
    m_table->setTabKeyNavigation(false);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const history::SiteStatusRow& row = rows[static_cast<std::size_t>(r)];
        // The times are shown so that their text sorts in time order.
        const std::string texts[] = {row.name, row.address, history::statusTime(row.lastFetched),
                                     history::statusTime(row.lastChanged), row.outcome};
        for (int c = 0; c < static_cast<int>(std::size(texts)); ++c) {
            m_table->setItem(r, c, cell(texts[c]));
        }
    }
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->resizeColumnsToContents();
    // No column is sorted at first: the rows keep their order, failing sites first.
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->setSortingEnabled(true);

    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("close"));
    // No button is the default: a stray Enter in the table must not close the window.
    m_close->setAutoDefault(false);
    m_close->setDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
}

} // namespace korvane::windows
