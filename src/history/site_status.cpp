#include "site_status.h"

#include "page/visible_text.h"
#include "store/terminal_text.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <utility>

namespace korvane::history {

namespace {

// libcurl's reasons (curl_easy_strerror) that a user reads better in plain words.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kReasonWords{{
    {"Couldn't connect to server", "could not connect"},
    {"Couldn't resolve host name", "address not found"},
    {"Couldn't resolve proxy name", "address not found"},
    {"Timeout was reached", "timed out"},
    {"Failure when receiving data from the peer", "connection broken"},
    {"Server returned nothing (no headers, no data)", "no answer"},
    {"SSL connect error", "secure connection failed"},
    {"SSL peer certificate or SSH remote key was not OK", "certificate not trusted"},
    {"URL using bad/illegal format or missing URL", "bad address"},
}};

// As many versions as a site keeps at most.
constexpr int kVersionsLookedAt = HistoryStore::Limits{}.versionsPerSite;

// A field as a terminal may show it: the name, address and reason come from a file that other
// programs may write and from servers, so their control characters are made visible.
std::string fieldText(std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    return store::terminalText(text);
}

} // namespace

bool failing(const SiteState& state) {
    return (state.outcome != FetchOutcome::Fetched && state.outcome != FetchOutcome::NotModified) ||
           state.httpStatus >= 400;
}

std::string outcomeWords(const std::optional<SiteState>& state) {
    if (!state) {
        return "not fetched yet";
    }
    if (state->httpStatus >= 400 &&
        (state->outcome == FetchOutcome::Fetched || state->reason.empty())) {
        return "server error " + std::to_string(state->httpStatus);
    }
    if (state->outcome == FetchOutcome::Fetched && !state->reason.empty()) {
        // A page fetched whole may still carry a note: how it was compared.
        return "fetched (" + state->reason + ")";
    }
    if (state->outcome != FetchOutcome::CouldNotFetch) {
        return std::string(outcomeText(state->outcome));
    }
    const std::string_view reason = state->reason;
    if (reason.rfind("server error ", 0) == 0) {
        return std::string(reason);
    }
    // The reasons of a page drawn by the browser are already in plain words, and one of them
    // says what to install.
    for (const std::string_view drawn :
         {"needs Chromium", "scripts did not finish in ", "the page's scripts "}) {
        if (reason.rfind(drawn, 0) == 0) {
            return std::string(reason);
        }
    }
    if (reason == "the page is empty") {
        return "empty page";
    }
    for (const auto& [curlText, words] : kReasonWords) {
        if (reason == curlText) {
            return std::string(words);
        }
    }
    if (reason.empty()) {
        return "could not fetch";
    }
    return "could not fetch (" + std::string(reason) + ")";
}

namespace {

// When the newest kept version whose visible text differs from the one before it was fetched.
std::optional<Clock::time_point> lastTextChange(HistoryStore& store, std::string_view address) {
    const std::vector<Version> versions = store.latestVersions(address, kVersionsLookedAt);
    std::optional<std::vector<std::string>> newer;
    for (std::size_t i = 0; i + 1 < versions.size(); ++i) {
        if (!newer) {
            newer = page::visibleText(versions[i].page);
        }
        std::vector<std::string> older = page::visibleText(versions[i + 1].page);
        if (older != *newer) {
            return versions[i].fetchedAt;
        }
        newer = std::move(older);
    }
    return std::nullopt;
}

} // namespace

std::vector<SiteStatusRow> siteStatus(const std::vector<WatchedSite>& sites, HistoryStore& store,
                                      bool textOnly) {
    std::vector<SiteStatusRow> rows;
    rows.reserve(sites.size());
    for (const WatchedSite& site : sites) {
        SiteStatusRow row;
        row.name = site.name;
        row.address = site.address;
        const std::optional<SiteState> state = store.siteState(site.address);
        if (state) {
            row.lastFetched = state->checkedAt;
            row.failing = failing(*state);
        }
        row.lastChanged =
            textOnly ? lastTextChange(store, site.address) : store.lastChangedAt(site.address);
        row.outcome = outcomeWords(state);
        rows.push_back(std::move(row));
    }
    std::stable_partition(rows.begin(), rows.end(),
                          [](const SiteStatusRow& row) { return row.failing; });
    return rows;
}

std::string statusTime(const std::optional<Clock::time_point>& when) {
    if (!when) {
        return {};
    }
    const std::time_t seconds = Clock::to_time_t(*when);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

const std::vector<std::string>& statusColumns() {
    static const std::vector<std::string> columns{"Name", "Address", "Last fetched", "Last changed",
                                                  "Outcome"};
    return columns;
}

std::string statusTable(const std::vector<SiteStatusRow>& rows) {
    std::string table;
    const std::vector<std::string>& columns = statusColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        table += (i == 0 ? "" : "\t") + columns[i];
    }
    table += '\n';
    for (const SiteStatusRow& row : rows) {
        table += fieldText(row.name) + '\t' + fieldText(row.address) + '\t' +
                 statusTime(row.lastFetched) + '\t' + statusTime(row.lastChanged) + '\t' +
                 fieldText(row.outcome) + '\n';
    }
    return table;
}

} // namespace korvane::history
