#pragma once

#include "filter/site_filters.h"
#include "history/latest_change.h"
#include "net/page_fetcher.h"
#include "scan/history_recorder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::scan {

// Decides whether a page whose digest differs from its site's check value is a change to tell
// the user of, and why: by its digest alone, or by the text its page filter compares, its
// visible text (text-only), or places of noise learned from a second copy or from the passes
// before. What it compares with is what the recorder keeps; the recorder stores what it decides.
// A judge lives for one pass: filters.ini is read once by it.
class ChangeJudge {
public:
    struct Rules {
        // A page whose visible text equals that of the version last reported is no change.
        bool textOnly = false;
        // Places of noise are learned from a second copy and from the passes before.
        bool volatileLines = false;
        // As SiteFilters takes it: whether learned places are left out; none: as kv.ini says.
        std::optional<bool> learnedNoise = std::nullopt;
    };

    // What decided a verdict.
    enum class Why {
        Digest,            // the digest alone: no finer comparison applies
        ComparedText,      // the text the site's page filter compares
        VisibleText,       // the page's visible text (text-only)
        NoiseOnEveryVisit, // places that differed between two copies, learned as noise
        NoiseWithTime,     // places that differed on each of the last passes, learned as noise
    };

    struct Verdict {
        bool reported = true; // false: the page is kept, the user is not told
        Why why = Why::Digest;
        // The summary of the page's compared text, kept with its version; empty when none.
        std::string comparedSummary;
        // A streak of time-driven noise going on, kept with the page's version; empty: none.
        std::string noiseStreak;
    };

    // history keeps the versions judged against; onUnusableFilter hears, once per site, of a
    // page filter that cannot be used (the whole page is compared for that site meanwhile).
    ChangeJudge(const std::filesystem::path& folder, HistoryRecorder& history, Rules rules,
                filter::SiteFilters::UnusableHandler onUnusableFilter = {});

    // Whether the latest kept version of the site holds a change its filter hid, and the filter
    // has been edited since (a rule, the selector or a learned place changed, or the filter
    // went; a change of markup alone hidden by the text-only comparison is not judged again):
    // then the page is judged again against the version last reported, although its digest is
    // the check value, so that what the old filter hid is reported now.
    bool hiddenChange(const std::string& address);

    // The first look at a page whose digest is new (or whose hidden change is judged again):
    // its compared text for a site with a page filter, its visible text with text-only, else its
    // digest decides.
    Verdict judge(const std::string& address, const net::FetchResult& page);

    // Whether the page is worth a second copy, to tell places that change on every visit.
    bool wantsCopy(const std::string& address, const net::FetchResult& page,
                   const Verdict& verdict);

    // Judges the page again with its second copy (incomplete or empty when it did not come):
    // places that differ between the two are learned as noise; then places that differed from
    // the latest kept version on each of the last kTimeDrivenPasses passes, the rest the same.
    static constexpr int kTimeDrivenPasses = 3;
    void judgeWithCopy(const std::string& address, const net::FetchResult& page,
                       const net::FetchResult& again, Verdict& verdict);

    // The page against the version last reported, as the changes window shows it: the diff of
    // the compared text for a site with a page filter.
    history::LatestChange changeTo(const std::string& address, const std::string& page,
                                   const std::string& contentType = {});

private:
    struct Compared {
        bool same = false;   // a version is kept and its compared text equals the page's
        std::string summary; // of the page's compared text
    };
    // Whether the page's visible text equals that of the version last reported. The summary kept
    // with the latest version stands for the reported one's text, so a kept page is read (and
    // its text made) only when it was kept without one.
    Compared sameVisibleText(const std::string& address, const std::string& page,
                             const std::string& contentType);
    // For a site with a page filter, whether its compared text equals that of the version last
    // reported; nothing for a site without a filter.
    std::optional<Compared> sameComparedText(const std::string& address, const std::string& page,
                                             const std::string& contentType);
    // The places whose own text differs between page and again are learned as noise into the
    // site's filter (not into one that is broken); then whether the compared text under it
    // equals that of the version last reported. Nothing when no place was learned.
    std::optional<Compared> onlyVolatileChanged(const std::string& address, const std::string& page,
                                                const std::string& again,
                                                const std::string& contentType);
    // The places whose own text alone differs from the latest kept version (the page of the last
    // pass) go on a streak (noted in streak); one on the streak for kTimeDrivenPasses passes in a
    // row is learned as noise, and then the verdict is as onlyVolatileChanged's.
    std::optional<Compared> timeDrivenNoise(const std::string& address, const std::string& page,
                                            const std::string& contentType, std::string& streak);

    std::filesystem::path m_folder;
    HistoryRecorder& m_history;
    Rules m_rules;
    filter::SiteFilters m_filters;
};

// The reason of a verdict in a few words, for a status line or a log of the pass.
std::string_view whyText(ChangeJudge::Why why);

} // namespace korvane::scan
