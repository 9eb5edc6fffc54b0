#include "latest_change.h"

#include "page/visible_text.h"

namespace korvane::history {

LatestChange latestChange(HistoryStore& store, std::string_view address,
                          const ComparedTextOf& comparedTextOf) {
    LatestChange change;
    std::vector<Version> versions = store.latestVersions(address, 1);
    if (versions.empty()) {
        return change;
    }
    change.newerFetchedAt = versions[0].fetchedAt;
    // Against the version the user was last told of: a change a filter hid meanwhile shows up
    // here once the filter lets it through.
    std::optional<Version> older = store.reportedVersion(address, versions[0].id);
    if (!older) {
        change.state = LatestChange::State::NoEarlier;
        return change;
    }
    versions.push_back(std::move(*older));
    change.olderFetchedAt = versions[1].fetchedAt;
    if (comparedTextOf) {
        change.hunks = diff::lineDiff(comparedTextOf(versions[1]), comparedTextOf(versions[0]));
    } else {
        const auto [older, newer] = page::visibleTexts(
            versions[1].page, versions[0].page, versions[1].contentType, versions[0].contentType);
        change.hunks = diff::lineDiff(older, newer);
    }
    change.state =
        change.hunks.empty() ? LatestChange::State::MarkupOnly : LatestChange::State::TextChanged;
    return change;
}

} // namespace korvane::history
