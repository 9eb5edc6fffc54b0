/*
 * Keeps each site's page filter for one folder, compiled and cached under a case-folded address
 * key, and reads filters.ini through FilterFile on the first request for a site. find fills the
 * cache: a null entry marks a site with no filter or a broken one, and broken ones are also noted
 * in m_broken. learn, choose and comparedTextOf all build on that cache. Learned places wait in
 * m_pending and reach the file in batches through writeLearned, while stored lets a recompile see
 * them first; chosen places are written at once. The free functions open their own FilterFile or
 * SiteFilters for one-off checks and user actions.
 */
#include "site_filters.h"

#include "store/settings_file.h"
#include "store/text.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace korvane::filter {

namespace {

// Addresses are told apart as the setup dialog does: blanks at either end dropped, letter case
// ignored.
std::string keyOf(std::string_view address) {
    return store::asciiLowered(FilterFile::sectionOf(address));
}

// The filter made ready, or why it cannot be used: the checks the command line and the Page
// Filter window make, then what only compiling the parts together finds.
CompiledFilter::Build compileChecked(const PageFilter& filter) {
    // Only the first problem found is reported, and compile is not tried while any check fails.
    std::vector<FilterProblem> problems = checkFilter(filter);
    if (problems.empty()) {
        return CompiledFilter::compile(filter);
    }
    CompiledFilter::Build refused;
    refused.problem = std::move(problems.front());
    return refused;
}

bool learningOn(const std::filesystem::path& folder) {
    return store::SettingsFile(folder).isOn(store::settings::kVolatile);
}

} // namespace

// m_sites and m_pending start empty: nothing is read from filters.ini until a site is asked for.
SiteFilters::SiteFilters(const std::filesystem::path& folder, UnusableHandler onUnusable,
                         std::optional<bool> learnedNoise)
    : m_file(folder), m_learnedNoise(learnedNoise.value_or(learningOn(folder))),
      m_onUnusable(std::move(onUnusable)) {}

SiteFilters::~SiteFilters() {
    // Nothing may leave a destructor; what could not be written is learned again.
    try {
        writeLearned();
    } catch (const std::exception&) {
    }
}

const CompiledFilter* SiteFilters::find(std::string_view address) {
    const std::string key = keyOf(address);
    auto found = m_sites.find(key);
    // Only the first request for a key reads and compiles. The entry stored below, null included,
    // answers every later request, so onUnusable hears of a broken filter once per site.
    if (found == m_sites.end()) {
        std::shared_ptr<const CompiledFilter> compiled;
        const PageFilter filter = m_file.read(address, m_learnedNoise);
        // An empty filter is not compiled, and the site is cached as having no filter.
        if (!filter.empty()) {
            CompiledFilter::Build build = compileChecked(filter);
            if (build.ok()) {
                compiled = std::make_shared<const CompiledFilter>(std::move(*build.filter));
            } else {
                m_broken[key] = true;
                if (m_onUnusable) {
                    m_onUnusable(address, describe(build.problem));
                }
            }
        }
        found = m_sites.emplace(key, std::move(compiled)).first;
    }
    return found->second.get();
}

history::ComparedTextOf SiteFilters::comparedTextOf(std::string_view address) {
    if (find(address) == nullptr) {
        return {};
    }
    // The entry exists once find has run. The lambda holds its own shared_ptr, so the compiled
    // filter lives as long as the returned function, even after this object is gone.
    return [filter = m_sites.at(keyOf(address))](const history::Version& version) {
        return filter->comparedLines(version.page, version.contentType);
    };
}

bool SiteFilters::broken(std::string_view address) {
    // Called for its side effect: m_broken is set only by find's first read of the site.
    find(address);
    return m_broken.contains(keyOf(address));
}

const CompiledFilter* SiteFilters::learn(std::string_view address,
                                         const std::vector<std::string>& places) {
    if (broken(address)) {
        return nullptr;
    }
    const std::string key = keyOf(address);
    // operator[] creates the site's entry when it is absent; the entry is erased below if no place
    // is taken, so m_pending never keeps a site with no places.
    Pending& pending = m_pending[key];
    const bool first = pending.places.empty();
    bool added = false;
    for (const std::string& place : places) {
        // Empty, unstorable and already pending places are passed over; added records whether the
        // filter must be rebuilt.
        if (!place.empty() && FilterFile::storable(place) &&
            std::find(pending.places.begin(), pending.places.end(), place) ==
                pending.places.end()) {
            pending.places.push_back(place);
            added = true;
        }
    }
    if (pending.places.empty()) {
        m_pending.erase(key);
        return nullptr;
    }
    if (first) {
        pending.address = std::string(address);
        // The age clock starts only with the first site to become pending while m_pending was
        // empty. Later sites do not restart it, so the batch is written by the age of its oldest
        // place.
        if (m_pending.size() == 1) {
            m_oldestPending = std::chrono::steady_clock::now();
        }
    }
    const CompiledFilter* compiled = nullptr;
    // m_sites[key] also inserts a null entry for a site not yet asked for, which then forces a
    // compile here. stored(address) includes every pending place of the site, not only the new
    // ones.
    if (added || m_sites[key] == nullptr) {
        CompiledFilter::Build build = compileChecked(stored(address));
        if (!build.ok()) {
            // Never kept: a place that makes the filter unusable is no place.
            m_pending.erase(key);
            return nullptr;
        }
        auto made = std::make_shared<const CompiledFilter>(std::move(*build.filter));
        compiled = made.get();
        m_sites[key] = std::move(made);
    } else {
        compiled = m_sites[key].get();
    }
    // Example: places learned for one site at 0 s and another at 1.5 s are both written by the
    // next learn at or after 2 s, in one rewrite.
    if (std::chrono::steady_clock::now() - m_oldestPending >= kLearnedWriteAge) {
        writeLearned();
    }
    return compiled;
}

