#include "site_status_source.h"

#include "store/site_list_file.h"

#include <system_error>

namespace korvane::app {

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
        return report;
    }
    history::HistoryStore store(file, history::HistoryStore::Access::ReadOnly);
    report.rows = history::siteStatus(sites, store);
    report.problem = store.problem();
    return report;
}

} // namespace korvane::app
