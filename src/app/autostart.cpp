/*
 * Writes or removes a desktop entry in the autostart folder under a configuration home, starting
 * the program with --minimized and, if given, --folder. configHomeFromEnvironment picks that home,
 * the constructor stores it, and entryPath, enabled, enable and disable all work from it. An empty
 * home makes enabled false, enable fail with a reason and disable succeed without doing anything.
 * enable quotes each argument for the Exec line, then escapes the whole line as a string value.
 * enable and disable clear m_error first, and on failure it holds the reason.
 */
#include "autostart.h"

#include "store/atomic_file.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace korvane::app {

namespace {

// Characters that the desktop entry format reserves: an argument holding any of them must be
// quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string quoteArgument(const std::string& argument) {
    std::string result;
    // An empty argument is quoted, since it would otherwise vanish. "/opt/my app/korvane" holds a
    // space, so it becomes "\"/opt/my app/korvane\"".
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    if (quote) {
        result += '"';
    }
    for (const char c : argument) {
        // These four characters are all in kReserved, so they only ever appear inside quotes,
        // where each gets a backslash.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            result += '\\';
        }
        // A literal percent sign would otherwise be taken for a field code such as %f.
        if (c == '%') {
            // A percent sign is doubled whether or not the argument is quoted, so 50% becomes
            // 50%%.
            result += '%';
        }
        result += c;
    }
    if (quote) {
        result += '"';
    }
    return result;
}

// Exec is a string value: its own escapes come on top of the quoting of the arguments.
std::string escapeValue(const std::string& text) {
    // This runs after quoting, so the backslashes that quoting added are doubled too. The argument
    // a"b is quoted as "a\"b" and then written as "a\\"b".
    std::string result;
    for (const char c : text) {
        switch (c) {
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\r':
            result += "\\r";
            break;
        default:
            result += c;
        }
    }
    return result;
}

} // namespace

std::filesystem::path Autostart::configHomeFromEnvironment() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME is used only when it is an absolute path; if it is unset, empty or relative,
    // the code falls back to HOME.
    if (configHome != nullptr && configHome[0] == '/') {
        return configHome;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        // If HOME is missing or relative, the password database entry for the real user id
        // supplies the home folder.
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
        // An empty path means that no configuration home was found, and every other method checks
        // for it.
        return {};
    }
    return std::filesystem::path(home) / ".config";
}

Autostart::Autostart(std::filesystem::path configHome) : m_configHome(std::move(configHome)) {}

std::filesystem::path Autostart::entryPath() const {
    return m_configHome.empty() ? std::filesystem::path()
                                : m_configHome / "autostart" / "korvane.desktop";
}

bool Autostart::enabled() const {
    std::error_code error;
    // The error_code overload makes a failed check read as not enabled instead of throwing.
    return !m_configHome.empty() && std::filesystem::exists(entryPath(), error);
}

std::string Autostart::execValue(const std::filesystem::path& program,
                                 const std::optional<std::filesystem::path>& folder) {
    // --minimized is always passed; a folder adds two more arguments.
    std::vector<std::string> arguments{program.string(), "--minimized"};
    if (folder) {
        arguments.push_back("--folder");
        arguments.push_back(folder->string());
    }
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) {
            line += ' ';
        }
        line += quoteArgument(argument);
    }
    return escapeValue(line);
}

bool Autostart::enable(const std::filesystem::path& program,
                       const std::optional<std::filesystem::path>& folder) {
    m_error.clear();
    if (m_configHome.empty()) {
        m_error = "no configuration folder was found (neither XDG_CONFIG_HOME nor HOME is set)";
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(entryPath().parent_path(), error);
    if (error) {
        m_error =
            "cannot make the folder " + entryPath().parent_path().string() + ": " + error.message();
        return false;
    }
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Korvane\n"
                              "Comment=Watch web pages and see which ones changed\n"
                              "Icon=korvane\n"
                              "Exec=" +
                              execValue(program, folder) +
                              "\n"
                              "Terminal=false\n";
    // On a failed write, the failure's detail goes into m_error after the path.
    if (const store::Result written = store::writeFileAtomically(entryPath(), entry); !written) {
        m_error = "cannot write " + entryPath().string() + ": " + written.failure().detail;
        return false;
    }
    return true;
}

bool Autostart::disable() {
    m_error.clear();
    if (m_configHome.empty()) {
        // With no configuration home there is no entry to remove, so this counts as success.
        return true;
    }
    std::error_code error;
    // Removing a file that is not there sets no error, so disabling twice still succeeds.
    std::filesystem::remove(entryPath(), error);
    if (error) {
        m_error = "cannot remove " + entryPath().string() + ": " + error.message();
        return false;
    }
    return true;
}

} // namespace korvane::app
