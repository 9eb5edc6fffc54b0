#pragma once

#include "filter/page_filter.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::filter {

// What is wrong with one part of a filter, in words a person reads (naming the position); the
// same checks for the command line, the Page Filter window and the file reader, so each refuses
// what the others do.
struct FilterProblem {
    enum class Part { Select, Ignore, Strip, Learned };
    Part part = Part::Select;
    std::size_t index = 0; // among the rules or places of that part
    std::string message;
};

// The part and the problem in one line: "rule 2: missing ) at position 0".
std::string describe(const FilterProblem& problem);

// The problem of a selector, or nothing for one that can be used (blanks alone: the whole page).
std::optional<std::string> selectorProblem(std::string_view selector);
// The problem of an ignore or strip rule: empty, not UTF-8, a line break, longer than
// filters.ini can hold, or no regular expression RE2 can compile (naming the position).
std::optional<std::string> ruleProblem(std::string_view rule);
// The problem of a learned place (a selector the program wrote, perhaps edited by hand).
std::optional<std::string> placeProblem(std::string_view place);

// Every problem of the filter's parts, in the order of the parts.
std::vector<FilterProblem> checkFilter(const PageFilter& filter);

} // namespace korvane::filter
