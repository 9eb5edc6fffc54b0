/*
 * Names elements of a gumbo tree by CSS-style paths and pairs each shown element's path with its
 * own text, so two fetches of one page can be compared place by place. placeOf builds a path by
 * climbing parents, while placedTexts builds the same paths top-down in one walk. Both rely on
 * stepOf, positionOf and unique agreeing; if they did not, the places found in a walk would not
 * match those named one element at a time. differingPlaces keeps the places whose own text changed
 * between copies. placesOfLine maps a line of visible text back to the places whose own text makes
 * it up.
 */
#include "noise_places.h"

#include "filter/css_selector.h"
#include "page/streamed_text.h"
#include "page/visible_text.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace korvane::filter {

namespace {

// Template nodes are read through v.element like other elements, both in the steps and in the walk
// below.
bool isElement(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// Callers pass only the document or an element-like node; any other node type would be read
// through v.element.
const GumboVector& childrenOf(const GumboNode* node) {
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

// One step of a place: name, id, classes and position among the parent's child elements.
std::string stepOf(const GumboNode* element, std::size_t position) {
    const GumboElement& e = element->v.element;
    // A name may hold what a selector reads otherwise ("esi:include" would be a pseudo-class).
    std::string step;
    page::appendPlaceIdentifier(step, elementName(e));
    for (unsigned int i = 0; i < e.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        const std::string_view name = attribute->name;
        const std::string_view value = attribute->value;
        // An id with an empty value adds nothing. The class value is split on HTML blanks, and
        // each name becomes its own part, so class="a  b" gives two parts and no empty one.
        if (name == "id" && !value.empty()) {
            step += '#';
            page::appendPlaceIdentifier(step, value);
        } else if (name == "class") {
            std::size_t at = 0;
            while (at < value.size()) {
                const std::size_t begin = value.find_first_not_of(" \t\n\f\r", at);
                // Only blanks remain after the last name, so there is nothing more to add.
                if (begin == std::string_view::npos) {
                    break;
                }
                // find_first_of gives npos for the last name, and min turns that into the value's
                // end.
                const std::size_t end =
                    std::min(value.find_first_of(" \t\n\f\r", begin), value.size());
                step += '.';
                page::appendPlaceIdentifier(step, value.substr(begin, end - begin));
                at = end;
            }
        }
    }
    // A position of 0 means the parent holds one of each child, so no :nth-child is written.
    if (position > 0) {
        step += ":nth-child(" + std::to_string(position) + ")";
    }
    return step;
}

// Whether the element's children need no position: the document's one element, and html's head
// and body, which the parser makes one of each.
bool unique(const GumboNode* parent) {
    return parent == nullptr || parent->type == GUMBO_NODE_DOCUMENT ||
           (isElement(parent) && parent->v.element.tag == GUMBO_TAG_HTML);
}

// The element's position among its parent's child elements, from 1; 0 where none is needed.
std::size_t positionOf(const GumboNode* element) {
    const GumboNode* parent = element->parent;
    if (unique(parent)) {
        return 0;
    }
    // Counts element siblings only, skipping text and comments, as :nth-child counts them. The
    // element itself is counted before the loop stops. Example: for children text, div, text, p,
    // the p gets position 2.
    std::size_t position = 0;
    const GumboVector& siblings = childrenOf(parent);
    for (unsigned int i = 0; i < siblings.length; ++i) {
        const auto* sibling = static_cast<const GumboNode*>(siblings.data[i]);
        if (isElement(sibling)) {
            ++position;
        }
        if (sibling == element) {
            break;
        }
    }
    return position;
}

// The element's own text, its blanks collapsed as the visible text collapses them.
std::string ownText(const GumboNode* element) {
    std::string text;
    // blank is raised only once some text is kept, and it only emits a space before the next
    // visible character. So leading and trailing blanks vanish and each run becomes one space: "
    // a \n b  " gives "a b".
    bool blank = false;
    const GumboVector& children = childrenOf(element);
    for (unsigned int i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        // Element children are skipped, and the text on either side joins with no space:
        // "a<b>x</b>c" gives "ac".
        if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_CDATA &&
            child->type != GUMBO_NODE_WHITESPACE) {
            continue;
        }
        for (const char c : std::string_view(child->v.text.text)) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                blank = !text.empty();
            } else {
                if (blank) {
                    text += ' ';
                    blank = false;
                }
                text += c;
            }
        }
    }
    return text;
}

// The element is kept so placesOfLine can climb from it to the block that shows its line;
// differingPlaces drops it.
struct PlacedText {
    std::string place;
    std::string text;
    const GumboNode* element = nullptr;
};

