#include "latest_change.h"

#include "page/visible_text.h"

namespace korvane::history {

LatestChange latestChange(HistoryStore& store, std::string_view address,
                          const ComparedTextOf& comparedTextOf) {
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