FilterFile::Change SiteFilters::pendingChange(const std::string& key) const {
    FilterFile::Change change;
    if (const auto found = m_pending.find(key); found != m_pending.end()) {
        // With no pending entry the change is empty, so stored then reads the file as it stands.
        change.addLearned = found->second.places;
    }
    return change;
}

PageFilter SiteFilters::stored(std::string_view address) const {
    return m_file.readAfter(address, pendingChange(keyOf(address)), m_learnedNoise);
}

store::Result SiteFilters::writeLearned() {
    if (m_pending.empty()) {
        return {};
    }
    std::vector<std::pair<std::string, FilterFile::Change>> changes;
    changes.reserve(m_pending.size());
    // Each change uses the address first learned for the site, not the lowered key.
    for (const auto& [key, pending] : m_pending) {
        changes.emplace_back(pending.address, pendingChange(key));
    }
    // m_pending is cleared before the write, so places whose write fails are not retried by this
    // object.
    m_pending.clear();
    return m_file.applyMany(changes);
}

const CompiledFilter* SiteFilters::choose(std::string_view address,
                                          const std::vector<std::string>& places) {
    // broken is asked first, so a broken filter prevents any write. Chosen places go to the file
    // at once rather than into m_pending.
    return compileAfterWrite(address, !broken(address) && m_file.addChosen(address, places));
}

const CompiledFilter* SiteFilters::compileAfterWrite(std::string_view address, bool written) {
    if (!written) {
        return nullptr;
    }
    // The recompile also includes this site's pending learned places, as learn's does. A failed
    // compile leaves the cached filter as it was and returns null.
    CompiledFilter::Build build = compileChecked(stored(address));
    if (!build.ok()) {
        return nullptr;
    }
    auto compiled = std::make_shared<const CompiledFilter>(std::move(*build.filter));
    const CompiledFilter* result = compiled.get();
    m_sites[keyOf(address)] = std::move(compiled);
    return result;
}

const CompiledFilter& SiteFilters::wholePage() {
    // A function-local static: compiled on the first call and shared by every later one.
    static const CompiledFilter whole = *CompiledFilter::compile(PageFilter{}).filter;
    return whole;
}

std::optional<std::string> unusableFilter(const std::filesystem::path& folder,
                                          std::string_view address) {
    // Reads filters.ini through a new FilterFile, apart from any SiteFilters cache.
    const PageFilter filter = FilterFile(folder).read(address, learningOn(folder));
    if (filter.empty()) {
        return std::nullopt;
    }
    const CompiledFilter::Build build = compileChecked(filter);
    if (build.ok()) {
        return std::nullopt;
    }
    return describe(build.problem);
}

std::optional<std::string> repeatedSections(const std::filesystem::path& folder,
                                            std::string_view address) {
    // Fewer than two sections, including none, gives no message.
    const std::size_t sections = FilterFile(folder).sections(address);
    if (sections < 2) {
        return std::nullopt;
    }
    return std::string(FilterFile::kFileName) + " holds " + std::to_string(sections) +
           " sections for this address: their rules are used together, and the next save "
           "merges them into one";
}

bool ignorePartOfPage(const std::filesystem::path& folder, history::HistoryStore& store,
                      std::string_view address, const std::string& line) {
    // This SiteFilters is local: its destructor runs when the function returns, after choose has
    // already written any places.
    SiteFilters filters(folder);
    if (filters.broken(address)) {
        return false;
    }
    const CompiledFilter* filter = filters.find(address);
    // A site without a filter of its own has its lines looked up in the whole page's text.
    const CompiledFilter& scope = filter != nullptr ? *filter : SiteFilters::wholePage();
    // A line marked "+" is in the newest version, one marked "-" in the one reported before.
    std::vector<history::Version> versions = store.latestVersions(address, 1);
    if (!versions.empty()) {
        if (auto older = store.reportedVersion(address, versions.front().id)) {
            versions.push_back(std::move(*older));
        }
    }
    // The newest version is tried first; the older one is tried only when the newest gives no
    // place for the line.
    for (const history::Version& version : versions) {
        const std::vector<std::string> places =
            scope.placesOfLine(version.page, line, version.contentType);
        if (!places.empty()) {
            return filters.choose(address, places) != nullptr;
        }
    }
    return false;
}

history::LatestChange latestChange(const std::filesystem::path& folder,
                                   history::HistoryStore& store, std::string_view address) {
    SiteFilters filters(folder);
    // comparedTextOf gives an empty function for a site with no usable filter.
    return history::latestChange(store, address, filters.comparedTextOf(address));
}

} // namespace korvane::filter
