#include "site_filters.h"

#include "store/text.h"

#include <utility>

namespace korvane::filter {

namespace {

// Addresses are told apart as the setup dialog does: blanks at either end dropped, letter case
// ignored.
std::string keyOf(std::string_view address) {
    return store::asciiLowered(FilterFile::sectionOf(address));
}

// The part of the filter that failed and why, with its position.
std::string describe(const FilterProblem& problem) {
    std::string part;
    switch (problem.part) {
    case FilterProblem::Part::Select:
        part = "selector";
        break;
    case FilterProblem::Part::Ignore:
        part = "rule " + std::to_string(problem.rule + 1);
        break;
    case FilterProblem::Part::Learned:
        part = "learned rule " + std::to_string(problem.rule + 1);
        break;
    }
    return part + ": " + problem.message;
}

} // namespace

SiteFilters::SiteFilters(const std::filesystem::path& folder, UnusableHandler onUnusable)
    : m_file(folder), m_onUnusable(std::move(onUnusable)) {}

const CompiledFilter* SiteFilters::find(std::string_view address) {
    const std::string key = keyOf(address);
    auto found = m_sites.find(key);
    if (found == m_sites.end()) {
        std::shared_ptr<const CompiledFilter> compiled;
        const PageFilter filter = m_file.read(address);
        if (!filter.empty()) {
            CompiledFilter::Build build = CompiledFilter::compile(filter);
            if (build.ok()) {
                compiled = std::make_shared<const CompiledFilter>(std::move(*build.filter));
            } else if (m_onUnusable) {
                m_onUnusable(address, describe(build.problem));
            }
        }
        found = m_sites.emplace(key, std::move(compiled)).first;
    }
    return found->second.get();
}

history::ComparedTextOf SiteFilters::comparedTextOf(std::string_view address) {
    if (find(address) == nullptr) {
        return {};
    }
    return [filter = m_sites.at(keyOf(address))](const history::Version& version) {
        return filter->comparedLines(version.page, version.contentType);
    };
}

std::optional<std::string> unusableFilter(const std::filesystem::path& folder,
                                          std::string_view address) {
    const PageFilter filter = FilterFile(folder).read(address);
    if (filter.empty()) {
        return std::nullopt;
    }
    const CompiledFilter::Build build = CompiledFilter::compile(filter);
    if (build.ok()) {
        return std::nullopt;
    }
    return describe(build.problem);
}

history::LatestChange latestChange(const std::filesystem::path& folder,
                                   history::HistoryStore& store, std::string_view address) {
    SiteFilters filters(folder);
    return history::latestChange(store, address, filters.comparedTextOf(address));
}

} // namespace korvane::filter
