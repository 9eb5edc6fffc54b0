#include "latest_change.h"

#include "history/visible_text.h"

namespace korvane::history {

LatestChange latestChange(HistoryStore& store, std::string_view address) {
    LatestChange change;
    const std::vector<Version> versions = store.latestVersions(address, 2);
    if (versions.empty()) {
        return change;
    }
    change.newerFetchedAt = versions[0].fetchedAt;
    if (versions.size() < 2) {
        change.state = LatestChange::State::NoEarlier;
        return change;
    }
    change.olderFetchedAt = versions[1].fetchedAt;
    change.hunks = lineDiff(visibleText(versions[1].page), visibleText(versions[0].page));
    change.state =
        change.hunks.empty() ? LatestChange::State::MarkupOnly : LatestChange::State::TextChanged;
    return change;
}

} // namespace korvane::history
