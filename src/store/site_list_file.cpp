/*
 * Turns sites.ini records, stored as "name^address!check value" under section URL with a URLCount
 * key, into SiteRecord values and back, and does every read and write of the list through one
 * ProfileFile. Counts are parsed leniently by parseCount, and siteKey names site n "URL n" for
 * every method. Whole-list writes put the count first and renumber the records from 1.
 * writeRecordsOfSameSites builds its entries inside the writeBatch callback, so each decision is
 * made on the file as it stands when the batch is written.
 */
#include "site_list_file.h"

#include "store/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::store {

SiteRead splitRecord(std::string_view value) {
    if (value.empty()) {
        return {RecordState::Missing, {}};
    }
    const auto caret = value.find('^');
    const auto bang = value.find('!');
    if (caret == std::string_view::npos || bang == std::string_view::npos || bang < caret) {
        return {RecordState::Broken, {}};
    }
    return {RecordState::Ok,
            {std::string(trimBlanks(value.substr(0, caret))),
             std::string(trimBlanks(value.substr(caret + 1, bang - caret - 1))),
             std::string(trimBlanks(value.substr(bang + 1)))}};
}

std::string joinRecord(const SiteRecord& record) {
    std::string value;
    // The 2 is for the two separators; the fields are joined as given, without trimming.
    value.reserve(record.name.size() + record.address.size() + record.checkValue.size() + 2);
    value.append(record.name)
        .append("^")
        .append(record.address)
        .append("!")
        .append(record.checkValue);
    return value;
}

bool sameCheckValue(std::string_view a, std::string_view b) {
    a = trimBlanks(a);
    b = trimBlanks(b);
    return equalsIgnoringAsciiCase(a, b);
}

std::string siteKey(int number) {
    return "URL " + std::to_string(number);
}

std::int16_t parseCount(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    double value = 0;
    std::size_t i = 0;
    // A sign is taken only right after the leading blanks; digits stop at the first other
    // character, so "12abc" gives 12.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            value += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    // Whole numbers round halves to the even neighbour; a count is never below 0 nor above what
    // 16 bits hold.
    const double whole = std::nearbyint(negative ? -value : value);
    // Under the default rounding mode, "2.5" gives 2 and "3.5" gives 4; "-7" gives 0 and "40000"
    // gives 32767.
    if (whole <= 0) {
        return 0;
    }
    if (whole >= std::numeric_limits<std::int16_t>::max()) {
        return std::numeric_limits<std::int16_t>::max();
    }
    return static_cast<std::int16_t>(whole);
}

SiteListFile::SiteListFile(const std::filesystem::path& folder) : m_file(folder / kFileName) {}

std::int16_t SiteListFile::count() const {
    return parseCount(m_file.read(kSection, kCountKey));
}

std::string SiteListFile::problem() const {
    // An unreadable file is reported before anything else, in the words readProblem gives.
    if (std::string unreadable = m_file.readProblem(); !unreadable.empty()) {
        return unreadable;
    }
    if (!m_file.hasSection(kSection)) {
        // A missing or empty file has neither text nor section, and counts as the empty list, not
        // as a problem.
        return m_file.holdsText() ? "it holds no [URL] section" : std::string();
    }
    // A single missing record is the site's own problem, reported at its turn; a count without
    // any of its records is a list cut off or written by something else.
    const int sites = count();
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(sites));
    for (int number = 1; number <= sites; ++number) {
        keys.push_back(siteKey(number));
    }
    // All site keys are read in one call; a count of 0 gives no keys, and the sites > 0 test keeps
    // that empty set from reading as all records missing.
    const std::vector<std::string> values = m_file.read(kSection, keys);
    if (sites > 0 && std::all_of(values.begin(), values.end(),
                                 [](const std::string& value) { return value.empty(); })) {
        return "URLCount is " + std::to_string(sites) + ", but none of the site records is there";
    }
    return {};
}

SiteRead SiteListFile::read(int number) const {
    return splitRecord(m_file.read(kSection, siteKey(number)));
}

