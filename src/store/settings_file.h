#pragma once

#include "profile_file.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::store {

// The time between two scans.
struct Interval {
    std::int16_t hours = 8;
    std::int16_t minutes = 0;
    std::int16_t seconds = 0;

    std::int32_t totalSeconds() const { return hours * 3600 + minutes * 60 + seconds; }
    bool operator==(const Interval&) const = default;
};

// The scan frequencies offered, in the order in which they are listed and matched. Each is seven
// characters long; the hour text has two blanks.
inline constexpr std::array<std::string_view, 5> kFrequencyTexts = {"10 Mins", "30 Mins", "1  Hour",
                                                                    "4 Hours", "8 Hours"};
inline constexpr std::string_view kDefaultFrequency = "8 Hours";

// The interval of one of the frequency texts, compared exactly; nothing for any other text.
std::optional<Interval> intervalOf(std::string_view frequencyText);

// How a stored value of kv.ini reads as a switch. Each designed key keeps the rule it was
// designed with; switches added since read only "1" (blanks around it dropped) as on.
enum class SwitchRule {
    OffWhenFirstIsZero,          // on unless the value begins with "0"; missing: on
    OffWhenFirstAfterBlanksZero, // the same after leading blanks
    OnWhenFirstIsOne,            // on when the value begins with "1"; missing: off
    OnlyOneIsOn,                 // on when the value is "1"; anything else or missing: off
};

// One key of kv.ini: where it is and how it reads. Every reader and writer of kv.ini names its
// keys through this table, so each is defined once.
struct Setting {
    std::string_view section;
    std::string_view key;
    SwitchRule rule = SwitchRule::OnlyOneIsOn; // for switches
};

namespace settings {
inline constexpr Setting kLog{"LOG", "LOG", SwitchRule::OffWhenFirstIsZero};
inline constexpr Setting kFrequency{"UPDATEFREQ", "TIME"};
inline constexpr Setting kTextOnly{"COMPARE", "TEXTONLY", SwitchRule::OnWhenFirstIsOne};
// "Ignore parts that change on every visit".
inline constexpr Setting kVolatile{"COMPARE", "VOLATILE", SwitchRule::OnlyOneIsOn};
// How many seconds the second copy waits: a whole number, blanks around it allowed; a number over
// kMaxVolatileWait counts as it, anything else (or nothing) as kDefaultVolatileWait.
inline constexpr Setting kVolatileWait{"COMPARE", "VOLATILEWAIT"};
inline constexpr int kDefaultVolatileWait = 1;
inline constexpr int kMaxVolatileWait = 5;
// How many seconds a page whose scripts run may take to settle: a whole number from 1, blanks
// around it allowed; a number over kMaxRenderLimit counts as it, anything else (or nothing) as
// kDefaultRenderLimit.
inline constexpr Setting kRenderLimit{"RENDER", "TIMELIMIT"};
inline constexpr int kDefaultRenderLimit = 15;
inline constexpr int kMaxRenderLimit = 120;
inline constexpr Setting kNotify{"NOTIFY", "SHOW", SwitchRule::OffWhenFirstAfterBlanksZero};
inline constexpr Setting kDownload{"UPDATE", "DOWNLOAD"};
} // namespace settings

// Whether a stored value (empty when the key is missing) reads as on under the rule.
bool switchIsOn(SwitchRule rule, std::string_view stored);

struct Options {
    bool logEnabled = true;
    Interval interval;
    std::string_view frequencyText = kDefaultFrequency; // one of kFrequencyTexts
    // A change of a page's markup alone is not reported; off unless "TEXTONLY" begins with "1".
    bool textOnly = false;
    // Noise is learned from a second copy of a changed page; on only for "VOLATILE=1".
    bool volatileLines = false;
    // Seconds between a page and its second copy, so that noise that changes with the clock
    // differs between them; see settings::kVolatileWait.
    int volatileWaitSeconds = settings::kDefaultVolatileWait;
    // The time limit of a page whose scripts run; see settings::kRenderLimit.
    int renderLimitSeconds = settings::kDefaultRenderLimit;
};

// The user's options, kv.ini in the program folder. The program never writes defaults into it:
// only an explicit save creates it.
class SettingsFile {
public:
    static constexpr std::string_view kFileName = "kv.ini";

    explicit SettingsFile(const std::filesystem::path& folder);

    // Logging is off exactly when the stored "LOG" value begins with "0"; the frequency is the one
    // whose text equals the first seven characters of "TIME", 8 hours when none does.
    Options read() const;

    // Desktop notifications of changes are off exactly when [NOTIFY] "SHOW" begins with "0", after
    // blanks. Only the user sets it: the program never writes it.
    bool notificationsEnabled() const;

    // The page the update check offers for a newer version: [UPDATE] "DOWNLOAD" when it holds an
    // http or https address (blanks around it dropped), otherwise fallback. Only the user sets it.
    std::string downloadAddress(std::string_view fallback) const;

    // Whether the switch is on, by its rule.
    bool isOn(const Setting& setting) const;
    // Stores "1" or "0" for a switch that is not one of the designed pair (LOG, TIME); "0" only
    // where the file already holds the key, so that the program never writes a default.
    Result writeSwitch(const Setting& setting, bool on);

    // Stores "1" or "0", then the frequency text with surrounding blanks removed; each is tried
    // even when the other failed, and the first failure is the one returned.
    Result write(bool logEnabled, std::string_view frequencyText);
    // The same, then "1" or "0" for the text-only comparison; "0" only where the file already
    // holds the key, so the file stays as designed until the comparison is first turned on.
    Result write(bool logEnabled, std::string_view frequencyText, bool textOnly);

private:
    ProfileFile m_file;
};

} // namespace korvane::store
