#pragma once

#include "page/streamed_text.h"

#include <gumbo.h>

#include <string>
#include <vector>

namespace korvane::filter {

// Where on a page noise lives, learned from two copies of the page fetched one after the other.
//
// A place is an element named by its path from the document: each step its tag name, id,
// classes and position among its siblings, joined by ">", so a CssSelector finds it again on a
// later visit of the same page. Only the element's own text (its text children) counts as the
// place's text: a counter in a span inside a content row is a place of its own, and the row's
// other text stays compared. Every step is known when the element is opened, so a reader that
// streams the page's tokens can name places as well as a tree can.

// The place of an element of a gumbo tree.
std::string placeOf(const GumboNode* element);

// The places, under the roots of two copies of one page, whose own text differs between the
// copies. An element found in one copy only is no place: only text that changed where it stands
// is noise. Places are given once each, in the first copy's document order.
std::vector<std::string> differingPlaces(const std::vector<const GumboNode*>& first,
                                         const std::vector<const GumboNode*>& second);
// The same of the places and own texts of two copies, as page::streamedPlacedTexts gives them.
std::vector<std::string> differingPlaces(std::vector<page::PlacedText> first,
                                         std::vector<page::PlacedText> second);

// The places whose own text holds part of a line of the visible text under roots, as
// page::visibleTextOf would give the line.
std::vector<std::string> placesOfLine(const std::vector<const GumboNode*>& roots,
                                      const std::string& line);

} // namespace korvane::filter
