#pragma once

#include <string>
#include <vector>

namespace korvane::filter {

// What of a page is compared: the visible text of the elements that select matches (the whole
// page when it is empty), without the own text of the elements at learned places, without the
// lines that a rule of ignore matches and the parts of lines that a rule of strip matches; with
// anyOrder, the lines are compared whatever their order (a list served shuffled is no change, a
// line added or removed still is). Learned places are those the program found changing on every
// visit, or that the user chose to ignore from a line of a diff.
struct PageFilter {
    std::string select;
    std::vector<std::string> ignore;
    std::vector<std::string> learned;
    std::vector<std::string> strip = {};
    bool anyOrder = false;

    bool empty() const {
        return select.empty() && ignore.empty() && learned.empty() && strip.empty() && !anyOrder;
    }
    bool operator==(const PageFilter&) const = default;
};

} // namespace korvane::filter
