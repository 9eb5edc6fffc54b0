#pragma once

#include "filter/site_filters.h"
#include "net/fetch_engine.h"
#include "net/md5_hash.h"
#include "net/page_fetcher.h"
#include "scan/change_log.h"
#include "scan/hasher_on_first_use.h"
#include "scan/history_recorder.h"
#include "scan/page_source.h"
#include "scan/scan_observer.h"
#include "scan/scan_pass.h"
#include "store/site_list_file.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace korvane::scan {

// Builds everything one pass over a folder's site list needs, as the folder's kv.ini asks for it:
// the list, the change log, the pages (fetched ahead on a fetch engine), the page history, the
// comparison settings and the hasher. The window, `--scan` and the benchmarks run their passes
// through it, so a setting read here holds for all of them.
class PassBuilder {
public:
    // What the owner of the pass supplies; every member may stay empty.
    struct Hooks {
        // Set: each page is fetched by it at its site's turn, in place of the fetch engine.
        FetchFunction fetch = {};
        // Runs between two pumps of the engine, each at most pumpStep, while the pass waits for a
        // page; false once the pass is ending (no page is fetched from then on).
        std::function<bool()> whileWaiting = {};
        std::chrono::milliseconds pumpStep{1000};
        // The second copy of a page whose compared text changed, where pages come from fetch;
        // empty: a plain download. Pages of the fetch engine have their copy fetched on it.
        FetchFunction refetch = {};
        // The time the second copy's wait is measured by; empty: the steady clock.
        std::function<std::chrono::steady_clock::time_point()> clock = {};
        // The logging choice; none: kv.ini's.
        std::optional<bool> logEnabled = std::nullopt;
        // Empty: a hasher owned here, made at the first digest.
        HasherSource hasher = {};
        // False: nothing goes to the page history.
        bool keepHistory = true;
        HistoryRecorder::ProblemHandler historyProblem = {};
        // Told once per site whose page filter cannot be used, when the pass first needs it.
        filter::SiteFilters::UnusableHandler unusableFilter = {};
    };

    // The comparison settings kv.ini in folder asks for (without history: the builder adds it).
    // refetch is the second download of a page whose lines may change on every visit.
    static ScanPass::Settings readSettings(const std::filesystem::path& folder,
                                           FetchFunction refetch = {});

    PassBuilder(const std::filesystem::path& folder, ScanObserver& observer, Hooks hooks);
    PassBuilder(const std::filesystem::path& folder, ScanObserver& observer);
    ~PassBuilder();
    PassBuilder(const PassBuilder&) = delete;
    PassBuilder& operator=(const PassBuilder&) = delete;

    ScanPass& pass() { return *m_pass; }
    const ScanPass::Settings& settings() const { return m_settings; }
    // None when the history is not kept.
    HistoryRecorder* history() { return m_history ? &*m_history : nullptr; }
    // None when the pages come from Hooks::fetch. Transfers move on only when pumped.
    net::FetchEngine* engine() { return m_engine.get(); }

    PassSummary run() { return m_pass->run(); }

private:
    // Declared in the order they are needed; the pass goes first, storing what it holds while
    // everything it writes to is still there.
    store::SiteListFile m_sites;
    ChangeLog m_log;
    HasherOnFirstUse m_ownHasher;
    std::unique_ptr<net::FetchEngine> m_engine;
    // The pages as fetched, under m_pages when some sites have theirs drawn by a browser.
    std::unique_ptr<PageSource> m_fetched;
    std::unique_ptr<PageSource> m_pages;
    std::optional<HistoryRecorder> m_history;
    ScanPass::Settings m_settings;
    std::unique_ptr<ScanPass> m_pass;
};

} // namespace korvane::scan
