#pragma once

#include "filter/css_selector.h"
#include "filter/filter_check.h"
#include "filter/ignore_rules.h"
#include "filter/page_filter.h"
#include "filter/strip_rules.h"
#include "page/streamed_text.h"
#include "page/visible_text.h"

#include <cstddef>
#include <memory>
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

// A page read into its element tree once, for the few comparisons that look at it more than once
// (the places that differ between two copies, then its text under the places learned from them).
// The tree is built the first time it is asked for: a filter that reads the page's tokens as they
// stream never needs it. The page's bytes and content type are not copied: they must outlive this
// object.
class ParsedPage {
public:
    ParsedPage(std::string_view page, std::string_view contentType);

    std::string_view page() const { return m_page; }
    std::string_view contentType() const { return m_contentType; }
    // Whether the page, decoded, looks like HTML from its beginning.
    bool looksLikeHtml() const { return m_html; }
    const page::HtmlTree& tree() const;

private:
    ParsedPage(std::string_view page, std::string_view contentType, std::string characters);

    std::string_view m_page;
    std::string_view m_contentType;
    bool m_html = false;
    mutable std::string m_characters; // until the tree is built
    mutable std::unique_ptr<page::HtmlTree> m_tree;
};

// A short text standing for the visible text lines of a page as the text-only comparison reads
// them (page::streamedVisibleText): the same summary, the same lines. Never taken for a filter's
// summary, nor one of a filter for it.
std::string visibleTextSummary(const std::vector<std::string>& lines);
// Whether the summary is one of visibleTextSummary, made by the current way of reading text.
bool isVisibleTextSummary(std::string_view summary);

// A filter made ready to apply to many pages: the selector parsed and the rules compiled once.
class CompiledFilter {
public:
    struct Build;
    static Build compile(const PageFilter& filter);

    // The text of the page that is compared: without a selector the page's visible text (as
    // page::streamedVisibleText reads it, without a tree, when no learned place needs one); with
    // one, the visible text of every element it matches,
    // in document order, each beginning on a new line, an element inside another match not
    // repeated (the page is read as HTML then, whatever it looks like, decoded by the charset it
    // declares). Then the lines an ignore rule matches are dropped, the parts of lines a strip
    // rule matches taken out, and with any order the lines sorted. A page beyond
    // page::kMaxReadBytes is neither parsed nor matched: its compared text is the one line of
    // page::digestOnlyText, whatever the filter.
    // contentType: the server's Content-Type header, which may name the page's charset.
    ComparedText comparedText(std::string_view page, std::string_view contentType = {}) const;
    // Its lines alone, sooner: the elements inside a match are neither visited nor counted.
    std::vector<std::string> comparedLines(std::string_view page,
                                           std::string_view contentType = {}) const;
    // The same of a page already read into its tree; a filter that needs no tree reads the page
    // as comparedLines does, without it.
    std::vector<std::string> comparedLines(const ParsedPage& page) const;

    bool selects() const { return m_selector.has_value(); }
    // Whether places of noise are left out.
    bool leavesOutPlaces() const { return m_places.has_value(); }
    // Whether the compared text is read from the page's tokens as they stream, without a tree:
    // no selector, and the places of noise (if any) all written as the program writes them.
    bool streams() const { return !m_selector && (!m_places || m_streamedPlaces); }

    // The places, in the scope this filter compares (its selector's matches, or the whole page),
    // whose own text differs between two copies of a page: what changes on every visit.
    std::vector<std::string> differingPlaces(std::string_view first, std::string_view second,
                                             std::string_view contentType = {}) const;
    std::vector<std::string> differingPlaces(const ParsedPage& first,
                                             const ParsedPage& second) const;
    // The places whose own text makes up part of a line of the compared text of the page.
    std::vector<std::string> placesOfLine(std::string_view page, const std::string& line,
                                          std::string_view contentType = {}) const;

    // A short text standing for the compared text lines: the same summary, the same lines. It
    // begins with the filter's own mark (its selector and rules), so that a summary kept from
    // before the filter was edited is never taken for one of this filter.
    std::string summary(const std::vector<std::string>& lines) const;
    // Whether the summary was made under this filter, as it is now.
    bool madeUnder(std::string_view summary) const;

private:
    ComparedText extract(std::string_view page, std::string_view contentType,
                         CssSelector::Reach reach) const;
    ComparedText extractFrom(const ParsedPage& page, CssSelector::Reach reach) const;
    std::vector<std::string> streamedLines(std::string_view page,
                                           std::string_view contentType) const;
    // Drops, strips and sorts the lines as the filter's rules say.
    void applyRules(std::vector<std::string>& lines) const;
    // The elements whose text is compared: the selector's matches (counted into text), or the
    // document.
    std::vector<const GumboNode*> rootsOf(const GumboNode* document, CssSelector::Reach reach,
                                          ComparedText* text) const;
    // The elements at learned places, sorted as visibleTextOf wants them.
    std::vector<const GumboNode*> quietElements(const GumboNode* document) const;

    std::optional<CssSelector> m_selector;
    // The learned places of noise, as one selector list.
    std::optional<CssSelector> m_places;
    // The same places as the streamed text matches them, when every one is a path.
    std::optional<std::vector<page::Place>> m_streamedPlaces;
    IgnoreRules m_rules;
    StripRules m_strip;
    bool m_anyOrder = false;
    std::string m_mark;
};

struct CompiledFilter::Build {
    std::optional<CompiledFilter> filter;
    FilterProblem problem; // when there is no filter

    bool ok() const { return filter.has_value(); }
};

} // namespace korvane::filter
