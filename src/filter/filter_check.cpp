/*
 * Checks each part of a page filter before it is kept: the selector, the ignore and strip rules,
 * and the learned places. Every value is first tested against what filters.ini can hold (valid
 * UTF-8, no line break, room for two quote characters), then against its own parser. checkFilter
 * runs every check and gathers one FilterProblem per failing entry, keyed by part and by index
 * within that part. describe turns one problem into a line whose position counts from 1.
 */
#include "filter_check.h"

#include "filter/css_selector.h"
#include "filter/ignore_rules.h"
#include "store/profile_file.h"
#include "store/terminal_text.h"
#include "store/text.h"

namespace korvane::filter {

namespace {

// The first thing that keeps a value from being kept in filters.ini and read back whole.
std::optional<std::string> valueProblem(std::string_view value) {
    // Steps through the value one UTF-8 sequence at a time; a length of 0 marks the first byte
    // that does not decode, and that byte's offset is reported.
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t length = store::utf8SequenceLength(value, at);
        if (length == 0) {
            return "bytes that are not UTF-8 at byte " + std::to_string(at);
        }
        at += length;
    }
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        return std::string("a line break, which filters.ini cannot hold in a value");
    }
    // Blanks at either end are kept by quoting the value, which takes two characters.
    if (value.size() + 2 > store::ProfileFile::kMaxValueLength) {
        // The limit shown is two less than the file's, so it is the longest value that fits even
        // when quoted: with a maximum of N, a value of N - 2 bytes passes, since N - 2 + 2 is not
        // above N.
        return "longer than filters.ini can hold (" +
               std::to_string(store::ProfileFile::kMaxValueLength - 2) + " bytes)";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> selectorProblem(std::string_view selector) {
    if (auto problem = valueProblem(selector)) {
        return problem;
    }
    // A selector of blanks alone stands for the whole page, so it never reaches the selector
    // parser.
    if (store::trimBlanks(selector).empty()) {
        return std::nullopt;
    }
    const SelectorParse parse = CssSelector::parse(selector);
    if (!parse.ok()) {
        return parse.error;
    }
    return std::nullopt;
}

std::optional<std::string> ruleProblem(std::string_view rule) {
    // Refused before the file checks, since an empty pattern matches every line.
    if (rule.empty()) {
        return std::string("an empty rule would match every line");
    }
    if (auto problem = valueProblem(rule)) {
        return problem;
    }
    if (std::optional<RuleError> error = checkRule(rule)) {
        return error->message;
    }
    return std::nullopt;
}

std::optional<std::string> placeProblem(std::string_view place) {
    if (auto problem = valueProblem(place)) {
        return problem;
    }
    // Unlike selectorProblem, there is no shortcut for blanks here: a learned place always goes
    // through the selector parser.
    const SelectorParse parse = CssSelector::parse(place);
    if (!parse.ok()) {
        return parse.error;
    }
    return std::nullopt;
}

std::vector<FilterProblem> checkFilter(const PageFilter& filter) {
    std::vector<FilterProblem> problems;
    if (auto problem = selectorProblem(filter.select)) {
        problems.push_back({FilterProblem::Part::Select, 0, std::move(*problem)});
    }
    // Applies one check to every entry of a list and records the entry's index within that list,
    // so a problem names its place among the rules of its own part.
    const auto rules = [&problems](const std::vector<std::string>& list, FilterProblem::Part part,
                                   auto check) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (auto problem = check(list[i])) {
                problems.push_back({part, i, std::move(*problem)});
            }
        }
    };
    rules(filter.ignore, FilterProblem::Part::Ignore, ruleProblem);
    rules(filter.strip, FilterProblem::Part::Strip, ruleProblem);
    rules(filter.learned, FilterProblem::Part::Learned, placeProblem);
    return problems;
}

std::string describe(const FilterProblem& problem) {
    std::string part;
    switch (problem.part) {
    case FilterProblem::Part::Select:
        part = "selector";
        break;
    case FilterProblem::Part::Ignore:
        // Indexes are shown counting from 1, so index 1 reads as "rule 2".
        part = "rule " + std::to_string(problem.index + 1);
        break;
    case FilterProblem::Part::Strip:
        part = "strip rule " + std::to_string(problem.index + 1);
        break;
    case FilterProblem::Part::Learned:
        part = "learned place " + std::to_string(problem.index + 1);
        break;
    }
    return part + ": " + problem.message;
}

} // namespace korvane::filter
