#pragma once

#include "filter/ignore_rules.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace re2 {
class RE2;
} // namespace re2

namespace korvane::filter {

// The parts of lines a filter takes out before comparing: what any rule matches is removed from
// each line of the compared text, and a line left empty is dropped. For a line that holds both
// content and a live count ("Tickets left: 40 · 17 people are looking"), the count goes and the
// content stays compared. Rules are RE2 expressions over UTF-8, as ignore rules are.
class StripRules {
public:
    StripRules();
    ~StripRules();
    StripRules(StripRules&&) noexcept;
    StripRules& operator=(StripRules&&) noexcept;

    struct Build;
    static Build build(const std::vector<std::string>& rules);

    bool empty() const { return m_rules.empty(); }
    void apply(std::vector<std::string>& lines) const;

private:
    std::vector<std::unique_ptr<re2::RE2>> m_rules;
};

struct StripRules::Build {
    std::optional<StripRules> rules;
    std::size_t failedRule = 0; // when there are no rules
    RuleError error;

    bool ok() const { return rules.has_value(); }
};

} // namespace korvane::filter
