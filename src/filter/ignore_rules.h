#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
class Set;
} // namespace re2

namespace korvane::filter {

// Why a rule cannot be used: RE2's own message, the position (in characters from 0) of the part
// it names, and both together as a person reads them.
struct RuleError {
    std::string reason;
    std::size_t position = 0;
    std::string message;
};

// What is wrong with a rule, or nothing when it compiles.
std::optional<RuleError> checkRule(std::string_view rule);

// The rule that drops exactly the lines that look like this one but for their numbers: the line
// with every character that means something to a regular expression escaped, every run of digits
// turned into \d+, anchored at both ends. A line too long for one value of the filter file gives
// a rule for its beginning instead (no $ at its end). Such a rule is matched byte by byte (see
// IgnoreRules), so a line that is not valid UTF-8 gets a rule too.
std::string learnedRule(std::string_view line);

// The longest rule learnedRule gives.
inline constexpr std::size_t kMaxLearnedRuleLength = 4000;

// The lines a filter drops from the compared text: a line goes when any rule matches anywhere in
// it (a rule anchors itself with ^ and $). Rules are RE2 expressions, matched in time linear in
// the line whatever the rule, so no page can make a rule run for minutes. Rules the user writes
// are UTF-8 (. is one character); learned rules are matched byte by byte.
class IgnoreRules {
public:
    IgnoreRules();
    ~IgnoreRules();
    IgnoreRules(IgnoreRules&&) noexcept;
    IgnoreRules& operator=(IgnoreRules&&) noexcept;

    struct Build;
    // Compiles every rule; the first that cannot be used is named in the error instead.
    static Build build(const std::vector<std::string>& ignore,
                       const std::vector<std::string>& learned);

    bool empty() const;
    bool ignores(std::string_view line) const;
    // Removes the lines that a rule matches, keeping the order of the others.
    void apply(std::vector<std::string>& lines) const;

private:
    struct Group;
    std::unique_ptr<Group> m_written;
    std::unique_ptr<Group> m_learned;
};

struct IgnoreRules::Build {
    std::optional<IgnoreRules> rules;
    // Which rule failed: its index in ignore, or in learned when learnedFailed.
    std::size_t failedRule = 0;
    bool learnedFailed = false;
    RuleError error;

    bool ok() const { return rules.has_value(); }
};

} // namespace korvane::filter
