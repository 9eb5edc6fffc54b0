#pragma once

#include <string>
#include <vector>

namespace korvane::filter {

// What of a page is compared: the visible text of the elements that select matches (the whole
// page when it is empty), without the lines that a rule of ignore or learned matches. Learned
// rules are those the program found itself, or that the user made from a line of a diff.
struct PageFilter {
    std::string select;
    std::vector<std::string> ignore;
    std::vector<std::string> learned;

    bool empty() const { return select.empty() && ignore.empty() && learned.empty(); }
    bool operator==(const PageFilter&) const = default;
};

} // namespace korvane::filter
