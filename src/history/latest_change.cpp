/*
 * Builds the diff for a site's latest change. latestChange reads the newest kept version, then the
 * version the user was last told of before it, and hands both to changeBetween. changeBetween
 * diffs either the filter's compared text or the pages' visible text.
 */
#include "latest_change.h"

#include "page/visible_text.h"

namespace korvane::history {

LatestChange latestChange(HistoryStore& store, std::string_view address,
                          const ComparedTextOf& comparedTextOf) {
    LatestChange change;
    std::vector<Version> versions = store.latestVersions(address, 1);
    if (versions.empty()) {
        // The default state, NothingKept, is returned here.
        return change;
    }
    // Set before the earlier version is looked up, so that a NoEarlier result still carries when
    // its one version was fetched.
    change.newerFetchedAt = versions[0].fetchedAt;
    // Against the version the user was last told of: a change a filter hid meanwhile shows up
    // here once the filter lets it through.
    std::optional<Version> older = store.reportedVersion(address, versions[0].id);
    if (!older) {
        change.state = LatestChange::State::NoEarlier;
        return change;
    }
    return changeBetween(*older, versions[0], comparedTextOf);
}

LatestChange changeBetween(const Version& older, const Version& newer,
                           const ComparedTextOf& comparedTextOf) {
    LatestChange change;
    change.olderFetchedAt = older.fetchedAt;
    change.newerFetchedAt = newer.fetchedAt;
    if (comparedTextOf) {
        change.hunks = diff::lineDiff(comparedTextOf(older), comparedTextOf(newer));
    } else {
        const auto [olderText, newerText] =
            page::visibleTexts(older.page, newer.page, older.contentType, newer.contentType);
        change.hunks = diff::lineDiff(olderText, newerText);
    }
    // No hunks means the two versions differ only outside the compared text.
    change.state =
        change.hunks.empty() ? LatestChange::State::MarkupOnly : LatestChange::State::TextChanged;
    return change;
}

} // namespace korvane::history
