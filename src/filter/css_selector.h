#pragma once

#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::filter {

struct SelectorParse;

// An element's name in lower case: gumbo's own for the tags it knows, the written one otherwise.
std::string elementName(const GumboElement& element);

// A CSS selector list matched against gumbo's HTML5 tree, the same tree the visible text comes
// from. It understands what browsers' "Copy selector" gives and what people write by hand:
// type and *, #id, .class, [a] [a=v] [a~=v] [a|=v] [a^=v] [a$=v] [a*=v] (values quoted or not,
// with an optional i or s flag), the combinators descendant, >, + and ~, the structural
// pseudo-classes :first-child :last-child :only-child :first-of-type :last-of-type :only-of-type
// :nth-child() :nth-last-child() :nth-of-type() :nth-last-of-type() (an+b, odd, even), :not() of
// compound selectors, and comma lists. Anything else is refused by name when parsing, never
// silently ignored: a filter that quietly matched something else would hide real changes.
//
// Matching visits the tree once, top-down, with an explicit stack: every element gets the set of
// selector prefixes it completes, from its parent's, its previous sibling's and its ancestors'.
// That keeps the cost linear in the size of the page for any selector (no backtracking through
// ancestors) and the depth of the page off the thread's stack.
class CssSelector {
public:
    struct Match {
        const GumboNode* element = nullptr;
        // An ancestor of the element is itself a match.
        bool insideMatch = false;
    };

    // Never throws: a selector that cannot be used comes back as a message and a position.
    static SelectorParse parse(std::string_view text);

    // Which matches select gives: every one, or only those that no other match holds (their
    // subtrees are then not visited at all, which is all a caller that reads the matches' text
    // needs).
    enum class Reach { Every, Outermost };

    // The elements under the document node root that the selector matches, in document order.
    std::vector<Match> select(const GumboNode* root, Reach reach = Reach::Every) const;

private:
    enum class AttributeOp { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };
    struct AttributeTest {
        std::string name; // lower case
        AttributeOp op = AttributeOp::Exists;
        std::string value;
        bool ignoreCase = false;
    };
    // Position an+b among the element's siblings (all of them, or those of its type), counted
    // from the first or from the last.
    struct PositionTest {
        std::int64_t a = 0;
        std::int64_t b = 1;
        bool ofType = false;
        bool fromEnd = false;
    };
    struct Compound {
        std::string type; // lower case; empty for any element
        GumboTag tag = GUMBO_TAG_UNKNOWN;
        std::vector<std::string> ids;
        std::vector<std::string> classes;
        std::vector<AttributeTest> attributes;
        std::vector<PositionTest> positions;
        // Each list holds the compounds of one :not(); the element must match none of them.
        std::vector<std::vector<Compound>> negations;
    };
    enum class Combinator { Descendant, Child, Adjacent, Sibling };
    struct Complex {
        std::vector<Compound> compounds;     // left to right
        std::vector<Combinator> combinators; // combinators[k] joins compounds[k] and [k + 1]
        std::size_t firstBit = 0;
    };
    struct Element;
    class Parser;

    bool matches(const Compound& compound, const Element& element) const;

    std::vector<Complex> m_list;
    std::size_t m_bits = 0;
    bool m_needsTypePositions = false;
};

struct SelectorParse {
    std::optional<CssSelector> selector;
    // When there is no selector: why, with the position (in characters from 0) that it names.
    std::string error;
    std::size_t position = 0;

    bool ok() const { return selector.has_value(); }
};

} // namespace korvane::filter
