// Ignore and strip rules from the input, matched against lines from the input: any rule is
// compiled or refused with a reason, and the rule learned from a line drops that line.

#include "filter/ignore_rules.h"
#include "filter/strip_rules.h"
#include "fuzz_support.h"

#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [ruleText, pageText] = fuzz::splitAtNul(fuzz::textOf(data, size));
    std::vector<std::string> rules = fuzz::linesOf(ruleText);
    // Only the first eight lines of the rule text take part; the rest are cut before any rule is
    // checked or built.
    if (rules.size() > 8) {
        rules.resize(8);
    }
    const std::vector<std::string> lines = fuzz::linesOf(pageText);

    for (const std::string& rule : rules) {
        // A rule that checkRule accepts is not tested further here; the only property is that a
        // refusal carries a message.
        const std::optional<filter::RuleError> error = filter::checkRule(rule);
        if (error) {
            fuzz::check(!error->message.empty(), "a refused rule says why");
        }
    }
    // The first list holds the typed rules and the second the learned ones, left empty here; the
    // build from learned lines below fills only the second.
    const filter::IgnoreRules::Build ignore = filter::IgnoreRules::build(rules, {});
    if (ignore.ok()) {
        std::vector<std::string> kept = lines;
        ignore.rules->apply(kept);
        // next walks kept in step with lines. For lines a, b, c where only b is ignored, kept is
        // a, c: a matches kept[0], b fails and must be ignored, c matches kept[1], so next ends at
        // 2.
        std::size_t next = 0;
        for (const std::string& line : lines) {
            if (next < kept.size() && kept[next] == line && !ignore.rules->ignores(line)) {
                ++next;
            } else {
                fuzz::check(ignore.rules->ignores(line), "only ignored lines are dropped");
            }
        }
        // A shortfall means apply kept a line out of order, or one that lines does not hold.
        fuzz::check(next == kept.size(), "the kept lines keep their order");
    } else {
        // failedRule is an index into rules, so it must fall below their count.
        fuzz::check(ignore.failedRule < rules.size(), "a failed build names one of the rules");
    }
    const filter::StripRules::Build strip = filter::StripRules::build(rules);
    if (strip.ok()) {
        std::vector<std::string> stripped = lines;
        strip.rules->apply(stripped);
        for (const std::string& line : stripped) {
            // Strip rules may take text out of a line, but a line they empty must leave the
            // vector.
            fuzz::check(!line.empty(), "a line left empty is dropped");
        }
    }

    // Each line's own learned rule compiles, and drops that line.
    std::vector<std::string> learned;
    // Only the first four lines learn a rule.
    for (std::size_t i = 0; i < lines.size() && i < 4; ++i) {
        learned.push_back(filter::learnedRule(lines[i]));
        fuzz::check(learned.back().size() <= filter::kMaxLearnedRuleLength,
                    "a learned rule is no longer than the longest");
    }
    const filter::IgnoreRules::Build withLearned = filter::IgnoreRules::build({}, learned);
    fuzz::check(withLearned.ok(), "learned rules compile");
    for (std::size_t i = 0; i < learned.size(); ++i) {
        // learned[i] was made from lines[i], so the indices line up.
        fuzz::check(withLearned.rules->ignores(lines[i]), "a line's learned rule drops the line");
    }
    return 0;
}
