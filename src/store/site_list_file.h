#pragma once

#include "profile_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::store {

// One watched site as sites.ini stores it: name "^" address "!" check value.
struct SiteRecord {
    std::string name;
    std::string address;
    std::string checkValue; // timestamp text until the first scan, then the page's MD5 digest

    bool operator==(const SiteRecord&) const = default;
};

enum class RecordState {
    Ok,
    Missing, // the site key is absent or empty
    Broken,  // no "^", or no "!" after the first "^": the record cannot be split soundly
};

struct SiteRead {
    RecordState state = RecordState::Missing;
    SiteRecord record; // filled only when state is Ok
};

// Splits a record at the first "^" and the first "!", each field trimmed of blanks.
SiteRead splitRecord(std::string_view value);

// name "^" address "!" check value, without blanks added.
std::string joinRecord(const SiteRecord& record);

// Whether two check values are the same digest: without regard to case or surrounding blanks, so
// a digest that an older version or a hand edit stored in lower case is no change.
bool sameCheckValue(std::string_view a, std::string_view b);

// "URL 1", "URL 2", ...
std::string siteKey(int number);

// The decimal number the text begins with (leading blanks skipped), rounded to a whole number
// and held to what a 16-bit count allows; no number gives 0.
std::int16_t parseCount(std::string_view text);

// The list of watched sites, sites.ini in the program folder: section "URL" with "URLCount" and
// one site key per site, numbered from 1 without gaps.
class SiteListFile {
public:
    static constexpr std::string_view kFileName = "sites.ini";
    static constexpr std::string_view kSection = "URL";
    static constexpr std::string_view kCountKey = "URLCount";

    explicit SiteListFile(const std::filesystem::path& folder);

    const std::filesystem::path& path() const { return m_file.path(); }

    std::int16_t count() const;
    SiteRead read(int number) const;

    // Why the file on disk cannot be taken for a list of sites: it cannot be read, it holds text
    // yet no "[URL]" section, or its count names sites none of whose records is there. Empty for
    // a sound list and for a missing or empty file, which is the empty list.
    std::string problem() const;

    // Rewrites one site's record; the count and the other keys are left alone.
    Result writeRecord(int number, const SiteRecord& record);
    // Rewrites several sites' records with one rewrite of the file.
    Result writeRecords(const std::vector<std::pair<int, SiteRecord>>& records);
    // The same, but each record only where its key still holds the same site (same name and
    // address), as decided with the file as it is at the moment of writing, under the lock that
    // every writer takes: another process's renumbering cannot slip in between. The numbers of
    // the records left out go to refused. A record whose key already holds the same check value
    // (another process stored the same result first) is not written again; when alreadyStored is
    // given, its number goes there. A record whose key holds another check value is written;
    // when sameChange says that value already stands for the record's change (another process
    // stored a page that reads the same), its number goes to alreadyStored too.
    using SameChange = std::function<bool(int number, const std::string& storedValue)>;
    Result writeRecordsOfSameSites(const std::vector<std::pair<int, SiteRecord>>& records,
                                   std::vector<int>& refused,
                                   std::vector<int>* alreadyStored = nullptr,
                                   const SameChange& sameChange = {});
    // Writes the count and every record from 1 to n in one rewrite.
    Result writeAll(const std::vector<SiteRecord>& records);
    Result writeCount(int count);
    // Replaces the whole file with the count and these records, renumbered from 1: no key of a
    // site that is gone survives, and the list is never missing from disk meanwhile.
    Result replaceAll(const std::vector<SiteRecord>& records);
    // Deletes the file; a missing file is no error.
    Result removeFile();

    // Why the last write that failed did, in the words of the layer that met it.

private:
    ProfileFile m_file;
};

// The address as the site list in folder holds it, found as the Setup dialog tells addresses
// apart (blanks at either end dropped, letter case ignored); nothing when no site of the list has
// it, or address is blank.
std::optional<std::string> findListedAddress(const std::filesystem::path& folder,
                                             std::string_view address);

} // namespace korvane::store
