/*
 * Builds a scan pass for a folder. It reads the folder's settings and chooses how pages are got: a
 * given fetch function, or a fetch engine that fetches ahead. When any filter renders, it wraps
 * that source in a rendering one, and it adds a history recorder only when asked. The pass is
 * built last and takes the builder's site list, page source, log and settings by reference, so
 * those members must outlive it.
 */
#include "pass_builder.h"

#include "filter/filter_file.h"
#include "scan/fetch_ahead.h"
#include "scan/rendered_pages.h"
#include "store/fetch_settings.h"
#include "store/settings_file.h"

#include <utility>

namespace korvane::scan {

ScanPass::Settings PassBuilder::readSettings(const std::filesystem::path& folder,
                                             FetchFunction refetch) {
    const store::Options options = store::SettingsFile(folder).read();
    ScanPass::Settings settings;
    settings.logEnabled = options.logEnabled;
    settings.textOnly = options.textOnly;
    // "Ignore parts that change on every visit": a second copy, after a wait.
    if (options.volatileLines) {
        settings.volatileLines = true;
        settings.volatileWait = std::chrono::seconds(options.volatileWaitSeconds);
        // With the option on and no refetch hook, the second copy is read with net::readUrl; with
        // the option off, refetch stays unset.
        settings.refetch = refetch ? std::move(refetch) : [](const std::string& address) {
            return net::readUrl(address);
        };
    }
    return settings;
}

PassBuilder::PassBuilder(const std::filesystem::path& folder, ScanObserver& observer, Hooks hooks)
    : m_sites(folder), m_log(folder) {
    // A site that runs its page's scripts has it drawn by a browser; a folder without one pays
    // nothing for them.
    auto filters = std::make_shared<const filter::FilterFile>(folder);
    const bool drawn = filters->anyRenders();
    // A copy is kept because hooks.whileWaiting is moved into FetchAhead below, and the rendering
    // source needs its own.
    std::function<bool()> whileWaiting = hooks.whileWaiting;
    // perHost keeps the engine default when a fetch hook is given; otherwise it takes the built
    // engine's value, so rendering is limited per host as fetching is.
    int perHost = net::EngineSettings{}.perHost;
    if (hooks.fetch) {
        m_pages = std::make_unique<FetchAtTurn>(std::move(hooks.fetch));
    } else {
        const store::FetchOptions options = store::FetchSettings(folder).read();
        m_engine = std::make_unique<net::FetchEngine>(net::EngineSettings{options.parallel,
                                                                          options.perHost,
                                                                          {},
                                                                          options.compressed,
                                                                          options.conditional,
                                                                          hooks.clock});
        perHost = m_engine->settings().perHost;
        m_pages = std::make_unique<FetchAhead>(m_sites, *m_engine,
                                               FetchAhead::windowFor(m_engine->settings()),
                                               std::move(hooks.whileWaiting), hooks.pumpStep);
    }
    if (drawn) {
        render::RenderSettings rendering;
        rendering.timeLimit =
            std::chrono::seconds(store::SettingsFile(folder).read().renderLimitSeconds);
        rendering.perHost = perHost;
        // The fetching source moves to m_fetched because RenderedPages keeps a reference to it.
        // The lambda holds the shared filters, so they live as long as it does.
        m_fetched = std::move(m_pages);
        m_pages = std::make_unique<RenderedPages>(
            *m_fetched, m_sites,
            [filters](const std::string& address) { return filters->renders(address); },
            std::move(rendering), std::move(whileWaiting));
    }
    if (hooks.keepHistory) {
        m_history.emplace(folder, std::move(hooks.historyProblem));
    }
    // This runs after the engine took its copy of hooks.clock, which is then moved into the
    // settings here.
    m_settings = readSettings(folder, std::move(hooks.refetch));
    m_settings.clock = std::move(hooks.clock);
    if (hooks.logEnabled) {
        m_settings.logEnabled = *hooks.logEnabled;
    }
    // Set after m_history may have been emplaced above, so the pass sees the recorder when
    // keepHistory asked for one.
    m_settings.history = history();
    m_settings.unusableFilter = std::move(hooks.unusableFilter);
    HasherSource hasher = hooks.hasher ? std::move(hooks.hasher) : m_ownHasher.source();
    // Built last, once every member it references is in place.
    m_pass = std::make_unique<ScanPass>(m_sites, *m_pages, std::move(hasher), m_log, observer,
                                        m_settings);
}

PassBuilder::PassBuilder(const std::filesystem::path& folder, ScanObserver& observer)
    : PassBuilder(folder, observer, Hooks{}) {}

PassBuilder::~PassBuilder() = default;

} // namespace korvane::scan
