#pragma once

#include "history/history_store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::history {

// One watched site as its owner lists it.
struct WatchedSite {
    std::string name;
    std::string address;
};

// What the history says of one watched site.
struct SiteStatusRow {
    std::string name;
    std::string address;
    std::optional<Clock::time_point> lastFetched;
    std::optional<Clock::time_point> lastChanged;
    std::string outcome; // the latest fetch's outcome in plain words
    bool failing = false;
};

// The latest fetch's outcome of a site in plain words; nothing known yet reads "not fetched yet".
// A page that came with an HTTP error status is "server error" and the status, whatever its body:
// the scan compares it as the page it is, but the site is failing.
std::string outcomeWords(const std::optional<SiteState>& state);

// Whether the latest fetch failed: nothing usable arrived, or the server answered with an error.
bool failing(const SiteState& state);

// The outcome of every site when the history cannot be read.
inline constexpr std::string_view kHistoryUnreadable = "not known: the page history cannot be read";

// One row per site, the failing sites first, each group in list order. "Last changed" is when
// the list last reported the site: with textOnly, a version whose visible text is that of the one
// before it (only its markup changed) is no change.
std::vector<SiteStatusRow> siteStatus(const std::vector<WatchedSite>& sites, HistoryStore& store,
                                      bool textOnly = false);

// A point in time as the table shows it, in local time; nothing gives the empty text.
std::string statusTime(const std::optional<Clock::time_point>& when);

// The column headings, in order.
const std::vector<std::string>& statusColumns();

// The table as tab-separated lines with a heading line, for a terminal; tabs and line breaks
// inside a field become blanks so that every site stays one line of as many fields as the
// heading, and other control characters are made visible (store::terminalText).
std::string statusTable(const std::vector<SiteStatusRow>& rows);

} // namespace korvane::history
