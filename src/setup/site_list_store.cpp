#include "site_list_store.h"

#include "filter/filter_file.h"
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
    : m_profile(folder / store::SiteListFile::kFileName) {}

std::vector<ListedSite> SiteListStore::load() const {
    bool skippedKeys = false;
    return load(skippedKeys);
}

std::vector<ListedSite> SiteListStore::load(bool& skippedKeys) const {
    using store::SiteListFile;
    // The count and the records from one version of the file, however often other processes
    // rewrite it meanwhile: one look at the disk for all of them.
    std::vector<std::string> values;
    int count = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        count = store::parseCount(m_profile.read(SiteListFile::kSection, SiteListFile::kCountKey));
        std::vector<std::string> keys;
        keys.reserve(static_cast<std::size_t>(count) + 1);
        keys.emplace_back(SiteListFile::kCountKey);
        for (int number = 1; number <= count; ++number) {
            keys.push_back(store::siteKey(number));
        }
        values = m_profile.read(SiteListFile::kSection, keys);
        if (store::parseCount(values.front()) == count) {
            break;
        }
    }
    std::vector<ListedSite> sites;
    sites.reserve(static_cast<std::size_t>(count));
    skippedKeys = false;
    for (int number = 1; number <= count && static_cast<std::size_t>(number) < values.size();
         ++number) {
        std::string& raw = values[static_cast<std::size_t>(number)];
        store::SiteRead read = store::splitRecord(raw);
        switch (read.state) {
        case store::RecordState::Ok:
            sites.push_back(ListedSite{std::move(read.record), std::nullopt});
            break;
        case store::RecordState::Broken: {
            store::SiteRecord shown = readablePart(raw);
            sites.push_back(ListedSite{std::move(shown), std::move(raw)});
            break;
        }
        case store::RecordState::Missing:
            skippedKeys = true;
            break;
        }
    }
    return sites;
}

namespace {

std::string storedValue(const ListedSite& site) {
    return site.rawValue ? *site.rawValue : store::joinRecord(site.record);
}

// The count and every record, numbered from 1.
std::vector<store::ProfileFile::Entry> wholeList(const std::vector<ListedSite>& sites) {
    std::vector<store::ProfileFile::Entry> entries;
    entries.reserve(sites.size() + 1);
    entries.emplace_back(std::string(store::SiteListFile::kCountKey), std::to_string(sites.size()));
    for (std::size_t i = 0; i < sites.size(); ++i) {
        entries.emplace_back(store::siteKey(static_cast<int>(i + 1)), storedValue(sites[i]));
    }
    return entries;
}

} // namespace

void SiteListStore::dropOrphanedFilters(const std::vector<std::string>& removed,
                                        const std::vector<ListedSite>& left) const {
    // A site that goes takes its page filter along, unless the list still holds its address
    // (compared as the filter file compares addresses); a filter left behind would come back
    // unasked for the next site added under that address.
    const auto key = [](std::string_view address) {
        return store::asciiLowered(store::trimBlanks(address));
    };
    filter::FilterFile filters(m_profile.path().parent_path());
    for (const std::string& address : removed) {
        const bool stillListed = std::any_of(left.begin(), left.end(), [&](const ListedSite& s) {
            return key(s.record.address) == key(address);
        });
        if (!stillListed) {
            filters.clear(address);
        }
    }
}

AppliedChange SiteListStore::apply(const ListChange& change) {
    // The change is made to the list as the file holds it under the lock that every writer of
    // the list takes, so a digest that a scan stores meanwhile (here or in another process) is
    // neither lost nor put back to its old value.
    Written written;
    switch (change.kind) {
    case ListChange::Kind::Append:
        written = append(change.site);
        break;
    case ListChange::Kind::Remove:
        written = remove(change);
        break;
    case ListChange::Kind::Clear:
        written = clear();
        break;
    }
    if (!written.result) {
        return {std::nullopt, written.result.failure()};
    }
    dropOrphanedFilters(written.removed, written.sites);
    if (written.refused) {
        return {std::nullopt, {store::Reason::Other, "the list is full"}};
    }
    return {std::move(written.sites), {}};
}

SiteListStore::Written SiteListStore::append(const ListedSite& site) {
    using store::SiteListFile;
    // Usually the count and the new record are all that change; the other records stay as they
    // are on disk, untouched.
    Written written;
    bool renumber = false;
    written.result = m_profile.writeBatch(SiteListFile::kSection, [&] {
        bool skippedKeys = false;
        std::vector<ListedSite> sites = load(skippedKeys);
        if (sites.size() >= kMaxSites) {
            written.refused = true;
            return std::vector<store::ProfileFile::Entry>{};
        }
        if (skippedKeys) {
            // Numbering closes up when keys were missing; stale keys past the count must not
            // stay: the whole file is replaced below.
            renumber = true;
            return std::vector<store::ProfileFile::Entry>{};
        }
        const std::size_t number = sites.size() + 1;
        written.sites = std::move(sites);
        written.sites.push_back(site);
        return std::vector<store::ProfileFile::Entry>{
            {std::string(SiteListFile::kCountKey), std::to_string(number)},
            {store::siteKey(static_cast<int>(number)), storedValue(site)}};
    });
    if (written.result && renumber) {
        written.result = m_profile.replaceWith(SiteListFile::kSection, [&] {
            std::vector<ListedSite> sites = load();
            if (sites.size() >= kMaxSites) {
                written.refused = true;
            } else {
                sites.push_back(site);
            }
            written.sites = std::move(sites);
            return wholeList(written.sites); // renumbered, and as it is when full
        });
    }
    return written;
}

SiteListStore::Written SiteListStore::remove(const ListChange& change) {
    Written written;
    written.result = m_profile.replaceWith(store::SiteListFile::kSection, [&] {
        std::vector<ListedSite> sites = load();
        auto at = sites.end();
        if (change.index < sites.size() && sites[change.index].sameSite(change.site)) {
            at = sites.begin() + static_cast<std::ptrdiff_t>(change.index);
        } else {
            at = std::find_if(sites.begin(), sites.end(), [&](const ListedSite& listed) {
                return listed.sameSite(change.site);
            });
        }
        if (at != sites.end()) {
            written.removed.push_back(at->record.address);
            sites.erase(at);
        }
        written.sites = std::move(sites);
        return wholeList(written.sites);
    });
    return written;
}

SiteListStore::Written SiteListStore::clear() {
    Written written;
    written.result = m_profile.replaceWith(store::SiteListFile::kSection, [&] {
        for (const ListedSite& site : load()) {
            written.removed.push_back(site.record.address);
        }
        return wholeList({});
    });
    return written;
}

} // namespace korvane::setup
