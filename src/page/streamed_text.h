#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane::page {

// The visible text of a page, one line per block, as visibleText gives it, but read in one pass
// over the page's tokens without building a tree: several times faster, for comparisons that need
// no element tree.
//
// The page is tokenized as the HTML standard says (comments, doctypes, CDATA, the raw text of
// script, style and their kind, the text of title and textarea, character references), and a
// small stack of open elements stands in for the tree: it tracks what the head holds, which
// elements are hidden (scripts, styles, noscript, template, iframe, object, SVG, MathML), which
// end tags close something and which the parser would ignore, so that lines break where
// visibleText breaks them. It never gives up on a page: every input gives a text, the same one
// every time. Where the parser would move content (text a table pushes out before it) or rebuild
// elements around misnested markup, a line may break or join differently from visibleText's.
//
// Decoding (contentType or the page's own charset declaration), the handling of pages that are
// not HTML and of pages beyond kMaxReadBytes are visibleText's.
std::vector<std::string> streamedVisibleText(std::string_view page,
                                             std::string_view contentType = {});

} // namespace korvane::page
