#include "leftover_files.h"

#include "store/file_lock.h"

#include <string>
#include <system_error>

namespace korvane::store {

namespace {

// Skips a run of characters that pass; false when there is none.
template <typename Pass> bool skipRun(std::string_view& text, Pass pass) {
    std::size_t length = 0;
    while (length < text.size() && pass(text[length])) {
        ++length;
    }
    text.remove_prefix(length);
    return length > 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

bool skip(std::string_view& text, std::string_view part) {
    if (!text.starts_with(part)) {
        return false;
    }
    text.remove_prefix(part.size());
    return true;
}

} // namespace

// Each part must be there, in this order, with nothing after ".tmp": with file "sites.ini",
// "sites.ini.812-3-1f0a.tmp" matches, while "sites.ini.812-3-1F0A.tmp" (upper-case hex) and
// "sites.ini.tmp" do not.
bool isTemporaryOf(std::string_view name, std::string_view file) {
    return skip(name, file) && skip(name, ".") && skipRun(name, isDigit) && skip(name, "-") &&
           skipRun(name, isDigit) && skip(name, "-") && skipRun(name, isHexDigit) && name == ".tmp";
}

int removeLeftoverTemporaries(const std::filesystem::path& folder,
                              const std::vector<std::string_view>& files) {
    int removed = 0;
    for (const std::string_view file : files) {
        std::vector<std::filesystem::path> leftovers;
        std::error_code error;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            if (isTemporaryOf(entry->path().filename().string(), file) &&
                entry->is_regular_file(error)) {
                leftovers.push_back(entry->path());
            }
        }
        // With no leftovers the lock is not tried, so no lock file is created for a file that
        // never had one.
        if (leftovers.empty()) {
            continue;
        }
        // Not waited for: a process that holds it may be writing one of them right now.
        const FileLock lock(folder / (std::string(file) + ".lock"), std::chrono::milliseconds(0));
        if (!lock.held()) {
            continue;
        }
        for (const std::filesystem::path& leftover : leftovers) {
            // A file that cannot be removed is not counted and does not stop the others.
            if (std::filesystem::remove(leftover, error)) {
                ++removed;
            }
        }
    }
    return removed;
}

} // namespace korvane::store
