#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::page {

// How deep the HTML parser is let nest elements. The parser's work for each tag grows with the
// number of elements open around it (scope checks walk the stack of open elements), so a page of
// 60,000 nested tags would cost it time that grows with the square of the depth, or worse. Real
// pages stay far below this.
inline constexpr std::size_t kMaxMarkupDepth = 256;

// How many attributes of one tag the HTML parser is shown. The parser looks for an earlier
// attribute of the same name at each attribute of a tag, so a tag of a million attributes (10 MB)
// would keep it busy for hours. Real elements carry a few dozen at most.
inline constexpr std::size_t kMaxAttributes = 128;

// The page with every tag that would nest deeper than maxDepth taken out, its text kept: a block
// element's tag becomes a line break, an inline one nothing, so the words still read as lines;
// and every tag's attributes beyond maxAttributes taken out, the tag and the others kept. Nothing
// when no tag goes that deep or holds that many, so a normal page is parsed as it stands.
//
// One linear pass that follows the tokenizer closely enough for nesting: comments, doctypes and
// the content of script, style, textarea and their kind are skipped; void elements, a "/>" inside
// SVG or MathML, and the elements a browser closes by themselves (a second <p>, <li>, <td> ...)
// do not nest; an end tag closes up to the nearest open element of its name and is ignored when
// none is open, as the parser does; formatting elements closed by an outer end tag still count,
// as the parser reopens them.
std::optional<std::string> flattenBeyondDepth(std::string_view html,
                                              std::size_t maxDepth = kMaxMarkupDepth,
                                              std::size_t maxAttributes = kMaxAttributes);

} // namespace korvane::page
