#pragma once

#include "history/history_store.h"
#include "history/line_diff.h"

#include <string_view>
#include <vector>

namespace korvane::history {

// The latest change kept for one site: its two newest versions and the diff of their visible
// text.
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
    std::vector<Hunk> hunks;
};

LatestChange latestChange(HistoryStore& store, std::string_view address);

} // namespace korvane::history
