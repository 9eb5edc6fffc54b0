/*
 * Builds the Site Status window's reader: a function that owns a copy of the folder and, at each
 * call, reads the status report anew and moves its rows into a snapshot.
 */
#include "site_status_source.h"

#include "cli/status_command.h"

#include <utility>

namespace korvane::app {

windows::SiteStatusWindow::Reader siteStatusReader(std::filesystem::path folder) {
    return [folder = std::move(folder)] {
        cli::SiteStatusReport report = cli::readSiteStatus(folder);
        windows::SiteStatusWindow::Snapshot snapshot;
        snapshot.rows = std::move(report.rows);
        // Rows are kept even when reading failed; an empty problem leaves the snapshot's problem
        // unset.
        if (!report.problem.empty()) {
            snapshot.problem =
                QStringLiteral("The page history cannot be read (it may be damaged), so when "
                               "each site was last fetched and how that went is not known. (%1)")
                    .arg(QString::fromStdString(report.problem));
        }
        return snapshot;
    };
}

} // namespace korvane::app
