#pragma once

#include "filter/compared_text.h"
#include "filter/filter_file.h"
#include "history/latest_change.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane::filter {

// The page filters of one folder's sites as a pass or a diff needs them: filters.ini is read
// once, at the first site asked for, and each site's filter is compiled once.
//
// A filter that cannot be compiled (a rule broken by a hand edit) counts as none: the whole page
// is compared then, so a change is reported too often rather than missed.
class SiteFilters {
public:
    // Told, once per site, why the site's filter cannot be used (as unusableFilter says it).
    using UnusableHandler =
        std::function<void(std::string_view address, const std::string& problem)>;

    // learnedNoise: whether the places of noise the program learned are left out (the user's own
    // places always are); none: as the folder's settings say ("Ignore parts that change on every
    // visit"). With the option off, what the learned places hid is compared again.
    explicit SiteFilters(const std::filesystem::path& folder, UnusableHandler onUnusable = {},
                         std::optional<bool> learnedNoise = std::nullopt);
    // Writes the places learned and not yet written.
    ~SiteFilters();
    SiteFilters(const SiteFilters&) = delete;
    SiteFilters& operator=(const SiteFilters&) = delete;

    // The site's filter; null for a site without one, or with one that cannot be used.
    const CompiledFilter* find(std::string_view address);

    // The compared text of a kept version of the site; none for a site without a filter.
    history::ComparedTextOf comparedTextOf(std::string_view address);

    // Whether the site has a filter that cannot be used: nothing is learned into it.
    bool broken(std::string_view address);

    // The site's filter with places of noise added (kept in filters.ini, within its bound), as
    // this object uses it from now on; null when the site's filter is broken or no place can be
    // kept, and then nothing is learned. The places are written with those of other sites, at
    // most kLearnedWriteAge after they were learned or when this object goes: a pass that learns
    // on every site rewrites the file a few times, not once per site (each rewrite syncs the file
    // to disk). A pass killed outright loses only what it learned since the last write; the next
    // pass learns it again.
    const CompiledFilter* learn(std::string_view address, const std::vector<std::string>& places);
    static constexpr std::chrono::milliseconds kLearnedWriteAge{2000};
    // The site's filter as the file will hold it once the places learned are written.
    PageFilter stored(std::string_view address) const;
    // Writes the places learned and not yet written, in one rewrite of the file.
    store::Result writeLearned();
    // The same for places the user chose to ignore, which stay whatever the option says.
    const CompiledFilter* choose(std::string_view address, const std::vector<std::string>& places);

    // The filter this object would use if the site had no filter of its own: the whole page.
    static const CompiledFilter& wholePage();

private:
    const CompiledFilter* compileAfterWrite(std::string_view address, bool written);
    FilterFile::Change pendingChange(const std::string& key) const;

    struct Pending {
        std::string address;
        std::vector<std::string> places;
    };

    FilterFile m_file;
    bool m_learnedNoise = false;
    UnusableHandler m_onUnusable;
    // Shared with the functions comparedTextOf hands out, which may outlive this object.
    std::unordered_map<std::string, std::shared_ptr<const CompiledFilter>> m_sites;
    std::unordered_map<std::string, bool> m_broken;
    // Learned and not yet written, by the site's key, with the time the oldest was learned.
    std::unordered_map<std::string, Pending> m_pending;
    std::chrono::steady_clock::time_point m_oldestPending;
};

// Why the site's filter in the folder's filters.ini cannot be used (a selector or rule broken by
// a hand edit), naming the part and the position; nothing for a usable filter or none. Such a
// site is compared as a whole page until the filter is mended.
std::optional<std::string> unusableFilter(const std::filesystem::path& folder,
                                          std::string_view address);

// Says that filters.ini holds the site's filter in several sections (a hand edit): they are read
// together and merged into one at the next save; nothing when it holds one or none.
std::optional<std::string> repeatedSections(const std::filesystem::path& folder,
                                            std::string_view address);

// Learns as noise the places whose text makes up the line, a line of the compared text of the
// site's newest kept version (or of the version last reported): the user chose to ignore that
// part of the page. False when no such place is found or the filter cannot be written.
bool ignorePartOfPage(const std::filesystem::path& folder, history::HistoryStore& store,
                      std::string_view address, const std::string& line);

// The latest change kept for the site, as a diff of its compared text when it has a filter.
history::LatestChange latestChange(const std::filesystem::path& folder,
                                   history::HistoryStore& store, std::string_view address);

} // namespace korvane::filter
