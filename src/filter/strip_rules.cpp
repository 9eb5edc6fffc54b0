/*
 * Compiles a list of RE2 strip rules after the same checks ignore rules get, then removes what
 * they match from lines of compared text.
 */
#include "strip_rules.h"

#include <re2/re2.h>

#include <cstdint>
#include <utility>

namespace korvane::filter {

// Defaulted here, where re2::RE2 is complete, because the unique_ptr members need its definition
// to be destroyed.
StripRules::StripRules() = default;
StripRules::~StripRules() = default;
StripRules::StripRules(StripRules&&) noexcept = default;
StripRules& StripRules::operator=(StripRules&&) noexcept = default;

StripRules::Build StripRules::build(const std::vector<std::string>& rules) {
    Build build;
    StripRules compiled;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // Checked as an ignore rule is, so both kinds refuse the same rules with the same words.
        if (std::optional<RuleError> error = checkRule(rules[i])) {
            // The first failing rule stops the build: failedRule gives its index, and no rules are
            // returned.
            build.failedRule = i;
            build.error = std::move(*error);
            return build;
        }
        re2::RE2::Options options;
        options.set_log_errors(false);
        options.set_max_mem(std::int64_t{64} << 20); // as much as checkRule allowed it
        compiled.m_rules.push_back(std::make_unique<re2::RE2>(rules[i], options));
    }
    build.rules = std::move(compiled);
    return build;
}

void StripRules::apply(std::vector<std::string>& lines) const {
    if (m_rules.empty()) {
        return;
    }
    std::erase_if(lines, [this](std::string& line) {
        for (const auto& rule : m_rules) {
            // Rules run in list order, each on what the earlier ones left, and the line is changed
            // in place even when kept. A line left with only spaces or tabs, or with nothing, is
            // erased.
            re2::RE2::GlobalReplace(&line, *rule, "");
        }
        return line.find_first_not_of(" \t") == std::string::npos;
    });
}

} // namespace korvane::filter
