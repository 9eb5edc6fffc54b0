#include "compared_text.h"

#include "filter/noise_places.h"
#include "page/page_charset.h"
#include "page/read_bound.h"
#include "page/streamed_text.h"
#include "page/visible_text.h"
#include "store/text.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace korvane::filter {

namespace {

// Bumped whenever the compared text of a page changes for the same filter (how text is extracted
// or lines are split): summaries kept before then no longer count.
constexpr std::string_view kTextRevision = "4";

// 128 bits from two 64-bit multiplicative hashes that mix differently, in hex: not made to resist
// a page crafted against it, but no page comes near a chance collision among a site's versions.
class TextHash {
public:
    void add(std::string_view text) {
        // Eight bytes at a time: a page's text is summarised on every pass.
        std::size_t at = 0;
        for (; at + 8 <= text.size(); at += 8) {
            // Little-endian whatever the machine, so a kept summary means the same everywhere.
            std::uint64_t word = 0;
            for (int i = 7; i >= 0; --i) {
                word = (word << 8) | static_cast<unsigned char>(text[at + i]);
            }
            mixIn(word);
        }
        for (; at < text.size(); ++at) {
            mixIn(static_cast<unsigned char>(text[at]) | 0x100ull);
        }
        m_length += text.size();
    }
    // Ends a piece, so that the pieces' borders count: {"ab", "c"} is not {"a", "bc"}.
    void end() {
        add(std::string_view("\n", 1));
        m_fnv ^= m_length;
        m_mix ^= m_length * 0xC2B2AE3D27D4EB4Full;
    }
    std::string hex() const {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        for (const std::uint64_t value : {m_fnv, m_mix}) {
            for (int shift = 60; shift >= 0; shift -= 4) {
                out += kDigits[(value >> shift) & 0xF];
            }
        }
        return out;
    }

private:
    void mixIn(std::uint64_t word) {
        m_fnv = (m_fnv ^ word) * 0x100000001B3ull;
        m_fnv ^= m_fnv >> 32;
        m_mix = (m_mix + word + 1) * 0x9E3779B97F4A7C15ull;
        m_mix ^= m_mix >> 29;
    }

    std::uint64_t m_fnv = 0xCBF29CE484222325ull;
    std::uint64_t m_mix = 0x2545F4914F6CDD1Dull;
    std::uint64_t m_length = 0;
};

std::string markOf(const PageFilter& filter) {
    TextHash hash;
    hash.add(kTextRevision);
    hash.end();
    hash.add(filter.select);
    hash.end();
    hash.add(filter.anyOrder ? "any" : "page");
    hash.end();
    for (const auto* rules : {&filter.ignore, &filter.learned, &filter.strip}) {
        hash.add(std::to_string(rules->size()));
        hash.end();
        for (const std::string& rule : *rules) {
            hash.add(rule);
            hash.end();
        }
    }
    return hash.hex();
}

// Marks a summary of the text-only comparison; a filter's mark is hex digits alone.
std::string visibleTextMark() {
    return "text-" + std::string(kTextRevision) + ":";
}

} // namespace

// A page beyond the read bound is never decoded nor parsed: its tree is an empty document.
ParsedPage::ParsedPage(std::string_view page, std::string_view contentType)
    : ParsedPage(page, contentType,
                 page::beyondReadBound(page) ? std::string()
                                             : page::pageCharacters(page, contentType)) {}

ParsedPage::ParsedPage(std::string_view page, std::string_view contentType, std::string characters)
    : m_page(page), m_contentType(contentType), m_html(page::looksLikeHtml(characters)),
      m_characters(std::move(characters)) {}

const page::HtmlTree& ParsedPage::tree() const {
    if (!m_tree) {
        m_tree = std::make_unique<page::HtmlTree>(m_characters);
        std::string().swap(m_characters);
    }
    return *m_tree;
}

std::string visibleTextSummary(const std::vector<std::string>& lines) {
    TextHash hash;
    hash.add(std::to_string(lines.size()));
    hash.end();
    for (const std::string& line : lines) {
        hash.add(line);
        hash.end();
    }
    return visibleTextMark() + hash.hex();
}

