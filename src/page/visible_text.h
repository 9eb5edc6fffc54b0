#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// gumbo's node, named without its header so that users of the page text need not include it.
struct GumboInternalNode;

namespace korvane::page {

// The text a reader sees on a page, one line per block (paragraph, heading, list item, table row,
// line break): scripts, styles and comments dropped, entities decoded, runs of blanks collapsed
// and empty lines left out. HTML is parsed by gumbo, the HTML5 parsing algorithm browsers use, so
// broken markup yields what a browser would show. A page that is not HTML is taken line by line
// as it stands (line ends removed).
//
// The page is first decoded by the charset it declares (in contentType, the server's Content-Type
// header, or in the page itself), so the lines are UTF-8 whatever the page's charset. Markup
// nested deeper than kMaxMarkupDepth is read with its tags taken out, so that no page costs much
// more than a flat page of its size. A page beyond kMaxReadBytes is not read: its text is the one
// line of digestOnlyText.
std::vector<std::string> visibleText(std::string_view page, std::string_view contentType = {});

// A page parsed as HTML as visibleText parses it: markup nested beyond kMaxMarkupDepth flattened,
// parse errors not kept. Characters beyond what a page within kMaxReadBytes decodes to give no
// tree. The tree lives as long as this object.
class HtmlTree {
public:
    // characters: the page decoded to UTF-8, as pageCharacters gives it.
    explicit HtmlTree(std::string_view characters);
    ~HtmlTree();
    HtmlTree(const HtmlTree&) = delete;
    HtmlTree& operator=(const HtmlTree&) = delete;

    // The document node; null when the parser gave up.
    const GumboInternalNode* document() const;

private:
    class Arena;
    std::unique_ptr<Arena> m_arena;
    std::string m_source;
    const GumboInternalNode* m_document = nullptr;
};

// The visible text of parts of a parsed page, as visibleText gives it for a whole page: the
// subtrees of roots (gumbo nodes) one after the other, each beginning on a line of its own.
// quiet: elements, sorted by address, whose own text (their text children, not their child
// elements' text) is left out, as places known to change on every visit.
std::vector<std::string> visibleTextOf(const std::vector<const GumboInternalNode*>& roots,
                                       const std::vector<const GumboInternalNode*>& quiet = {});

// Whether an element's content is never shown to a reader (scripts, styles, the head, ...).
bool hiddenContent(const GumboInternalNode* element);

// The visible text of two pages, the second read on a thread of its own: gumbo takes most of the
// time of a comparison, and the two pages do not depend on each other.
std::pair<std::vector<std::string>, std::vector<std::string>>
visibleTexts(std::string_view first, std::string_view second,
             std::string_view firstContentType = {}, std::string_view secondContentType = {});

// Whether the page looks like HTML from its beginning (a doctype or an html, head or body tag).
bool looksLikeHtml(std::string_view page);

} // namespace korvane::page
