#include "site_list_store.h"

#include "store/text.h"

#include <algorithm>
#include <string_view>

namespace korvane::setup {

namespace {

std::string trimmed(std::string_view text) {
    return std::string(store::trimBlanks(text));
}

// The fields of a record that breaks the "^" before "!" rule, as far as they can be read: the
// name up to the first "^" (or, without one, up to the first "!"), then the address up to the
// next "!", then the rest.
store::SiteRecord readablePart(std::string_view raw) {
    store::SiteRecord record;
    const auto caret = raw.find('^');
    if (caret == std::string_view::npos) {
        const auto bang = raw.find('!');
        record.name = trimmed(raw.substr(0, bang));
        if (bang != std::string_view::npos) {
            record.checkValue = trimmed(raw.substr(bang + 1));
        }
        return record;
    }
    record.name = trimmed(raw.substr(0, caret));
    const std::string_view rest = raw.substr(caret + 1);
    const auto bang = rest.find('!');
    record.address = trimmed(rest.substr(0, bang));
    if (bang != std::string_view::npos) {
        record.checkValue = trimmed(rest.substr(bang + 1));
    }
    return record;
}

} // namespace

SiteListStore::SiteListStore(const std::filesystem::path& folder)
    : m_sites(folder), m_profile(folder / store::SiteListFile::kFileName) {}

std::vector<ListedSite> SiteListStore::load() const {
    const int count = m_sites.count();
    std::vector<ListedSite> sites;
    sites.reserve(static_cast<std::size_t>(count));
    m_lastLoadSkippedKeys = false;
    for (int number = 1; number <= count; ++number) {
        store::SiteRead read = m_sites.read(number);
        switch (read.state) {
        case store::RecordState::Ok:
            sites.push_back(ListedSite{std::move(read.record), std::nullopt});
            break;
        case store::RecordState::Broken: {
            std::string raw = m_profile.read(store::SiteListFile::kSection, store::siteKey(number));
            store::SiteRecord shown = readablePart(raw);
            sites.push_back(ListedSite{std::move(shown), std::move(raw)});
            break;
        }
        case store::RecordState::Missing:
            m_lastLoadSkippedKeys = true;
            break;
        }
    }
    return sites;
}

std::optional<std::vector<ListedSite>> SiteListStore::apply(const ListChange& change) {
    std::vector<ListedSite> sites = load();
    bool replaceWholeFile = true;
    switch (change.kind) {
    case ListChange::Kind::Append:
        if (sites.size() >= kMaxSites) {
            return std::nullopt;
        }
        sites.push_back(change.site);
        // Numbering closes up when keys were missing; stale keys past the count must not stay.
        replaceWholeFile = m_lastLoadSkippedKeys;
        break;
    case ListChange::Kind::Remove: {
        auto at = sites.end();
        if (change.index < sites.size() && sites[change.index].sameSite(change.site)) {
            at = sites.begin() + static_cast<std::ptrdiff_t>(change.index);
        } else {
            at = std::find_if(sites.begin(), sites.end(),
                              [&](const ListedSite& site) { return site.sameSite(change.site); });
        }
        if (at != sites.end()) {
            sites.erase(at);
        }
        break;
    }
    case ListChange::Kind::Clear:
        sites.clear();
        break;
    }
    if (!write(sites, replaceWholeFile)) {
        return std::nullopt;
    }
    return sites;
}

bool SiteListStore::write(const std::vector<ListedSite>& sites, bool replaceWholeFile) {
    const bool allSound = std::none_of(sites.begin(), sites.end(), [](const ListedSite& site) {
        return site.rawValue.has_value();
    });
    if (allSound) {
        std::vector<store::SiteRecord> records;
        records.reserve(sites.size());
        for (const ListedSite& site : sites) {
            records.push_back(site.record);
        }
        return replaceWholeFile ? m_sites.replaceAll(records) : m_sites.writeAll(records);
    }
    // Same layout as SiteListFile writes, but records that cannot be split keep their stored text.
    std::vector<store::ProfileFile::Entry> entries;
    entries.reserve(sites.size() + 1);
    entries.emplace_back(std::string(store::SiteListFile::kCountKey), std::to_string(sites.size()));
    for (std::size_t i = 0; i < sites.size(); ++i) {
        entries.emplace_back(store::siteKey(static_cast<int>(i + 1)),
                             sites[i].rawValue ? *sites[i].rawValue
                                               : store::joinRecord(sites[i].record));
    }
    return replaceWholeFile ? m_profile.replaceWith(store::SiteListFile::kSection, entries)
                            : m_profile.writeBatch(store::SiteListFile::kSection, entries);
}

} // namespace korvane::setup
