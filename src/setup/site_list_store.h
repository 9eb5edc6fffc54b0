#pragma once

#include "store/profile_file.h"
#include "store/site_list_file.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane::setup {

// One site of the editor's list.
struct ListedSite {
    // The fields as shown. For a record that cannot be split soundly, what can be read of it.
    store::SiteRecord record;
    // The stored text of a record that cannot be split soundly. It is written back exactly as it
    // was found, so that nothing the user had is lost by an edit elsewhere in the list.
    std::optional<std::string> rawValue;

    // Whether both stand for the same entry of the list; the check value does not count, since
    // a scan may have replaced it.
    bool sameSite(const ListedSite& other) const {
        return record.name == other.record.name && record.address == other.record.address &&
               rawValue == other.rawValue;
    }
};

// One change the editor makes to the list.
struct ListChange {
    enum class Kind { Append, Remove, Clear };
    Kind kind = Kind::Append;
    ListedSite site;       // Append: the new site; Remove: the site to remove
    std::size_t index = 0; // Remove: where the editor shows it
};

// The list as a change left it on disk, or why the change could not be written.
struct AppliedChange {
    std::optional<std::vector<ListedSite>> sites; // nothing when the change was not written
    store::Failure failure;                       // why, when it was not

    explicit operator bool() const { return sites.has_value(); }
};

// The editor's access to sites.ini.
//
// A change is applied to the list as the file holds it at that moment, not to the editor's copy:
// a digest that a scan stored since the editor loaded the list is kept, and so is a change the
// editor itself made from an earlier, deferred request.
class SiteListStore {
public:
    // Site numbers and the count are 16-bit signed in the stored format: a 32768th site would be
    // written and then never read back.
    static constexpr std::size_t kMaxSites = 32767;

    explicit SiteListStore(const std::filesystem::path& folder);

    const std::filesystem::path& path() const { return m_profile.path(); }

    // Every site in list order. Keys missing between 1 and the count hold nothing and are left
    // out; the list is numbered afresh from 1 at the next write.
    std::vector<ListedSite> load() const;

    // Applies the change to the list as stored at that moment, under the list's lock, and
    // returns the list as written, or why it could not be written (the file is then unchanged);
    // an append to a full list is not written. An append writes the count and the
    // new record and leaves the other records alone; a removal or clear replaces the whole file,
    // as does an append to a list whose numbering has gaps.
    AppliedChange apply(const ListChange& change);

private:
    // What one change wrote: the list as the last write made it, the addresses it took out, and
    // whether an append was refused (the list was full).
    struct Written {
        store::Result result;
        std::vector<ListedSite> sites;
        std::vector<std::string> removed;
        bool refused = false;
    };

    std::vector<ListedSite> load(bool& skippedKeys) const;
    Written append(const ListedSite& site);
    Written remove(const ListChange& change);
    Written clear();
    // Removes the filters.ini sections of removed addresses that left holds no more.
    void dropOrphanedFilters(const std::vector<std::string>& removed,
                             const std::vector<ListedSite>& left) const;

    // The list's file; the records that cannot be split are read and written as stored text.
    store::ProfileFile m_profile;
};

} // namespace korvane::setup