bool isVisibleTextSummary(std::string_view summary) {
    const std::string mark = visibleTextMark();
    return summary.size() > mark.size() && summary.starts_with(mark);
}

CompiledFilter::Build CompiledFilter::compile(const PageFilter& filter) {
    Build build;
    CompiledFilter compiled;
    if (!store::trimBlanks(filter.select).empty()) {
        SelectorParse parse = CssSelector::parse(filter.select);
        if (!parse.ok()) {
            build.problem = FilterProblem{FilterProblem::Part::Select, 0, std::move(parse.error)};
            return build;
        }
        compiled.m_selector = std::move(parse.selector);
    }
    if (!filter.learned.empty()) {
        std::string places;
        for (std::size_t i = 0; i < filter.learned.size(); ++i) {
            // Each alone first, so that a broken one is named by its number.
            SelectorParse parse = CssSelector::parse(filter.learned[i]);
            if (!parse.ok()) {
                build.problem =
                    FilterProblem{FilterProblem::Part::Learned, i, std::move(parse.error)};
                return build;
            }
            places += (i == 0 ? "" : ", ") + filter.learned[i];
        }
        SelectorParse parse = CssSelector::parse(places);
        if (!parse.ok()) {
            build.problem = FilterProblem{FilterProblem::Part::Learned, 0, std::move(parse.error)};
            return build;
        }
        compiled.m_places = std::move(parse.selector);
        std::vector<page::Place> streamed;
        for (const std::string& place : filter.learned) {
            if (std::optional<page::Place> path = page::parsePlace(place)) {
                streamed.push_back(std::move(*path));
            } else {
                break;
            }
        }
        if (streamed.size() == filter.learned.size()) {
            compiled.m_streamedPlaces = std::move(streamed);
        }
    }
    IgnoreRules::Build rules = IgnoreRules::build(filter.ignore, {});
    if (!rules.ok()) {
        build.problem = FilterProblem{FilterProblem::Part::Ignore, rules.failedRule,
                                      std::move(rules.error.message)};
        return build;
    }
    compiled.m_rules = std::move(*rules.rules);
    StripRules::Build strip = StripRules::build(filter.strip);
    if (!strip.ok()) {
        build.problem = FilterProblem{FilterProblem::Part::Strip, strip.failedRule,
                                      std::move(strip.error.message)};
        return build;
    }
    compiled.m_strip = std::move(*strip.rules);
    compiled.m_anyOrder = filter.anyOrder;
    compiled.m_mark = markOf(filter);
    build.filter = std::move(compiled);
    return build;
}

ComparedText CompiledFilter::comparedText(std::string_view page,
                                          std::string_view contentType) const {
    return extract(page, contentType, CssSelector::Reach::Every);
}

std::vector<std::string> CompiledFilter::comparedLines(std::string_view page,
                                                       std::string_view contentType) const {
    return extract(page, contentType, CssSelector::Reach::Outermost).lines;
}

ComparedText CompiledFilter::extract(std::string_view page, std::string_view contentType,
                                     CssSelector::Reach reach) const {
    if (page::beyondReadBound(page)) {
        // Neither parsed nor matched, and no rule applies: a rule could drop or strip the one
        // line that stands for the page's bytes, and a change would go unseen.
        ComparedText text;
        text.lines = page::digestOnlyText(page);
        return text;
    }
    if (streams()) {
        // No element is looked for but by its path: the page's tokens are read in one pass,
        // without a tree.
        ComparedText text;
        text.lines = streamedLines(page, contentType);
        applyRules(text.lines);
        return text;
    }
    return extractFrom(ParsedPage(page, contentType), reach);
}

ComparedText CompiledFilter::extractFrom(const ParsedPage& page, CssSelector::Reach reach) const {
    ComparedText text;
    if (page::beyondReadBound(page.page())) {
        text.lines = page::digestOnlyText(page.page());
        return text;
    }
    if (streams()) {
        text.lines = streamedLines(page.page(), page.contentType());
    } else if (!m_selector && !page.looksLikeHtml()) {
        // A page that is no HTML has no places; its lines are compared as they stand.
        text.lines = page::visibleText(page.page(), page.contentType());
    } else if (page.tree().document() != nullptr) {
        const std::vector<const GumboNode*> roots = rootsOf(page.tree().document(), reach, &text);
        text.lines = page::visibleTextOf(roots, quietElements(page.tree().document()));
    }
    applyRules(text.lines);
    return text;
}

