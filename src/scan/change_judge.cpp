#include "change_judge.h"

#include "filter/filter_file.h"
#include "page/read_bound.h"
#include "page/streamed_text.h"

#include <algorithm>
#include <future>
#include <utility>
#include <vector>

namespace korvane::scan {

namespace {

// A streak as the history keeps it: the count of passes, then one place a line.
struct NoiseStreak {
    int passes = 0;
    std::vector<std::string> places;
};

NoiseStreak parseStreak(const std::string& kept) {
    NoiseStreak streak;
    std::size_t at = 0;
    bool first = true;
    while (at <= kept.size() && !kept.empty()) {
        const std::size_t end = std::min(kept.find('\n', at), kept.size());
        const std::string line = kept.substr(at, end - at);
        if (first) {
            try {
                streak.passes = std::stoi(line);
            } catch (const std::exception&) {
                return {}; // not written by this program: no streak
            }
            first = false;
        } else if (!line.empty()) {
            streak.places.push_back(line);
        }
        at = end + 1;
    }
    return streak;
}

std::string streakText(const NoiseStreak& streak) {
    std::string text = std::to_string(streak.passes);
    for (const std::string& place : streak.places) {
        text += '\n' + place;
    }
    return text;
}

} // namespace

ChangeJudge::ChangeJudge(const std::filesystem::path& folder, HistoryRecorder& history, Rules rules,
                         filter::SiteFilters::UnusableHandler onUnusableFilter)
    : m_folder(folder), m_history(history), m_rules(rules),
      m_filters(folder, std::move(onUnusableFilter), rules.learnedNoise) {}

bool ChangeJudge::hiddenChange(const std::string& address) {
    const history::KeptValidators* kept = m_history.latestKept(address);
    if (kept == nullptr || kept->reported) {
        return false;
    }
    const filter::CompiledFilter* filter = m_filters.find(address);
    if (filter == nullptr) {
        // Judged again only if a filter hid it and has gone since; a change of markup alone that
        // the text-only comparison let pass is not judged on every pass.
        return !kept->compared.empty() && !filter::isVisibleTextSummary(kept->compared);
    }
    return !filter->madeUnder(kept->compared);
}

ChangeJudge::Verdict ChangeJudge::judge(const std::string& address, const net::FetchResult& page) {
    // A change of markup alone (a script's timestamp, a tracking token) is stored so it is not
    // compared again, but nobody is told about it. For a site with a page filter, only its
    // compared text counts.
    Verdict verdict;
    std::optional<Compared> compared = sameComparedText(address, page.body, page.contentType);
    if (compared) {
        verdict.why = Why::ComparedText;
    } else if (m_rules.textOnly) {
        compared = sameVisibleText(address, page.body, page.contentType);
        verdict.why = Why::VisibleText;
    }
    if (compared) {
        verdict.reported = !compared->same;
        verdict.comparedSummary = std::move(compared->summary);
    }
    return verdict;
}

bool ChangeJudge::wantsCopy(const std::string& address, const net::FetchResult& page,
                            const Verdict& verdict) {
    // One extra fetch for a page whose text changed since a kept version, never more. A page
    // beyond the read bound has no places to learn: no second copy of it.
    return verdict.reported && m_rules.volatileLines && m_history.keeps(address) &&
           !page::beyondReadBound(page.body);
}

void ChangeJudge::judgeWithCopy(const std::string& address, const net::FetchResult& page,
                                const net::FetchResult& again, Verdict& verdict) {
    std::optional<Compared> learned;
    if (again.complete && !again.body.empty()) {
        learned = onlyVolatileChanged(address, page.body, again.body, page.contentType);
    }
    if (learned) {
        verdict.reported = !learned->same;
        verdict.why = Why::NoiseOnEveryVisit;
        verdict.comparedSummary = std::move(learned->summary);
    }
    if (verdict.reported) {
        // Noise that is the same in both copies but changes from one pass to the next.
        if (std::optional<Compared> timed =
                timeDrivenNoise(address, page.body, page.contentType, verdict.noiseStreak)) {
            verdict.reported = !timed->same;
            verdict.why = Why::NoiseWithTime;
            verdict.comparedSummary = std::move(timed->summary);
        }
    }
}

ChangeJudge::Compared ChangeJudge::sameVisibleText(const std::string& address,
                                                   const std::string& page,
                                                   const std::string& contentType) {
    // Read without a tree: nothing but the lines is needed, and the tree is most of the cost.
    const std::vector<std::string> now = page::streamedVisibleText(page, contentType);
    std::string summary = filter::visibleTextSummary(now);
    // The latest version, reported or found to read as the one reported, holds the summary of
    // the reported version's text (one hidden by a filter holds the filter's: not this).
    const history::KeptValidators* kept = m_history.latestKept(address);
    if (kept != nullptr && filter::isVisibleTextSummary(kept->compared)) {
        const bool same = summary == kept->compared;
        return {same, std::move(summary)};
    }
    // Kept before summaries were: read once, and this page's summary is kept from now on.
    const std::optional<history::Version> reported = m_history.reportedKept(address);
    const bool same =
        reported && page::streamedVisibleText(reported->page, reported->contentType) == now;
    return {same, std::move(summary)};
}

std::optional<ChangeJudge::Compared> ChangeJudge::sameComparedText(const std::string& address,
                                                                   const std::string& page,
                                                                   const std::string& contentType) {
    const filter::CompiledFilter* filter = m_filters.find(address);
    if (filter == nullptr) {
        return std::nullopt;
    }
    // The summary of the kept version's compared text, kept with it, spares reading and parsing
    // that version again: parsing is most of a comparison's cost. A version kept under this
    // very filter and not reported has the compared text of the one last reported, so its
    // summary stands for that one's.
    const history::KeptValidators* keptSummary = m_history.latestKept(address);
    if (keptSummary != nullptr && filter->madeUnder(keptSummary->compared)) {
        const std::vector<std::string> now = filter->comparedLines(page, contentType);
        std::string summary = filter->summary(now);
        const bool same = summary == keptSummary->compared;
        return Compared{same, std::move(summary)};
    }
    const std::optional<history::Version> reported = m_history.reportedKept(address);
    if (!reported) {
        // Summarised all the same, for the next pass to compare with.
        return Compared{false, filter->summary(filter->comparedLines(page, contentType))};
    }
    // Kept before summaries were, or under another filter: the two pages are independent, so
    // the kept one is read on a thread of its own meanwhile.
    auto kept = std::async(std::launch::async, [filter, &reported] {
        return filter->comparedLines(reported->page, reported->contentType);
    });
    const std::vector<std::string> now = filter->comparedLines(page, contentType);
    const bool same = kept.get() == now;
    return Compared{same, filter->summary(now)};
}

std::optional<ChangeJudge::Compared>
ChangeJudge::onlyVolatileChanged(const std::string& address, const std::string& page,
                                 const std::string& again, const std::string& contentType) {
    // A broken filter is named and the whole page compared; nothing is learned into it.
    if (m_filters.broken(address)) {
        return std::nullopt;
    }
    const filter::CompiledFilter* filter = m_filters.find(address);
    const filter::CompiledFilter& scope =
        filter != nullptr ? *filter : filter::SiteFilters::wholePage();
    // The page is read into its tree once: for the places, then for its text under them.
    const filter::ParsedPage first(page, contentType);
    const std::vector<std::string> places =
        scope.differingPlaces(first, filter::ParsedPage(again, contentType));
    if (places.empty()) {
        return std::nullopt;
    }
    const filter::CompiledFilter* learned = m_filters.learn(address, places);
    if (learned == nullptr) {
        return std::nullopt;
    }
    // The kept version's text under places just learned was never made: it is read this once,
    // and the summary kept with this page stands for it from now on.
    const std::optional<history::Version> reported = m_history.reportedKept(address);
    std::vector<std::string> now = learned->comparedLines(first);
    const bool same =
        reported && learned->comparedLines(reported->page, reported->contentType) == now;
    return Compared{same, learned->summary(now)};
}

std::optional<ChangeJudge::Compared> ChangeJudge::timeDrivenNoise(const std::string& address,
                                                                  const std::string& page,
                                                                  const std::string& contentType,
                                                                  std::string& streakKept) {
    // A broken filter is named and the whole page compared; nothing is learned into it.
    const history::KeptValidators* kept = m_history.latestKept(address);
    if (kept == nullptr || m_filters.broken(address)) {
        return std::nullopt;
    }
    const std::optional<history::Version> latest = m_history.latestVersion(address);
    if (!latest || latest->digest != kept->digest) {
        return std::nullopt;
    }
    const history::Version& last = *latest;
    const filter::CompiledFilter* filter = m_filters.find(address);
    const filter::CompiledFilter& scope =
        filter != nullptr ? *filter : filter::SiteFilters::wholePage();
    const filter::ParsedPage before(last.page, last.contentType);
    const filter::ParsedPage now(page, contentType);
    const std::vector<std::string> places = scope.differingPlaces(before, now);
    if (places.empty()) {
        return std::nullopt;
    }
    // The places found on the passes before, found again now; or these, from the start.
    NoiseStreak streak = parseStreak(kept->noiseStreak);
    if (streak.places.empty()) {
        streak = NoiseStreak{1, places};
    } else {
        std::vector<std::string> again;
        for (const std::string& place : streak.places) {
            if (std::find(places.begin(), places.end(), place) != places.end()) {
                again.push_back(place);
            }
        }
        // A pass counts only where nothing else changed: with those places left out, the two
        // read the same. A real change ends the streak.
        if (again.empty()) {
            return std::nullopt;
        }
        // As stored now, places learned earlier this pass and not yet written included.
        filter::PageFilter quieter = m_filters.stored(address);
        quieter.learned.insert(quieter.learned.end(), again.begin(), again.end());
        const filter::CompiledFilter::Build build = filter::CompiledFilter::compile(quieter);
        if (!build.ok() ||
            build.filter->comparedLines(before) != build.filter->comparedLines(now)) {
            return std::nullopt;
        }
        streak = NoiseStreak{streak.passes + 1, std::move(again)};
    }
    if (streak.passes < kTimeDrivenPasses) {
        streakKept = streakText(streak);
        return std::nullopt;
    }
    const filter::CompiledFilter* learned = m_filters.learn(address, streak.places);
    if (learned == nullptr) {
        return std::nullopt;
    }
    const std::optional<history::Version> reported = m_history.reportedKept(address);
    std::vector<std::string> lines = learned->comparedLines(now);
    const bool same =
        reported && (reported->digest == last.digest
                         ? learned->comparedLines(before)
                         : learned->comparedLines(reported->page, reported->contentType)) == lines;
    return Compared{same, learned->summary(lines)};
}

history::LatestChange ChangeJudge::changeTo(const std::string& address, const std::string& page,
                                            const std::string& contentType) {
    const std::optional<history::Version> reported = m_history.reportedKept(address);
    history::Version now;
    now.fetchedAt = history::Clock::now();
    if (!reported) {
        history::LatestChange change;
        change.newerFetchedAt = now.fetchedAt;
        change.state = history::LatestChange::State::NoEarlier;
        return change;
    }
    now.page = page;
    now.contentType = contentType;
    history::ComparedTextOf comparedTextOf;
    if (const filter::CompiledFilter* filter = m_filters.find(address)) {
        comparedTextOf = [filter](const history::Version& version) {
            return filter->comparedLines(version.page, version.contentType);
        };
    }
    return history::changeBetween(*reported, now, comparedTextOf);
}

std::string_view whyText(ChangeJudge::Why why) {
    switch (why) {
    case ChangeJudge::Why::Digest:
        return "the page's digest";
    case ChangeJudge::Why::ComparedText:
        return "the text its filter compares";
    case ChangeJudge::Why::VisibleText:
        return "its visible text";
    case ChangeJudge::Why::NoiseOnEveryVisit:
        return "places that change on every visit, learned as noise";
    case ChangeJudge::Why::NoiseWithTime:
        return "places that change with time, learned as noise";
    }
    return {};
}

} // namespace korvane::scan
