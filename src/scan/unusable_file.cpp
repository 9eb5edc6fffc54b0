/*
 * Checks the folder's files in a fixed order, the site list first, then the settings and filter
 * files, and returns the first whose read leaves a problem text, with that text as the reason.
 */
#include "unusable_file.h"

#include "filter/filter_file.h"
#include "store/profile_file.h"
#include "store/settings_file.h"
#include "store/site_list_file.h"

namespace korvane::scan {

std::optional<UnusableFile> unusableFile(const std::filesystem::path& folder) {
    const store::SiteListFile sites(folder);
    if (std::string problem = sites.problem(); !problem.empty()) {
        return UnusableFile{sites.path(), std::move(problem)};
    }
    // Both are read as profile files; an empty problem text means the file can be used.
    for (const std::string_view name :
         {store::SettingsFile::kFileName, filter::FilterFile::kFileName}) {
        const store::ProfileFile file(folder / name);
        if (std::string problem = file.readProblem(); !problem.empty()) {
            return UnusableFile{file.path(), std::move(problem)};
        }
    }
    return std::nullopt;
}

} // namespace korvane::scan