std::vector<std::string> CompiledFilter::streamedLines(std::string_view page,
                                                       std::string_view contentType) const {
    // A page that is no HTML has no places; its lines are compared as they stand.
    if (m_streamedPlaces) {
        return page::streamedVisibleText(page, contentType, *m_streamedPlaces);
    }
    return page::streamedVisibleText(page, contentType);
}

void CompiledFilter::applyRules(std::vector<std::string>& lines) const {
    m_rules.apply(lines);
    m_strip.apply(lines);
    if (m_anyOrder) {
        // Compared as a multiset: the same lines in another order are the same text.
        std::sort(lines.begin(), lines.end());
    }
}

std::vector<std::string> CompiledFilter::comparedLines(const ParsedPage& page) const {
    return extractFrom(page, CssSelector::Reach::Outermost).lines;
}

std::vector<const GumboNode*> CompiledFilter::rootsOf(const GumboNode* document,
                                                      CssSelector::Reach reach,
                                                      ComparedText* text) const {
    if (!m_selector) {
        return {document};
    }
    const std::vector<CssSelector::Match> matches = m_selector->select(document, reach);
    if (text != nullptr) {
        text->matched = matches.size();
    }
    std::vector<const GumboNode*> roots;
    for (const CssSelector::Match& match : matches) {
        if (!match.insideMatch) {
            roots.push_back(match.element);
        }
    }
    return roots;
}

std::vector<const GumboNode*> CompiledFilter::quietElements(const GumboNode* document) const {
    std::vector<const GumboNode*> quiet;
    if (m_places) {
        for (const CssSelector::Match& match : m_places->select(document)) {
            quiet.push_back(match.element);
        }
        std::sort(quiet.begin(), quiet.end(), std::less<>());
    }
    return quiet;
}

std::vector<std::string> CompiledFilter::differingPlaces(std::string_view first,
                                                         std::string_view second,
                                                         std::string_view contentType) const {
    return differingPlaces(ParsedPage(first, contentType), ParsedPage(second, contentType));
}

std::vector<std::string> CompiledFilter::differingPlaces(const ParsedPage& first,
                                                         const ParsedPage& second) const {
    // Places are learned from pages that are read; a page beyond the bound has none.
    if (page::beyondReadBound(first.page()) || page::beyondReadBound(second.page())) {
        return {};
    }
    if (!m_selector) {
        // The places of the whole page are named as its tokens stream: no tree is built.
        return filter::differingPlaces(
            page::streamedPlacedTexts(first.page(), first.contentType()),
            page::streamedPlacedTexts(second.page(), second.contentType()));
    }
    const GumboNode* one = first.tree().document();
    const GumboNode* two = second.tree().document();
    if (one == nullptr || two == nullptr) {
        return {};
    }
    return filter::differingPlaces(rootsOf(one, CssSelector::Reach::Outermost, nullptr),
                                   rootsOf(two, CssSelector::Reach::Outermost, nullptr));
}

std::vector<std::string> CompiledFilter::placesOfLine(std::string_view page,
                                                      const std::string& line,
                                                      std::string_view contentType) const {
    if (page::beyondReadBound(page)) {
        return {};
    }
    const page::HtmlTree tree(page::pageCharacters(page, contentType));
    if (tree.document() == nullptr) {
        return {};
    }
    return filter::placesOfLine(rootsOf(tree.document(), CssSelector::Reach::Outermost, nullptr),
                                line);
}

std::string CompiledFilter::summary(const std::vector<std::string>& lines) const {
    TextHash hash;
    hash.add(std::to_string(lines.size()));
    hash.end();
    for (const std::string& line : lines) {
        hash.add(line);
        hash.end();
    }
    return m_mark + ":" + hash.hex();
}

bool CompiledFilter::madeUnder(std::string_view summary) const {
    return summary.size() > m_mark.size() && summary.starts_with(m_mark) &&
           summary[m_mark.size()] == ':';
}

} // namespace korvane::filter
