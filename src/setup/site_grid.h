#pragma once

#include "setup/site_list_store.h"

#include <string>
#include <vector>

class QTableWidget;

namespace korvane::setup {

// The grid of watched sites: columns "Name", "Site" and "Updated on", read-only plain-text
// cells, and always at least one data row (an empty one stands for the empty list).
namespace site_grid {

void configure(QTableWidget* grid);
// Shows the sites, replacing whatever the grid showed.
void fill(QTableWidget* grid, const std::vector<ListedSite>& sites);
void setRow(QTableWidget* grid, int row, const store::SiteRecord& record);
// Shows a row's new check value in its "Updated on" cell.
void setCheckValue(QTableWidget* grid, int row, const std::string& checkValue);
// Leaves the header and one empty data row.
void clear(QTableWidget* grid);
void makeCurrent(QTableWidget* grid, int row);

} // namespace site_grid

} // namespace korvane::setup
