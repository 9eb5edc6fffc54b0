/*
 * Reads the [FETCH] section of the settings file into FetchOptions, one key at a time, so a bad
 * value costs only its own field, which keeps its default. Numbers are read digit by digit and
 * clamped to their range, and switches are read from their first character.
 */
#include "fetch_settings.h"

#include "settings_file.h"
#include "store/text.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace korvane::store {

namespace {

int readNumber(const ProfileFile& file, std::string_view key, int fallback, int highest) {
    const std::string stored = file.read("FETCH", key);
    const std::string_view text = trimBlanks(stored);
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return fallback;
    }
    // Digits beyond the range's width cannot matter, and would overflow.
    long value = 0;
    for (const char digit : text) {
        // The running value is capped at highest after each digit, so it cannot overflow long or
        // int: with highest 64, "0099" goes 0, 0, 9, then 99 capped to 64. A stored 0 becomes 1
        // through the clamp below, and "+5" or "-3" fail the digit test and give the fallback.
        value = std::min<long>(value * 10 + (digit - '0'), highest);
    }
    return std::clamp(static_cast<int>(value), 1, highest);
}

// A missing or blank key has an empty first character, which is not "0", so the switch stays on.
bool readSwitch(const ProfileFile& file, std::string_view key) {
    // As the program's other switches: a value that begins with 0 is off.
    return trimBlanks(file.read("FETCH", key)).substr(0, 1) != "0";
}

} // namespace

FetchSettings::FetchSettings(const std::filesystem::path& folder)
    : m_file(folder / SettingsFile::kFileName) {}

FetchOptions FetchSettings::read() const {
    FetchOptions options;
    options.parallel =
        readNumber(m_file, "PARALLEL", FetchOptions::kDefaultParallel, FetchOptions::kMaxParallel);
    options.perHost =
        readNumber(m_file, "PERHOST", FetchOptions::kDefaultPerHost, FetchOptions::kMaxPerHost);
    options.compressed = readSwitch(m_file, "COMPRESSED");
    options.conditional = readSwitch(m_file, "CONDITIONAL");
    return options;
}

} // namespace korvane::store
