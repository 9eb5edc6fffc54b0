#include "status_command.h"

#include "cli/console_observer.h"
#include "filter/site_filters.h"
#include "store/settings_file.h"
#include "store/site_list_file.h"

#include <ostream>
#include <system_error>

namespace korvane::cli {

namespace {

// A site whose filter cannot be used is compared as a whole page: its status says so, as the
// scan does, so that a broken filter is not found only by its noise.
void nameBrokenFilters(const std::filesystem::path& folder,
                       std::vector<history::SiteStatusRow>& rows) {
    for (history::SiteStatusRow& row : rows) {
        if (const std::optional<std::string> problem =
                filter::unusableFilter(folder, row.address)) {
            row.outcome += "; its filter cannot be used (" + *problem + ")";
        }
    }
}

} // namespace

SiteStatusReport readSiteStatus(const std::filesystem::path& folder) {
    std::vector<history::WatchedSite> sites;
    const store::SiteListFile list(folder);
    const int count = list.count();
    for (int number = 1; number <= count; ++number) {
        const store::SiteRead read = list.read(number);
        // A record that cannot be split is no site the scan fetches.
        if (read.state == store::RecordState::Ok) {
            sites.push_back({read.record.name, read.record.address});
        }
    }

    SiteStatusReport report;
    const std::filesystem::path file = folder / history::HistoryStore::kFileName;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        // No pass has run yet: every site is listed as not fetched.
        for (const history::WatchedSite& site : sites) {
            report.rows.push_back(
                {site.name, site.address, {}, {}, history::outcomeWords({}), false});
        }
        nameBrokenFilters(folder, report.rows);
        return report;
    }
    history::HistoryStore store(file, history::HistoryStore::Access::ReadOnly);
    // "Last changed" follows the list, which leaves out markup-only changes when told to.
    report.rows = history::siteStatus(sites, store, store::SettingsFile(folder).read().textOnly);
    report.problem = store.problem();
    if (!report.problem.empty()) {
        // Nothing read from a damaged history is true of any site.
        for (history::SiteStatusRow& row : report.rows) {
            row.lastFetched.reset();
            row.lastChanged.reset();
            row.failing = false;
            row.outcome = history::kHistoryUnreadable;
        }
    }
    nameBrokenFilters(folder, report.rows);
    return report;
}

int printSiteStatus(const std::filesystem::path& folder, std::ostream& out, std::ostream& err) {
    if (ConsoleObserver::refuseUnusableFile(folder, err)) {
        return 1;
    }
    const SiteStatusReport report = readSiteStatus(folder);
    if (!report.problem.empty()) {
        err << "korvane: the page history cannot be read: " << report.problem << '\n';
        return 1;
    }
    out << history::statusTable(report.rows) << std::flush;
    return 0;
}

} // namespace korvane::cli
