#pragma once

#include "diff/line_diff.h"
#include "history/history_store.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::history {

// The latest change kept for one site: its newest version against the one the user was last told
// of before it, and the diff of their visible text.
struct LatestChange {
    enum class State {
        NothingKept, // no version of the site is kept
        NoEarlier,   // one version only: the site was added, or its history began, since
        MarkupOnly,  // the two versions differ in their bytes, not in their visible text
        TextChanged, // hunks holds the diff
    };
    State state = State::NothingKept;
    Clock::time_point olderFetchedAt;
    Clock::time_point newerFetchedAt;
    std::vector<diff::Hunk> hunks;
};

// The text of a kept version that is compared; none: its visible text.
using ComparedTextOf = std::function<std::vector<std::string>(const Version&)>;

// With comparedTextOf (a site with a page filter), the diff is of that text, and MarkupOnly says
// the compared text is the same.
LatestChange latestChange(HistoryStore& store, std::string_view address,
                          const ComparedTextOf& comparedTextOf = {});

// The same for two versions in hand: newer (which need not be kept yet) against older.
LatestChange changeBetween(const Version& older, const Version& newer,
                           const ComparedTextOf& comparedTextOf = {});

} // namespace korvane::history
