#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane::app {

struct CommandLine {
    enum class Mode { Window, Scan, Diff, Status, Filter, Version, Help, Error };
    Mode mode = Mode::Window;
    std::optional<std::string> folder;       // --folder DIR
    bool printDiffs = false;                 // --scan --diff
    std::string diffAddress;                 // for Mode::Diff: --diff ADDRESS
    std::string filterAddress;               // for Mode::Filter: --filter ADDRESS
    std::optional<std::string> filterSelect; // --select SELECTOR
    std::vector<std::string> filterIgnore;   // each --ignore REGEX
    bool filterClear = false;                // --clear
    std::vector<std::string> filterStrip;    // each --strip REGEX
    std::optional<bool> filterAnyOrder;      // --order any|page
    std::optional<bool> filterRender;        // --render on|off
    std::vector<std::string> filterRemove;   // each --remove RULE
    bool minimized = false;                  // --minimized: no splash, straight into the tray
    std::string error;                       // for Mode::Error: one line saying what is wrong
};

// Reads the options; nothing here needs a display.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();

} // namespace korvane::app