// Every shown element under the roots with its place and its own text, in document order.
std::vector<PlacedText> placedTexts(const std::vector<const GumboNode*>& roots) {
    std::vector<PlacedText> out;
    // Each stack entry carries the element's finished place, so a child's place is its parent's
    // place plus one step, with no climb back up.
    std::vector<std::pair<const GumboNode*, std::string>> stack;
    // Roots are pushed last to first so the first root is popped first, keeping document order
    // across roots. A document root starts with an empty place and an element root with its full
    // placeOf path; other node types are ignored.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        if (*it == nullptr) {
            continue;
        }
        if ((*it)->type == GUMBO_NODE_DOCUMENT) {
            stack.emplace_back(*it, std::string());
        } else if (isElement(*it)) {
            stack.emplace_back(*it, placeOf(*it));
        }
    }
    while (!stack.empty()) {
        // The entry is moved out before pop_back, which would destroy it.
        auto [node, place] = std::move(stack.back());
        stack.pop_back();
        if (node->type != GUMBO_NODE_DOCUMENT) {
            // A hidden element is skipped with its whole subtree, since its children are never
            // pushed.
            if (page::hiddenContent(node)) {
                continue;
            }
            out.push_back({place, ownText(node), node});
        }
        const GumboVector& children = childrenOf(node);
        std::vector<std::pair<const GumboNode*, std::string>> next;
        std::size_t position = 0;
        for (unsigned int i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (!isElement(child)) {
                continue;
            }
            ++position;
            // Uses the same rule as positionOf, so the place built here equals placeOf of the
            // child.
            const std::size_t shown = unique(node) ? 0 : position;
            next.emplace_back(child, place.empty() ? stepOf(child, shown)
                                                   : place + " > " + stepOf(child, shown));
        }
        // Children are pushed in reverse so the first child is popped next, giving a depth-first
        // walk in document order.
        for (auto it = next.rbegin(); it != next.rend(); ++it) {
            stack.push_back(std::move(*it));
        }
    }
    return out;
}

} // namespace

std::string placeOf(const GumboNode* element) {
    std::vector<const GumboNode*> path;
    // The climb stops at the document node, which is no element, so the path holds the element and
    // its element ancestors, innermost first. Example: for a div that is body's second child
    // element, the steps for html and body carry no position and the div's step ends in
    // :nth-child(2).
    for (const GumboNode* at = element; at != nullptr && isElement(at); at = at->parent) {
        path.push_back(at);
    }
    std::string place;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (!place.empty()) {
            place += " > ";
        }
        place += stepOf(*it, positionOf(*it));
    }
    return place;
}

std::vector<std::string> differingPlaces(const std::vector<const GumboNode*>& first,
                                         const std::vector<const GumboNode*>& second) {
    // The elements are dropped; only place and text go on to the comparison shared with streamed
    // pages.
    std::vector<page::PlacedText> one;
    for (PlacedText& placed : placedTexts(first)) {
        one.push_back({std::move(placed.place), std::move(placed.text)});
    }
    std::vector<page::PlacedText> two;
    for (PlacedText& placed : placedTexts(second)) {
        two.push_back({std::move(placed.place), std::move(placed.text)});
    }
    return differingPlaces(std::move(one), std::move(two));
}

std::vector<std::string> differingPlaces(std::vector<page::PlacedText> first,
                                         std::vector<page::PlacedText> second) {
    // emplace keeps the first text of a place that the second copy holds twice.
    std::unordered_map<std::string, std::string> other;
    for (page::PlacedText& placed : second) {
        other.emplace(std::move(placed.place), std::move(placed.text));
    }
    std::vector<std::string> places;
    // These are views into the keys of other, which is not changed while they are used. They stop
    // a place from being given twice when the first copy repeats it.
    std::unordered_set<std::string_view> found;
    for (const page::PlacedText& placed : first) {
        const auto at = other.find(placed.place);
        // A place missing from the second copy is skipped, as is one whose text is unchanged.
        if (at != other.end() && at->second != placed.text && found.insert(at->first).second) {
            places.push_back(placed.place);
        }
    }
    return places;
}

std::vector<std::string> placesOfLine(const std::vector<const GumboNode*>& roots,
                                      const std::string& line) {
    std::vector<std::string> places;
    for (const PlacedText& placed : placedTexts(roots)) {
        // This is a plain substring test. An empty own text would match every line, so it is
        // skipped, and an empty line matches nothing.
        if (placed.text.empty() || line.find(placed.text) == std::string::npos) {
            continue;
        }
        // The element's text is in the line; it is the line's only if the block that holds the
        // element gives that line.
        const GumboNode* block = placed.element;
        // Each climb renders the block again with page::visibleTextOf, and the climb ends at html,
        // whose parent is the document.
        std::vector<std::string> blockLines = page::visibleTextOf({block});
        // Example: a span whose own text is "40" sits inside a p that shows "Tickets left: 40". If
        // the span alone renders as "40", the climb reaches the p, whose single line is the line,
        // so the span's place is taken.
        while (std::find(blockLines.begin(), blockLines.end(), line) == blockLines.end() &&
               block->parent != nullptr && isElement(block->parent)) {
            block = block->parent;
            blockLines = page::visibleTextOf({block});
            if (blockLines.size() > 1 &&
                std::find(blockLines.begin(), blockLines.end(), line) == blockLines.end()) {
                // A block of several lines none of which is the line: the text is elsewhere.
                break;
            }
        }
        // A place is kept only where some block gave the line exactly, and it is listed once even
        // if several of its elements match.
        if (std::find(blockLines.begin(), blockLines.end(), line) != blockLines.end() &&
            std::find(places.begin(), places.end(), placed.place) == places.end()) {
            places.push_back(placed.place);
        }
    }
    return places;
}

} // namespace korvane::filter
