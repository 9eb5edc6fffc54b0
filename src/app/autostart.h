#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvane::app {

// The XDG autostart entry that starts Korvane with the user's desktop session:
// <config home>/autostart/korvane.desktop. Its command starts the program straight into the tray.
class Autostart {
public:
    // $XDG_CONFIG_HOME when it is an absolute path, otherwise ~/.config; empty when neither can
    // be found.
    static std::filesystem::path configHomeFromEnvironment();

    explicit Autostart(std::filesystem::path configHome);

    std::filesystem::path entryPath() const;
    bool enabled() const;

    // Writes the entry (atomically, creating the autostart folder when missing): program with
    // --minimized, and --folder when a folder is given. False, with the reason in error(), when
    // it could not be written.
    bool enable(const std::filesystem::path& program,
                const std::optional<std::filesystem::path>& folder);
    // Removes the entry; a missing one is no error.
    bool disable();
    const std::string& error() const { return m_error; }

    // The Exec value that starts program with these arguments, each quoted and escaped as the
    // desktop entry format requires, so that no path can add, split or expand arguments.
    static std::string execValue(const std::filesystem::path& program,
                                 const std::optional<std::filesystem::path>& folder);

private:
    std::filesystem::path m_configHome;
    std::string m_error;
};

} // namespace korvane::app
