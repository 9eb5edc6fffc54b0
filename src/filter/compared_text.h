#pragma once

#include "filter/css_selector.h"
#include "filter/ignore_rules.h"
#include "filter/page_filter.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::filter {

struct ComparedText {
    std::vector<std::string> lines;
    // The elements the selector matched, those inside another match included (as a browser's
    // querySelectorAll counts them); 0 without a selector.
    std::size_t matched = 0;
};

// Which part of a filter cannot be used, and why.
struct FilterProblem {
    enum class Part { Select, Ignore, Learned };
    Part part = Part::Select;
    std::size_t rule = 0; // index among the ignore or learned rules
    std::string message;  // names the position
    std::size_t position = 0;
};

// A filter made ready to apply to many pages: the selector parsed and the rules compiled once.
class CompiledFilter {
public:
    struct Build;
    static Build compile(const PageFilter& filter);

    // The text of the page that is compared: without a selector the page's visible text exactly
    // as page::visibleText gives it; with one, the visible text of every element it matches,
    // in document order, each beginning on a new line, an element inside another match not
    // repeated (the page is read as HTML then, whatever it looks like, decoded by the charset it
    // declares). Then the lines a rule matches are dropped.
    // contentType: the server's Content-Type header, which may name the page's charset.
    ComparedText comparedText(std::string_view page, std::string_view contentType = {}) const;
    // Its lines alone, sooner: the elements inside a match are neither visited nor counted.
    std::vector<std::string> comparedLines(std::string_view page,
                                           std::string_view contentType = {}) const;

    bool selects() const { return m_selector.has_value(); }

    // A short text standing for the compared text lines: the same summary, the same lines. It
    // begins with the filter's own mark (its selector and rules), so that a summary kept from
    // before the filter was edited is never taken for one of this filter.
    std::string summary(const std::vector<std::string>& lines) const;
    // Whether the summary was made under this filter, as it is now.
    bool madeUnder(std::string_view summary) const;

private:
    ComparedText extract(std::string_view page, std::string_view contentType,
                         CssSelector::Reach reach) const;

    std::optional<CssSelector> m_selector;
    IgnoreRules m_rules;
    std::string m_mark;
};

struct CompiledFilter::Build {
    std::optional<CompiledFilter> filter;
    FilterProblem problem; // when there is no filter

    bool ok() const { return filter.has_value(); }
};

} // namespace korvane::filter
