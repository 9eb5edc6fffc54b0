#pragma once

#include <cstddef>
#include <optional>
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

// A place of a page: the path of an element from the document, each step its tag name, id,
// classes and position among its parent's child elements, as "html > body > div#main.news >
// p.live:nth-child(3)" writes it (no position for the html element's head and body). Read as a
// CSS selector would match it: the element's classes may be more than the step's, a step without
// a position stands at any.
struct PlaceStep {
    std::string name; // lower case
    std::string id;   // none when empty
    std::vector<std::string> classes;
    std::size_t position = 0; // from 1; 0: any
};
using Place = std::vector<PlaceStep>;

// The place a text names, when it is written as placeOf writes places (steps joined by " > ",
// identifiers escaped as CSS escapes them); none for any other selector.
std::optional<Place> parsePlace(std::string_view text);

// An identifier as CSS reads it back, appended to out: letters, digits, "-", "_" and characters
// beyond ASCII stand as they are; anything else, and a digit where an identifier may not begin
// with one, is escaped by its code in hex.
void appendPlaceIdentifier(std::string& out, std::string_view name);

// The visible text as streamedVisibleText gives it, with the own text (the text children, not
// the child elements' text) of every element at one of quiet left out.
std::vector<std::string> streamedVisibleText(std::string_view page, std::string_view contentType,
                                             const std::vector<Place>& quiet);

struct PlacedText {
    std::string place; // as placeOf writes it
    std::string text;  // the element's own text, its blanks collapsed
};
// Every shown element of the page's body with its place and own text, in document order, read
// as streamedVisibleText reads the page: no tree is built. A page that is no HTML has none.
std::vector<PlacedText> streamedPlacedTexts(std::string_view page,
                                            std::string_view contentType = {});

} // namespace korvane::page