Result SiteListFile::writeRecord(int number, const SiteRecord& record) {
    return m_file.write(kSection, siteKey(number), joinRecord(record));
}

Result SiteListFile::writeRecords(const std::vector<std::pair<int, SiteRecord>>& records) {
    std::vector<ProfileFile::Entry> entries;
    entries.reserve(records.size());
    for (const auto& [number, record] : records) {
        entries.emplace_back(siteKey(number), joinRecord(record));
    }
    return m_file.writeBatch(kSection, entries);
}

Result SiteListFile::writeRecordsOfSameSites(const std::vector<std::pair<int, SiteRecord>>& records,
                                             std::vector<int>& refused,
                                             std::vector<int>* alreadyStored,
                                             const SameChange& sameChange) {
    return m_file.writeBatch(kSection, [&] {
        // The output lists are emptied at the start of the callback, so they hold only what this
        // callback decided, never what the caller passed in.
        refused.clear();
        if (alreadyStored != nullptr) {
            alreadyStored->clear();
        }
        std::vector<ProfileFile::Entry> entries;
        entries.reserve(records.size());
        for (const auto& [number, record] : records) {
            const SiteRead now = read(number);
            // Name and address must match exactly, letter case included, while check values are
            // compared by sameCheckValue; a Missing or Broken record at that key is refused too.
            if (now.state == RecordState::Ok && now.record.name == record.name &&
                now.record.address == record.address) {
                if (sameCheckValue(now.record.checkValue, record.checkValue)) {
                    if (alreadyStored != nullptr) {
                        alreadyStored->push_back(number);
                    }
                } else {
                    // A different check value is written even when sameChange reports it as the
                    // same change, so the key then holds this record's value.
                    entries.emplace_back(siteKey(number), joinRecord(record));
                    if (alreadyStored != nullptr && sameChange &&
                        sameChange(number, now.record.checkValue)) {
                        alreadyStored->push_back(number);
                    }
                }
            } else {
                refused.push_back(number);
            }
        }
        return entries;
    });
}

namespace {
std::vector<ProfileFile::Entry> countAndRecords(const std::vector<SiteRecord>& records) {
    std::vector<ProfileFile::Entry> entries;
    entries.reserve(records.size() + 1);
    // The count is the number of records and comes first, followed by "URL 1" to "URL n" in vector
    // order.
    entries.emplace_back(std::string(SiteListFile::kCountKey), std::to_string(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        entries.emplace_back(siteKey(static_cast<int>(i + 1)), joinRecord(records[i]));
    }
    return entries;
}
} // namespace

Result SiteListFile::writeAll(const std::vector<SiteRecord>& records) {
    // Only the count and keys 1 to n are sent, as one batch; replaceAll sends the same entries
    // through replaceWith instead.
    return m_file.writeBatch(kSection, countAndRecords(records));
}

Result SiteListFile::replaceAll(const std::vector<SiteRecord>& records) {
    return m_file.replaceWith(kSection, countAndRecords(records));
}

Result SiteListFile::writeCount(int count) {
    // The number is stored as given, with no check against the records present.
    return m_file.write(kSection, kCountKey, std::to_string(count));
}

Result SiteListFile::removeFile() {
    return m_file.remove();
}

std::optional<std::string> findListedAddress(const std::filesystem::path& folder,
                                             std::string_view address) {
    const std::string_view wanted = trimBlanks(address);
    // A blank address matches nothing, and the call returns before the site list is opened.
    if (wanted.empty()) {
        return std::nullopt;
    }
    const SiteListFile sites(folder);
    const int count = sites.count();
    for (int number = 1; number <= count; ++number) {
        const SiteRead read = sites.read(number);
        if (read.state == RecordState::Ok &&
            equalsIgnoringAsciiCase(trimBlanks(read.record.address), wanted)) {
            return read.record.address;
        }
    }
    return std::nullopt;
}

} // namespace korvane::store
