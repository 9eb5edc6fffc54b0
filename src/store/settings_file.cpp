/*
 * Reads and writes the user's options in kv.ini through one ProfileFile, with every key named by a
 * Setting from the header's table. Switches pass their stored text to switchIsOn under the key's
 * rule. The two timing numbers go through readSeconds. The scan frequency is matched by its first
 * seven characters against kFrequencyTexts, whose positions line up with kIntervals. Writers store
 * only "1" or "0" for switches, and writeSwitch leaves a missing key missing when asked for "0",
 * so the file gains no default.
 */
#include "settings_file.h"

#include "store/text.h"

#include <algorithm>
#include <string>

namespace korvane::store {

namespace {

// Same length and order as kFrequencyTexts: the interval at index i belongs to the text at index
// i, so "1  Hour" at index 2 gives 1 hour.
constexpr std::array<Interval, 5> kIntervals = {Interval{0, 10, 0}, Interval{0, 30, 0},
                                                Interval{1, 0, 0}, Interval{4, 0, 0},
                                                Interval{8, 0, 0}};

// A whole number of seconds up to most; fallback for anything else, and below least.
int readSeconds(std::string_view stored, int fallback, int most, int least = 0) {
    const std::string_view text = trimBlanks(stored);
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return fallback;
    }
    // Digits beyond the range's width cannot matter, and would overflow.
    int value = 0;
    for (const char digit : text) {
        // Clamping at each step keeps value at most `most` before the next multiply, so it cannot
        // overflow: with most 5, "99" gives 9, clamped to 5, then 59, clamped to 5.
        value = std::min(value * 10 + (digit - '0'), most);
    }
    // least is checked after clamping: for the render limit (least 1) "0" gives the fallback 15,
    // while the volatile wait (least 0) keeps 0.
    return value < least ? fallback : value;
}

} // namespace

std::optional<Interval> intervalOf(std::string_view frequencyText) {
    for (std::size_t i = 0; i < kFrequencyTexts.size(); ++i) {
        if (kFrequencyTexts[i] == frequencyText) {
            return kIntervals[i];
        }
    }
    return std::nullopt;
}

bool switchIsOn(SwitchRule rule, std::string_view stored) {
    switch (rule) {
    case SwitchRule::OffWhenFirstIsZero:
        // A missing key reads as empty, and an empty prefix is not "0", so it reads as on; " 0"
        // also reads as on here, but as off under the next rule.
        return stored.substr(0, 1) != "0";
    case SwitchRule::OffWhenFirstAfterBlanksZero:
        return trimBlanks(stored).substr(0, 1) != "0";
    case SwitchRule::OnWhenFirstIsOne:
        return stored.substr(0, 1) == "1";
    case SwitchRule::OnlyOneIsOn:
        return trimBlanks(stored) == "1";
    }
    // Reached only by a value outside the four listed rules, which reads as off.
    return false;
}

SettingsFile::SettingsFile(const std::filesystem::path& folder) : m_file(folder / kFileName) {}

bool SettingsFile::isOn(const Setting& setting) const {
    return switchIsOn(setting.rule, m_file.read(setting.section, setting.key));
}

Result SettingsFile::writeSwitch(const Setting& setting, bool on) {
    // Off for a key that is missing or empty writes nothing and returns a default Result, so the
    // file gains no default.
    if (!on && m_file.read(setting.section, setting.key).empty()) {
        return {};
    }
    return m_file.write(setting.section, setting.key, on ? "1" : "0");
}

bool SettingsFile::notificationsEnabled() const {
    return isOn(settings::kNotify);
}

std::string SettingsFile::downloadAddress(std::string_view fallback) const {
    const std::string stored = m_file.read(settings::kDownload.section, settings::kDownload.key);
    const std::string_view address = trimBlanks(stored);
    // Anything else would be handed to the desktop to open: a local file or another program.
    const auto startsWith = [address](std::string_view scheme) {
        return address.size() > scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), address.begin(),
                          [](char a, char b) { return a == asciiLower(b); });
    };
    if (startsWith("http://") || startsWith("https://")) {
        return std::string(address);
    }
    return std::string(fallback);
}

Options SettingsFile::read() const {
    Options options;
    options.logEnabled = isOn(settings::kLog);
    options.textOnly = isOn(settings::kTextOnly);
    options.volatileLines = isOn(settings::kVolatile);
    options.volatileWaitSeconds =
        readSeconds(m_file.read(settings::kVolatileWait.section, settings::kVolatileWait.key),
                    settings::kDefaultVolatileWait, settings::kMaxVolatileWait);
    options.renderLimitSeconds =
        readSeconds(m_file.read(settings::kRenderLimit.section, settings::kRenderLimit.key),
                    settings::kDefaultRenderLimit, settings::kMaxRenderLimit, 1);
    const std::string time = m_file.read(settings::kFrequency.section, settings::kFrequency.key);
    // Only the first seven characters count, so "4 Hours later" matches "4 Hours", while "1 Hour"
    // with one blank matches nothing and keeps the 8-hour default.
    const std::string_view firstSeven = std::string_view(time).substr(0, 7);
    // "8 Hours" itself is not tested: it is what no match gives.
    for (std::size_t i = 0; i + 1 < kFrequencyTexts.size(); ++i) {
        if (firstSeven == kFrequencyTexts[i]) {
            options.interval = kIntervals[i];
            options.frequencyText = kFrequencyTexts[i];
            return options;
        }
    }
    return options;
}

Result SettingsFile::write(bool logEnabled, std::string_view frequencyText) {
    Result logWritten =
        m_file.write(settings::kLog.section, settings::kLog.key, logEnabled ? "1" : "0");
    Result timeWritten = m_file.write(settings::kFrequency.section, settings::kFrequency.key,
                                      trimBlanks(frequencyText));
    // Both writes have already run; a failure of the log write is returned in preference to one of
    // the frequency write.
    return !logWritten ? logWritten : timeWritten;
}

Result SettingsFile::write(bool logEnabled, std::string_view frequencyText, bool textOnly) {
    Result optionsWritten = write(logEnabled, frequencyText);
    // A file whose owner never turned the comparison on keeps exactly its two designed keys.
    Result textOnlyWritten = writeSwitch(settings::kTextOnly, textOnly);
    return !optionsWritten ? optionsWritten : textOnlyWritten;
}

} // namespace korvane::store
