#include "streamed_text.h"

#include "page/markup_depth.h"
#include "page/page_charset.h"
#include "page/read_bound.h"
#include "page/text_lines.h"
#include "page/visible_text.h"
#include "store/text.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace korvane::page {

namespace {

using detail::blockElement;
using detail::hiddenElement;
using detail::LineBuilder;

struct Entity {
    std::string_view name; // without '&'; the legacy ones without ';' as well
    std::string_view text;
};

constexpr Entity kEntities[] = {
#include "html_entities.inc"
};

const Entity* findEntity(std::string_view name) {
    const auto* it =
        std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                         [](const Entity& e, std::string_view n) { return e.name < n; });
    return it != std::end(kEntities) && it->name == name ? it : nullptr;
}

// gumbo's own lookup of a tag name compares it with the names it knows one after the other; the
// names are sorted once and searched. name: lower case.
GumboTag tagNamed(std::string_view name) {
    struct Named {
        std::string_view name;
        GumboTag tag;
    };
    static const std::vector<Named> kNames = [] {
        std::vector<Named> names;
        for (int tag = 0; tag < GUMBO_TAG_UNKNOWN; ++tag) {
            names.push_back(
                {gumbo_normalized_tagname(static_cast<GumboTag>(tag)), static_cast<GumboTag>(tag)});
        }
        std::sort(names.begin(), names.end(),
                  [](const Named& a, const Named& b) { return a.name < b.name; });
        return names;
    }();
    const auto it =
        std::lower_bound(kNames.begin(), kNames.end(), name,
                         [](const Named& n, std::string_view wanted) { return n.name < wanted; });
    return it != kNames.end() && it->name == name ? it->tag : GUMBO_TAG_UNKNOWN;
}

// The tokenizer's blanks; a carriage return is one too, as the parser makes it a line feed.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAlnum(char c) {
    return isAlpha(c) || isDigit(c);
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// text begins with lowerPrefix, ASCII case ignored.
bool startsWithLower(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (lower(text[i]) != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// Most of a page is plain text between tags: it is searched eight bytes at a time.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;

bool anyZeroByte(std::uint64_t word) {
    return ((word - kEveryByte) & ~word & kTopBits) != 0;
}

// Where the next '<', '&' or NUL of text is, from at; text.size() when there is none.
std::size_t nextMarkup(std::string_view text, std::size_t at) {
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, sizeof word);
        if (anyZeroByte(word ^ (kEveryByte * '<')) || anyZeroByte(word ^ (kEveryByte * '&')) ||
            anyZeroByte(word)) {
            break;
        }
    }
    while (at < text.size() && text[at] != '<' && text[at] != '&' && text[at] != '\0') {
        ++at;
    }
    return at;
}

// The length of the UTF-8 sequence at p that the parser reads as U+FFFD, as it reads controls
// other than blanks, C1 controls and noncharacters written as they are; 0 for any other.
std::size_t invalidCodePointAt(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    if (c < 0x20) {
        return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\0' ? 0 : 1;
    }
    if (c == 0x7F) {
        return 1;
    }
    if (c == 0xC2 && end - p >= 2 && p[1] >= 0x80 && p[1] <= 0x9F) {
        return 2;
    }
    if (c == 0xEF && end - p >= 3 &&
        ((p[1] == 0xB7 && p[2] >= 0x90 && p[2] <= 0xAF) || (p[1] == 0xBF && p[2] >= 0xBE))) {
        return 3;
    }
    if (c >= 0xF0 && end - p >= 4 && (p[1] & 0x0F) == 0x0F && p[2] == 0xBF && p[3] >= 0xBE) {
        return 4;
    }
    return 0;
}

// The characters as the parser reads them (see invalidCodePointAt); text itself when there is
// nothing to replace, as on nearly every page.
std::string_view parserCharacters(std::string_view text, std::string& replaced) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    const auto* copied = begin;
    for (const auto* p = begin; p < end;) {
        // Printable ASCII, eight bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            const std::uint64_t below = (word - kEveryByte * 0x20) & ~word;
            const std::uint64_t above = (word + kEveryByte) | word;
            if (((below | above) & kTopBits) == 0) {
                p += 8;
                continue;
            }
        }
        const std::size_t length = invalidCodePointAt(p, end);
        if (length == 0) {
            ++p;
            continue;
        }
        replaced.append(reinterpret_cast<const char*>(copied),
                        static_cast<std::size_t>(p - copied));
        replaced.append("\xEF\xBF\xBD");
        p += length;
        copied = p;
    }
    if (copied == begin) {
        return text;
    }
    replaced.append(reinterpret_cast<const char*>(copied), static_cast<std::size_t>(end - copied));
    return replaced;
}

// What the parser puts for a numeric reference to a code point it does not take as it is.
std::uint32_t numericReplacement(std::uint32_t code) {
    // Windows-1252's characters at 0x80..0x9F, where a page meant them; 0 where the byte is
    // unassigned and stays as it is.
    static constexpr std::array<std::uint16_t, 32> kWindows1252{
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0xFFFD;
    }
    if (code >= 0x80 && code <= 0x9F && kWindows1252[code - 0x80] != 0) {
        return kWindows1252[code - 0x80];
    }
    return code;
}

// A character reference in text at text[at] (an '&'), decoded into out as the tokenizer decodes
// it outside attributes; at moves past what it took.
void characterReference(std::string_view text, std::size_t& at, std::string& out) {
    const std::size_t start = at;
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) {
            ++i;
        }
        const std::size_t digits = i;
        std::uint32_t code = 0;
        while (i < text.size() && (hex ? isHexDigit(text[i]) : isDigit(text[i]))) {
            const char c = lower(text[i]);
            // Past the last code point the value only has to stay too large.
            if (code <= 0x10FFFF) {
                code = code * (hex ? 16 : 10) +
                       static_cast<std::uint32_t>(isDigit(c) ? c - '0' : c - 'a' + 10);
            }
            ++i;
        }
        if (i == digits) {
            out.append(text.substr(start, i - start));
            at = i;
            return;
        }
        if (i < text.size() && text[i] == ';') {
            ++i;
        }
        store::appendUtf8(out, numericReplacement(code));
        at = i;
        return;
    }
    std::size_t end = i;
    while (end < text.size() && isAlnum(text[end])) {
        ++end;
    }
    if (end == i) {
        out += '&';
        at = i;
        return;
    }
    if (end < text.size() && text[end] == ';') {
        if (const Entity* entity = findEntity(text.substr(i, end + 1 - i))) {
            out.append(entity->text);
            at = end + 1;
            return;
        }
    }
    // The longest legacy name, written without its ';'.
    for (std::size_t length = std::min<std::size_t>(end - i, 6); length > 0; --length) {
        if (const Entity* entity = findEntity(text.substr(i, length))) {
            out.append(entity->text);
            at = i + length;
            return;
        }
    }
    out.append(text.substr(start, end - start));
    at = end;
}

bool isVoid(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

bool isHeading(GumboTag tag) {
    return tag == GUMBO_TAG_H1 || tag == GUMBO_TAG_H2 || tag == GUMBO_TAG_H3 ||
           tag == GUMBO_TAG_H4 || tag == GUMBO_TAG_H5 || tag == GUMBO_TAG_H6;
}

bool isFormatting(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_I:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
        return true;
    default:
        return false;
    }
}

// Start tags that close an open p first.
bool closesP(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_XMP:
        return true;
    default:
        return isHeading(tag);
    }
}

// The parsing algorithm's "special" elements that can be open: an end tag of another name never
// closes past them.
bool isSpecial(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
        return true;
    default:
        return isHeading(tag);
    }
}

// End tags that close their element wherever it is open in scope; any other end tag closes only
// up to the nearest special element.
bool closedInScope(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_UL:
        return true;
    default:
        return false;
    }
}

// HTML tags that end SVG or MathML content when they appear inside it.
bool breaksOutOfForeignContent(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_I:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_META:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_RUBY:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_VAR:
        return true;
    default:
        return isHeading(tag);
    }
}

// SVG and MathML elements whose content is read as HTML again.
bool integrationPoint(GumboTag tag, bool math) {
    switch (tag) {
    case GUMBO_TAG_FOREIGNOBJECT:
    case GUMBO_TAG_DESC:
    case GUMBO_TAG_TITLE:
        return !math;
    case GUMBO_TAG_MI:
    case GUMBO_TAG_MO:
    case GUMBO_TAG_MN:
    case GUMBO_TAG_MS:
    case GUMBO_TAG_MTEXT:
    case GUMBO_TAG_ANNOTATION_XML:
        return math;
    default:
        return false;
    }
}

// Start tags after which a frameset no longer replaces the body.
bool endsFramesetOk(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_XMP:
        return true;
    default:
        return false;
    }
}

// Start tags that belong inside a table and are ignored outside one.
bool tablePart(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
        return true;
    default:
        return false;
    }
}

// A tag as the tokenizer reads it.
struct Tag {
    std::string_view name; // as written
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    bool selfClosing = false;
    bool fontAttribute = false; // color, face or size: a font that leaves SVG and MathML
    // The first id and class attributes, as written (character references not yet decoded).
    std::optional<std::string_view> id;
    std::optional<std::string_view> classes;
};

// How far the stack of open elements is kept. Deeper elements are not tracked (their content
// still read), so that no end tag walks far and no page costs much more than a flat one.
constexpr std::size_t kMaxOpen = 2 * kMaxMarkupDepth;

// The own text of elements as the tree gives it: blanks collapsed, none at either end.
void appendCollapsed(std::string& out, bool& pendingBlank, std::string_view text) {
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            pendingBlank = !out.empty();
        } else {
            if (pendingBlank) {
                out += ' ';
                pendingBlank = false;
            }
            out += c;
        }
    }
}

// An attribute's value with its character references decoded.
std::string attributeValue(std::string_view written) {
    if (written.find('&') == std::string_view::npos) {
        return std::string(written);
    }
    std::string value;
    std::size_t at = 0;
    while (at < written.size()) {
        const std::size_t amp = written.find('&', at);
        if (amp == std::string_view::npos) {
            value.append(written.substr(at));
            break;
        }
        value.append(written.substr(at, amp - at));
        at = amp;
        characterReference(written, at, value);
    }
    return value;
}

// What the places are matched against: an element's name, id, classes and position.
struct StepOf {
    std::string_view name;
    std::string id;
    std::vector<std::string> classes;
    std::size_t position = 0;
};

StepOf stepOf(std::string_view name, const Tag* tag, std::size_t position) {
    StepOf step;
    step.name = name;
    step.position = position;
    if (tag != nullptr && tag->id) {
        step.id = attributeValue(*tag->id);
    }
    if (tag != nullptr && tag->classes) {
        const std::string classes = attributeValue(*tag->classes);
        std::size_t at = 0;
        while (at < classes.size()) {
            const std::size_t begin = classes.find_first_not_of(" \t\n\f\r", at);
            if (begin == std::string::npos) {
                break;
            }
            const std::size_t end =
                std::min(classes.find_first_of(" \t\n\f\r", begin), classes.size());
            step.classes.push_back(classes.substr(begin, end - begin));
            at = end;
        }
    }
    return step;
}

bool matches(const PlaceStep& wanted, const StepOf& step) {
    if (wanted.name != step.name || (!wanted.id.empty() && wanted.id != step.id) ||
        (wanted.position != 0 && wanted.position != step.position)) {
        return false;
    }
    return std::all_of(wanted.classes.begin(), wanted.classes.end(), [&step](const auto& name) {
        return std::find(step.classes.begin(), step.classes.end(), name) != step.classes.end();
    });
}

// The step as placeOf writes it.
std::string writtenStep(const StepOf& step) {
    // A name may hold what a selector reads otherwise ("esi:include" would be a pseudo-class).
    std::string out;
    appendPlaceIdentifier(out, step.name);
    if (!step.id.empty()) {
        out += '#';
        appendPlaceIdentifier(out, step.id);
    }
    for (const std::string& name : step.classes) {
        out += '.';
        appendPlaceIdentifier(out, name);
    }
    if (step.position > 0) {
        out += ":nth-child(" + std::to_string(step.position) + ")";
    }
    return out;
}

class TextStream {
public:
    explicit TextStream(std::string_view html, const std::vector<Place>* quiet = nullptr,
                        std::vector<PlacedText>* placed = nullptr)
        : m_s(html), m_quiet(quiet != nullptr && !quiet->empty() ? quiet : nullptr),
          m_placed(placed) {
        if (tracking()) {
            const StepOf html = stepOf("html", nullptr, 0);
            setHtml(html);
        }
    }

    std::vector<std::string> read() {
        while (m_at < m_s.size()) {
            const std::size_t next = nextMarkup(m_s, m_at);
            if (next > m_at) {
                characters(m_s.substr(m_at, next - m_at));
            }
            m_at = next;
            if (m_at == m_s.size()) {
                break;
            }
            const char c = m_s[m_at];
            if (c == '\0') {
                // The parser drops NUL in text.
                ++m_at;
            } else if (c == '&') {
                m_decoded.clear();
                characterReference(m_s, m_at, m_decoded);
                characters(m_decoded);
            } else {
                markup();
            }
        }
        return m_lines.take();
    }

private:
    enum class Mode {
        BeforeBody,   // the head's content, and anything before the body begins
        HeadNoscript, // a noscript in the head, where only a few elements may stand
        Body,
    };

    struct Open {
        GumboTag tag;
        std::string_view name; // as written, for elements gumbo does not know
        bool hidden = false;
        bool foreign = false;
        bool math = false;     // a foreign element of MathML, not of SVG
        bool fromHead = false; // a template in the head: the head goes on after it
        bool breaks = false;   // a block where the text is seen: its end ends a line
        // Where the element stands, kept only when places are asked for.
        bool implied = false;                    // made by the parser for a tag that was left out
        bool quiet = false;                      // its own text is left out
        std::uint32_t children = 0;              // its child elements so far
        std::uint32_t depth = 0;                 // of its path: 1 for the body
        std::size_t entry = kNoEntry;            // its own text in m_placed
        std::vector<std::uint16_t> candidates{}; // the places its path begins
        std::string place{};
    };
    static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

    // Places --------------------------------------------------------------------------------

    bool tracking() const { return m_quiet != nullptr || m_placed != nullptr; }

    void setHtml(const StepOf& step) {
        m_htmlCandidates.clear();
        if (m_quiet != nullptr) {
            for (std::size_t i = 0; i < m_quiet->size() && i <= UINT16_MAX; ++i) {
                if (!(*m_quiet)[i].empty() && matches((*m_quiet)[i][0], step)) {
                    m_htmlCandidates.push_back(static_cast<std::uint16_t>(i));
                }
            }
        }
        if (m_placed != nullptr) {
            m_htmlPlace = writtenStep(step);
        }
    }

    // The element about to be opened in the current one takes its place: its position among
    // the current element's children, its path and the places it may stand at.
    void place(Open& open, const Tag* tag) {
        if (!tracking() || m_hidden > 0) {
            return;
        }
        const bool top = m_open.empty();
        Open* parent = top ? nullptr : &m_open.back();
        if (parent != nullptr && parent->hidden) {
            return;
        }
        // The html element's head and body are one each: they need no position.
        const std::size_t position = top ? 0 : ++parent->children;
        const std::size_t depth = top ? 1 : parent->depth + 1;
        open.depth = static_cast<std::uint32_t>(depth);
        std::string unknownName;
        std::string_view name;
        if (open.tag != GUMBO_TAG_UNKNOWN) {
            name = gumbo_normalized_tagname(open.tag);
        } else {
            unknownName = store::asciiLowered(open.name);
            name = unknownName;
        }
        const StepOf step = stepOf(name, tag, position);
        const std::vector<std::uint16_t>& from = top ? m_htmlCandidates : parent->candidates;
        for (const std::uint16_t c : from) {
            const Place& wanted = (*m_quiet)[c];
            if (wanted.size() > depth && matches(wanted[depth], step)) {
                if (wanted.size() == depth + 1) {
                    open.quiet = true;
                } else {
                    open.candidates.push_back(c);
                }
            }
        }
        if (m_placed != nullptr && !open.hidden) {
            open.place = (top ? m_htmlPlace : parent->place) + " > " + writtenStep(step);
            open.entry = m_placed->size();
            m_placed->push_back({open.place, {}});
        }
    }

    // Tokens ------------------------------------------------------------------------------------

    void markup() {
        const std::size_t i = m_at + 1;
        if (i >= m_s.size()) {
            characters("<");
            m_at = m_s.size();
            return;
        }
        const char c = m_s[i];
        if (c == '!') {
            if (m_s.compare(i, 3, "!--") == 0) {
                comment(i + 3);
            } else if (m_s.compare(i, 8, "![CDATA[") == 0 && foreignCurrent(true)) {
                const std::size_t end = m_s.find("]]>", i + 8);
                m_at = end == std::string_view::npos ? m_s.size() : end + 3;
            } else if (!m_begun && startsWithLower(m_s.substr(i + 1), "doctype")) {
                doctype(i + 8);
            } else {
                bogusComment(i + 1);
            }
        } else if (c == '/') {
            if (i + 1 < m_s.size() && isAlpha(m_s[i + 1])) {
                Tag tag;
                std::size_t at = i + 1;
                if (readTag(at, tag)) {
                    m_at = at;
                    endTag(tag);
                } else {
                    m_at = m_s.size();
                }
            } else if (i + 1 < m_s.size() && m_s[i + 1] == '>') {
                m_at = i + 2;
            } else if (i + 1 >= m_s.size()) {
                characters("</");
                m_at = m_s.size();
            } else {
                bogusComment(i + 1);
            }
        } else if (isAlpha(c)) {
            Tag tag;
            std::size_t at = i;
            if (readTag(at, tag)) {
                m_at = at;
                startTag(tag);
            } else {
                m_at = m_s.size();
            }
        } else if (c == '?') {
            bogusComment(i);
        } else {
            characters("<");
            m_at = i;
        }
    }

    // A comment whose text begins at from: it ends at "-->" or "--!>", or at once with "<!-->"
    // and "<!--->".
    void comment(std::size_t from) {
        if (m_s.compare(from, 1, ">") == 0) {
            m_at = from + 1;
            return;
        }
        if (m_s.compare(from, 2, "->") == 0) {
            m_at = from + 2;
            return;
        }
        for (std::size_t at = m_s.find("--", from); at != std::string_view::npos;
             at = m_s.find("--", at + 1)) {
            if (m_s.compare(at + 2, 1, ">") == 0) {
                m_at = at + 3;
                return;
            }
            if (m_s.compare(at + 2, 2, "!>") == 0) {
                m_at = at + 4;
                return;
            }
        }
        m_at = m_s.size();
    }

    // A doctype before anything else decides whether the page is read in quirks mode, where a
    // table does not close an open p. Its public identifier is what most old doctypes differ by.
    void doctype(std::size_t from) {
        const std::size_t end = m_s.find('>', from);
        const std::string_view text =
            m_s.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        m_at = end == std::string_view::npos ? m_s.size() : end + 1;
        std::size_t at = 0;
        while (at < text.size() && isSpace(text[at])) {
            ++at;
        }
        std::size_t nameEnd = at;
        while (nameEnd < text.size() && !isSpace(text[nameEnd])) {
            ++nameEnd;
        }
        if (!equalIgnoringCase(text.substr(at, nameEnd - at), "html")) {
            return;
        }
        std::string lowered;
        for (const char c : text.substr(nameEnd)) {
            lowered += lower(c);
        }
        const std::size_t publicAt = lowered.find("public");
        if (publicAt == std::string::npos) {
            m_quirks = false;
            return;
        }
        const std::size_t open = lowered.find_first_of("\"'", publicAt);
        const std::size_t close =
            open == std::string::npos ? open : lowered.find(lowered[open], open + 1);
        if (close == std::string::npos) {
            return;
        }
        const std::string_view publicId =
            std::string_view(lowered).substr(open + 1, close - open - 1);
        const bool systemId = lowered.find_first_of("\"'", close + 1) != std::string::npos;
        static constexpr std::string_view kQuirky[] = {"-//w3c//dtd html 4.0 transitional//",
                                                       "-//w3c//dtd html 4.0 frameset//",
                                                       "-//w3c//dtd html 3",
                                                       "-//w3c//dtd w3 html//",
                                                       "-//ietf//dtd html",
                                                       "-//netscape comm. corp.//dtd html//",
                                                       "-//microsoft//dtd internet explorer",
                                                       "-//w3o//dtd w3 html",
                                                       "-//webtechs//dtd mozilla html",
                                                       "-/w3c/dtd html 4.0 transitional/en",
                                                       "html"};
        bool quirky = std::any_of(std::begin(kQuirky), std::end(kQuirky), [&](std::string_view p) {
            return p == "html" ? publicId == p : publicId.starts_with(p);
        });
        if (!systemId && (publicId.starts_with("-//w3c//dtd html 4.01 transitional//") ||
                          publicId.starts_with("-//w3c//dtd html 4.01 frameset//"))) {
            quirky = true;
        }
        m_quirks = quirky;
    }

    void bogusComment(std::size_t from) {
        const std::size_t end = m_s.find('>', from);
        m_at = end == std::string_view::npos ? m_s.size() : end + 1;
    }

    // Reads a tag from its name at at to past its '>'. False when the page ends inside it: the
    // tokenizer then drops the tag.
    bool readTag(std::size_t& at, Tag& tag) const {
        const std::size_t start = at;
        while (at < m_s.size() && !isSpace(m_s[at]) && m_s[at] != '/' && m_s[at] != '>') {
            ++at;
        }
        tag.name = m_s.substr(start, at - start);
        tag.tag = tagOf(tag.name);
        while (true) {
            while (at < m_s.size() && isSpace(m_s[at])) {
                ++at;
            }
            if (at >= m_s.size()) {
                return false;
            }
            if (m_s[at] == '>') {
                ++at;
                return true;
            }
            if (m_s[at] == '/') {
                if (at + 1 < m_s.size() && m_s[at + 1] == '>') {
                    tag.selfClosing = true;
                    at += 2;
                    return true;
                }
                ++at;
                continue;
            }
            // An attribute: its name takes the first character whatever it is.
            const std::size_t nameStart = at++;
            while (at < m_s.size() && !isSpace(m_s[at]) && m_s[at] != '/' && m_s[at] != '>' &&
                   m_s[at] != '=') {
                ++at;
            }
            const std::string_view name = m_s.substr(nameStart, at - nameStart);
            if (equalIgnoringCase(name, "color") || equalIgnoringCase(name, "face") ||
                equalIgnoringCase(name, "size")) {
                tag.fontAttribute = true;
            }
            std::optional<std::string_view>* kept = nullptr;
            if (equalIgnoringCase(name, "id") && !tag.id) {
                kept = &tag.id;
            } else if (equalIgnoringCase(name, "class") && !tag.classes) {
                kept = &tag.classes;
            }
            if (kept != nullptr) {
                *kept = std::string_view();
            }
            while (at < m_s.size() && isSpace(m_s[at])) {
                ++at;
            }
            if (at >= m_s.size() || m_s[at] != '=') {
                continue;
            }
            ++at;
            while (at < m_s.size() && isSpace(m_s[at])) {
                ++at;
            }
            if (at >= m_s.size()) {
                return false;
            }
            const char quote = m_s[at];
            if (quote == '"' || quote == '\'') {
                const std::size_t end = m_s.find(quote, at + 1);
                if (end == std::string_view::npos) {
                    return false;
                }
                if (kept != nullptr) {
                    *kept = m_s.substr(at + 1, end - at - 1);
                }
                at = end + 1;
            } else if (quote != '>') {
                const std::size_t valueStart = at;
                while (at < m_s.size() && !isSpace(m_s[at]) && m_s[at] != '>') {
                    ++at;
                }
                if (kept != nullptr) {
                    *kept = m_s.substr(valueStart, at - valueStart);
                }
            }
        }
    }

    static GumboTag tagOf(std::string_view name) {
        char lowered[16];
        if (name.size() > sizeof lowered) {
            return GUMBO_TAG_UNKNOWN;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            lowered[i] = lower(name[i]);
        }
        return tagNamed(std::string_view(lowered, name.size()));
    }

    // The text up to the end tag named name (as "</name" followed by a blank, '/' or '>'), and
    // m_at past that end tag; the rest of the page when there is none.
    std::string_view rawText(std::string_view name) {
        std::size_t from = m_at;
        while (true) {
            const std::size_t at = m_s.find("</", from);
            if (at == std::string_view::npos) {
                const std::string_view text = m_s.substr(m_at);
                m_at = m_s.size();
                return text;
            }
            const std::size_t after = at + 2 + name.size();
            if (equalIgnoringCase(m_s.substr(at + 2, name.size()), name) &&
                (after >= m_s.size() || isSpace(m_s[after]) || m_s[after] == '/' ||
                 m_s[after] == '>')) {
                const std::string_view text = m_s.substr(m_at, at - m_at);
                Tag tag;
                std::size_t end = at + 2;
                m_at = readTag(end, tag) ? end : m_s.size();
                return text;
            }
            from = at + 2;
        }
    }

    // A script's text, with the escapes that keep "</script>" inside "<!-- <script> ... -->"
    // from ending it; m_at past its end tag.
    void skipScript() {
        enum class State { Data, Escaped, DoubleEscaped } state = State::Data;
        std::size_t at = m_at;
        const auto scriptTagAt = [this](std::size_t from) {
            const std::size_t after = from + 6;
            return startsWithLower(m_s.substr(from), "script") &&
                   (after >= m_s.size() || isSpace(m_s[after]) || m_s[after] == '/' ||
                    m_s[after] == '>');
        };
        while (true) {
            const std::size_t next =
                state == State::Data ? m_s.find('<', at) : m_s.find_first_of("<-", at);
            if (next == std::string_view::npos) {
                m_at = m_s.size();
                return;
            }
            if (m_s[next] == '-') {
                if (m_s.compare(next, 3, "-->") == 0) {
                    state = State::Data;
                    at = next + 3;
                } else {
                    at = next + 1;
                }
                continue;
            }
            if (m_s.compare(next + 1, 1, "/") == 0 && scriptTagAt(next + 2)) {
                if (state == State::DoubleEscaped) {
                    state = State::Escaped;
                    at = next + 8;
                    continue;
                }
                Tag tag;
                std::size_t end = next + 2;
                m_at = readTag(end, tag) ? end : m_s.size();
                return;
            }
            if (state == State::Data && m_s.compare(next + 1, 3, "!--") == 0) {
                state = State::Escaped;
                // "<!-->" closes at once: the dashes of "<!--" count towards "-->".
                at = next + 2;
                continue;
            }
            if (state == State::Escaped && scriptTagAt(next + 1)) {
                state = State::DoubleEscaped;
                at = next + 7;
                continue;
            }
            at = next + 1;
        }
    }

    // The text of raw text elements, where the tokenizer makes NUL a U+FFFD.
    void rawCharacters(std::string_view text) {
        for (std::size_t nul = text.find('\0'); nul != std::string_view::npos;
             nul = text.find('\0')) {
            characters(text.substr(0, nul));
            characters("\xEF\xBF\xBD");
            text.remove_prefix(nul + 1);
        }
        characters(text);
    }

    // Text with its character references decoded, as title and textarea hold it.
    void decodedText(std::string_view text) {
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t amp = text.find('&', at);
            if (amp == std::string_view::npos) {
                rawCharacters(text.substr(at));
                return;
            }
            rawCharacters(text.substr(at, amp - at));
            at = amp;
            m_decoded.clear();
            characterReference(text, at, m_decoded);
            characters(m_decoded);
        }
    }

    // Tree construction -------------------------------------------------------------------------

    void characters(std::string_view text) {
        if (m_mode != Mode::Body) {
            const auto* first = std::find_if(text.begin(), text.end(),
                                             [](char c) { return !isSpace(c) && c != '\v'; });
            if (first == text.end()) {
                return;
            }
            m_begun = true;
            text.remove_prefix(static_cast<std::size_t>(first - text.begin()));
            beginBody();
        }
        if (m_framesetOk && std::any_of(text.begin(), text.end(),
                                        [](char c) { return !isSpace(c) && c != '\v'; })) {
            m_framesetOk = false;
        }
        if (m_hidden > 0) {
            return;
        }
        if (!tracking() || m_open.empty()) {
            m_lines.text(text);
            return;
        }
        // Text that a table holds directly stands before the table, in the table's parent.
        std::size_t owner = m_open.size() - 1;
        while (owner > 0 && fosters(m_open[owner]) &&
               std::any_of(text.begin(), text.end(), [](char c) { return !isSpace(c); })) {
            --owner;
        }
        const Open& open = m_open[owner];
        if (!open.quiet) {
            m_lines.text(text);
        }
        if (open.entry != kNoEntry) {
            if (m_blanks.size() <= open.entry) {
                m_blanks.resize(open.entry + 1, false);
            }
            bool pending = m_blanks[open.entry];
            appendCollapsed((*m_placed)[open.entry].text, pending, text);
            m_blanks[open.entry] = pending;
        }
    }

    static bool fosters(const Open& open) {
        if (open.foreign) {
            return false;
        }
        switch (open.tag) {
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_TR:
            return true;
        default:
            return false;
        }
    }

    // The head has ended: the body begins, as the parser begins it when something of the body
    // appears.
    void beginBody(const Tag* tag = nullptr) {
        m_mode = Mode::Body;
        push({GUMBO_TAG_BODY, {}}, tag);
    }

    static bool integrationPoint(const Open& open) {
        return open.foreign && page::integrationPoint(open.tag, open.math);
    }

    bool foreignCurrent(bool orIntegrationPoint) const {
        return !m_open.empty() && m_open.back().foreign &&
               (orIntegrationPoint || !integrationPoint(m_open.back()));
    }

    // Line ends and cell gaps count only where the text is seen.
    void lineBreak() {
        if (m_hidden == 0) {
            m_lines.endLine();
        }
    }
    void cellBreak() {
        if (m_hidden == 0) {
            m_lines.separate();
        }
    }

    void push(Open open, const Tag* tag = nullptr) {
        if (blockElement(open.tag) && !open.implied) {
            lineBreak();
        }
        if (m_open.size() >= kMaxOpen) {
            return;
        }
        place(open, tag);
        const bool implied = open.implied;
        m_open.push_back(std::move(open));
        Open& pushed = m_open.back();
        pushed.breaks = blockElement(pushed.tag) && m_hidden == 0 && !implied;
        if (!pushed.foreign) {
            ++m_openOfTag[pushed.tag];
        }
        if (pushed.hidden) {
            ++m_hidden;
        }
    }

    // An element the parser makes and closes at once (a void one, or one whose text is read
    // whole): it takes a position among its parent's children.
    void countChild() {
        if (tracking() && m_hidden == 0 && !m_open.empty() && !m_open.back().hidden &&
            m_open.size() < kMaxOpen) {
            ++m_open.back().children;
        }
    }

    // The same for such an element with text (a title or textarea in the body, xmp, ...): the
    // text read meanwhile is its own.
    template <typename Read> void alone(const Tag& tag, Read read) {
        if (!tracking() || m_hidden > 0 || m_open.size() >= kMaxOpen) {
            countChild();
            read();
            return;
        }
        Open open{tag.tag, tag.tag == GUMBO_TAG_UNKNOWN ? tag.name : std::string_view{}};
        place(open, &tag);
        m_open.push_back(std::move(open));
        const std::size_t at = m_open.size() - 1;
        read();
        if (m_open.size() > at) {
            m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }

    // Inside a table, the section or row the parser makes for a row or cell whose own was left
    // out.
    void impliedTableParts(GumboTag t) {
        if (!tracking() || m_open.empty()) {
            return;
        }
        if (m_open.back().tag == GUMBO_TAG_TABLE && !m_open.back().foreign) {
            Open body{GUMBO_TAG_TBODY, {}};
            body.implied = true;
            push(std::move(body));
        }
        const GumboTag current = m_open.back().tag;
        if ((t == GUMBO_TAG_TD || t == GUMBO_TAG_TH) &&
            (current == GUMBO_TAG_TBODY || current == GUMBO_TAG_THEAD ||
             current == GUMBO_TAG_TFOOT)) {
            Open row{GUMBO_TAG_TR, {}};
            row.implied = true;
            push(std::move(row));
        }
    }

    // Closes the open elements from index on.
    void popTo(std::size_t index) {
        bool block = false;
        while (m_open.size() > index) {
            const Open& open = m_open.back();
            block = block || open.breaks;
            if (open.hidden) {
                --m_hidden;
            }
            if (open.fromHead) {
                m_mode = Mode::BeforeBody;
            }
            if (!open.foreign) {
                --m_openOfTag[open.tag];
            }
            m_open.pop_back();
        }
        if (block) {
            m_lines.endLine();
        }
    }

    enum class Scope { Default, ListItem, Button, Table };

    static bool endsScope(const Open& open, Scope scope) {
        if (open.foreign) {
            return integrationPoint(open);
        }
        switch (open.tag) {
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TEMPLATE:
            return true;
        case GUMBO_TAG_APPLET:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
        case GUMBO_TAG_MARQUEE:
        case GUMBO_TAG_OBJECT:
            return scope != Scope::Table;
        case GUMBO_TAG_OL:
        case GUMBO_TAG_UL:
            return scope == Scope::ListItem;
        case GUMBO_TAG_BUTTON:
            return scope == Scope::Button;
        default:
            return false;
        }
    }

    // The index of the innermost open HTML element that matches, when no element that ends the
    // scope stands above it; -1 otherwise.
    template <typename Matches> std::ptrdiff_t inScope(Matches matches, Scope scope) const {
        for (std::size_t i = m_open.size(); i > 0; --i) {
            const Open& open = m_open[i - 1];
            if (!open.foreign && matches(open)) {
                return static_cast<std::ptrdiff_t>(i - 1);
            }
            if (endsScope(open, scope)) {
                return -1;
            }
        }
        return -1;
    }

    std::ptrdiff_t tagInScope(GumboTag tag, Scope scope = Scope::Default) const {
        // Most searches are for an element that is not open at all: no walk then.
        if (m_openOfTag[tag] == 0) {
            return -1;
        }
        return inScope([tag](const Open& open) { return open.tag == tag; }, scope);
    }

    void closeIfInScope(GumboTag tag, Scope scope = Scope::Default) {
        if (const std::ptrdiff_t at = tagInScope(tag, scope); at >= 0) {
            popTo(static_cast<std::size_t>(at));
        }
    }

    void closeP() { closeIfInScope(GUMBO_TAG_P, Scope::Button); }

    // A frameset page shows nothing but the text of its noframes elements.
    void beginFrameset() {
        m_framesetOk = false;
        m_frameset = true;
        ++m_hidden;
    }

    // Closes the current element when it is an HTML element of that tag.
    void closeCurrent(GumboTag tag) {
        if (!m_open.empty() && !m_open.back().foreign && m_open.back().tag == tag) {
            popTo(m_open.size() - 1);
        }
    }

    // The index of the select whose content is being read (the current element, or one of its
    // options or option groups); -1 outside a select.
    std::ptrdiff_t openSelect() const {
        for (std::size_t i = m_open.size(); i > 0; --i) {
            const Open& open = m_open[i - 1];
            if (open.foreign) {
                return -1;
            }
            if (open.tag == GUMBO_TAG_SELECT) {
                return static_cast<std::ptrdiff_t>(i - 1);
            }
            if (open.tag != GUMBO_TAG_OPTION && open.tag != GUMBO_TAG_OPTGROUP) {
                return -1;
            }
        }
        return -1;
    }

    // An li, dd or dt closes the open one of its kind, unless a special element other than
    // address, div and p stands between.
    void closeListItem(bool (*kind)(GumboTag)) {
        for (std::size_t i = m_open.size(); i > 0; --i) {
            const Open& open = m_open[i - 1];
            if (!open.foreign && kind(open.tag)) {
                popTo(i - 1);
                return;
            }
            if (open.foreign || (isSpecial(open.tag) && open.tag != GUMBO_TAG_ADDRESS &&
                                 open.tag != GUMBO_TAG_DIV && open.tag != GUMBO_TAG_P)) {
                return;
            }
        }
    }

    void startTag(const Tag& tag) {
        m_begun = true;
        if (m_mode == Mode::HeadNoscript) {
            switch (tag.tag) {
            case GUMBO_TAG_BASEFONT:
            case GUMBO_TAG_BGSOUND:
            case GUMBO_TAG_LINK:
            case GUMBO_TAG_META:
            case GUMBO_TAG_HTML:
            case GUMBO_TAG_HEAD:
            case GUMBO_TAG_NOSCRIPT:
                return;
            case GUMBO_TAG_NOFRAMES:
            case GUMBO_TAG_STYLE:
                rawText(tag.name);
                return;
            default:
                // Anything else closes the noscript and then the head.
                m_mode = Mode::BeforeBody;
                break;
            }
        }
        if (m_mode == Mode::BeforeBody) {
            if (tag.tag == GUMBO_TAG_HTML && !std::exchange(m_htmlSeen, true) && tracking()) {
                setHtml(stepOf("html", &tag, 0));
            }
            switch (tag.tag) {
            case GUMBO_TAG_HTML:
            case GUMBO_TAG_HEAD:
            case GUMBO_TAG_BASE:
            case GUMBO_TAG_BASEFONT:
            case GUMBO_TAG_BGSOUND:
            case GUMBO_TAG_LINK:
            case GUMBO_TAG_META:
                return;
            case GUMBO_TAG_TITLE:
            case GUMBO_TAG_NOFRAMES:
            case GUMBO_TAG_STYLE:
                rawText(tag.name);
                return;
            case GUMBO_TAG_SCRIPT:
                skipScript();
                return;
            case GUMBO_TAG_TEMPLATE: {
                // Its content is read as a body's is, and hidden; the head goes on after it.
                m_mode = Mode::Body;
                Open open{GUMBO_TAG_TEMPLATE, {}};
                open.hidden = true;
                open.fromHead = true;
                push(std::move(open));
                return;
            }
            case GUMBO_TAG_NOSCRIPT:
                if (!m_afterHead) {
                    m_mode = Mode::HeadNoscript;
                    return;
                }
                beginBody();
                break;
            case GUMBO_TAG_FRAMESET:
                m_mode = Mode::Body;
                beginFrameset();
                return;
            case GUMBO_TAG_BODY:
                beginBody(&tag);
                return;
            default:
                beginBody();
                break;
            }
        }
        bodyStartTag(tag);
    }

    void bodyStartTag(const Tag& tag) {
        if (foreignCurrent(false)) {
            const bool breaksOut = breaksOutOfForeignContent(tag.tag) ||
                                   (tag.tag == GUMBO_TAG_FONT && tag.fontAttribute);
            if (!breaksOut) {
                if (!tag.selfClosing) {
                    Open open{tag.tag, tag.name};
                    open.foreign = true;
                    open.math = m_open.back().math;
                    push(std::move(open), &tag);
                }
                return;
            }
            // The SVG or MathML content ends here: its open elements close.
            std::size_t at = m_open.size();
            while (at > 0 && m_open[at - 1].foreign && !integrationPoint(m_open[at - 1])) {
                --at;
            }
            popTo(at);
        }
        const GumboTag t = tag.tag;
        if (const std::ptrdiff_t select = openSelect(); select >= 0) {
            // Inside a select only options and a few others count; what closes it is read
            // again after it.
            switch (t) {
            case GUMBO_TAG_OPTION:
            case GUMBO_TAG_OPTGROUP:
                closeCurrent(GUMBO_TAG_OPTION);
                if (t == GUMBO_TAG_OPTGROUP) {
                    closeCurrent(GUMBO_TAG_OPTGROUP);
                }
                push({t, {}}, &tag);
                return;
            case GUMBO_TAG_SELECT:
                popTo(static_cast<std::size_t>(select));
                return;
            case GUMBO_TAG_INPUT:
            case GUMBO_TAG_KEYGEN:
            case GUMBO_TAG_TEXTAREA:
                popTo(static_cast<std::size_t>(select));
                break;
            case GUMBO_TAG_SCRIPT:
            case GUMBO_TAG_TEMPLATE:
                break;
            default:
                return;
            }
        }
        if (tablePart(t) && tagInScope(GUMBO_TAG_TABLE, Scope::Table) < 0) {
            return;
        }
        if (t == GUMBO_TAG_FRAMESET && m_framesetOk) {
            // A frameset before anything of the body takes the body's place.
            beginFrameset();
            return;
        }
        if (t == GUMBO_TAG_NOFRAMES && m_frameset) {
            // The one text a frameset page shows.
            --m_hidden;
            rawCharacters(rawText(tag.name));
            ++m_hidden;
            return;
        }
        if (endsFramesetOk(t)) {
            m_framesetOk = false;
        }
        switch (t) {
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_FRAMESET:
        case GUMBO_TAG_FRAME:
            return;
        case GUMBO_TAG_BR:
            countChild();
            lineBreak();
            return;
        case GUMBO_TAG_HR:
            closeP();
            countChild();
            lineBreak();
            return;
        case GUMBO_TAG_SCRIPT:
            countChild();
            skipScript();
            return;
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_IFRAME:
            countChild();
            rawText(tag.name);
            return;
        case GUMBO_TAG_XMP:
            closeP();
            alone(tag, [&] { rawCharacters(rawText(tag.name)); });
            return;
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
            alone(tag, [&] { rawCharacters(rawText(tag.name)); });
            return;
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_TEXTAREA:
            alone(tag, [&] { decodedText(rawText(tag.name)); });
            return;
        case GUMBO_TAG_PLAINTEXT:
            closeP();
            alone(tag, [&] {
                rawCharacters(m_s.substr(m_at));
                m_at = m_s.size();
            });
            return;
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_OBJECT: {
            Open open{t, {}};
            open.hidden = true;
            push(std::move(open), &tag);
            return;
        }
        case GUMBO_TAG_SVG:
        case GUMBO_TAG_MATH:
            if (tag.selfClosing) {
                countChild();
            } else {
                Open open{t, {}};
                open.hidden = true;
                open.foreign = true;
                open.math = t == GUMBO_TAG_MATH;
                push(std::move(open), &tag);
            }
            return;
        case GUMBO_TAG_LI:
            closeListItem([](GumboTag open) { return open == GUMBO_TAG_LI; });
            break;
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DT:
            closeListItem(
                [](GumboTag open) { return open == GUMBO_TAG_DD || open == GUMBO_TAG_DT; });
            break;
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
            if (const std::ptrdiff_t cell = inScope(
                    [](const Open& open) {
                        return open.tag == GUMBO_TAG_TD || open.tag == GUMBO_TAG_TH;
                    },
                    Scope::Table);
                cell >= 0) {
                popTo(static_cast<std::size_t>(cell));
            }
            cellBreak();
            impliedTableParts(t);
            push({t, {}}, &tag);
            return;
        case GUMBO_TAG_TR:
            closeIfInScope(GUMBO_TAG_TR, Scope::Table);
            impliedTableParts(t);
            push({t, {}}, &tag);
            return;
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TFOOT:
            if (const std::ptrdiff_t section = inScope(
                    [](const Open& open) {
                        return open.tag == GUMBO_TAG_TBODY || open.tag == GUMBO_TAG_THEAD ||
                               open.tag == GUMBO_TAG_TFOOT;
                    },
                    Scope::Table);
                section >= 0) {
                popTo(static_cast<std::size_t>(section));
            }
            push({t, {}}, &tag);
            return;
        case GUMBO_TAG_OPTION:
        case GUMBO_TAG_OPTGROUP:
            closeCurrent(GUMBO_TAG_OPTION);
            push({t, {}}, &tag);
            return;
        default:
            break;
        }
        if (closesP(t) && !(t == GUMBO_TAG_TABLE && m_quirks)) {
            closeP();
        }
        if (isHeading(t) && !m_open.empty() && isHeading(m_open.back().tag)) {
            popTo(m_open.size() - 1);
        }
        if (isVoid(t)) {
            countChild();
            return;
        }
        push({t, t == GUMBO_TAG_UNKNOWN ? tag.name : std::string_view{}}, &tag);
    }

    void endTag(const Tag& tag) {
        m_begun = true;
        const GumboTag t = tag.tag;
        if (m_mode == Mode::HeadNoscript) {
            if (t == GUMBO_TAG_NOSCRIPT) {
                m_mode = Mode::BeforeBody;
                return;
            }
            if (t != GUMBO_TAG_BR) {
                return;
            }
            m_mode = Mode::BeforeBody;
        }
        if (m_mode == Mode::BeforeBody) {
            if (t == GUMBO_TAG_HEAD) {
                m_afterHead = true;
                return;
            }
            if (t != GUMBO_TAG_BODY && t != GUMBO_TAG_HTML && t != GUMBO_TAG_BR) {
                return;
            }
            beginBody();
        }
        if (foreignCurrent(true)) {
            // Inside SVG or MathML an end tag closes the nearest open element of its name, as
            // far as the foreign elements reach.
            for (std::size_t i = m_open.size(); i > 0 && m_open[i - 1].foreign; --i) {
                const Open& open = m_open[i - 1];
                const bool same =
                    t != GUMBO_TAG_UNKNOWN ? open.tag == t : equalIgnoringCase(open.name, tag.name);
                if (same) {
                    popTo(i - 1);
                    return;
                }
            }
        }
        if (const std::ptrdiff_t select = openSelect(); select >= 0) {
            switch (t) {
            case GUMBO_TAG_OPTGROUP:
                if (m_open.size() >= 2 && m_open.back().tag == GUMBO_TAG_OPTION &&
                    m_open[m_open.size() - 2].tag == GUMBO_TAG_OPTGROUP) {
                    closeCurrent(GUMBO_TAG_OPTION);
                }
                closeCurrent(GUMBO_TAG_OPTGROUP);
                return;
            case GUMBO_TAG_OPTION:
                closeCurrent(GUMBO_TAG_OPTION);
                return;
            case GUMBO_TAG_SELECT:
                popTo(static_cast<std::size_t>(select));
                return;
            case GUMBO_TAG_TEMPLATE:
                break;
            default:
                return;
            }
        }
        switch (t) {
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_HTML:
            // What follows is still the body's.
            return;
        case GUMBO_TAG_BR:
            countChild();
            lineBreak();
            return;
        case GUMBO_TAG_P:
            // A p closed where none is open is an empty one: a line ends either way.
            if (tagInScope(GUMBO_TAG_P, Scope::Button) < 0) {
                countChild();
            }
            closeP();
            lineBreak();
            return;
        case GUMBO_TAG_LI:
            closeIfInScope(t, Scope::ListItem);
            return;
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
            if (m_openOfTag[GUMBO_TAG_H1] + m_openOfTag[GUMBO_TAG_H2] + m_openOfTag[GUMBO_TAG_H3] +
                    m_openOfTag[GUMBO_TAG_H4] + m_openOfTag[GUMBO_TAG_H5] +
                    m_openOfTag[GUMBO_TAG_H6] ==
                0) {
                return;
            }
            if (const std::ptrdiff_t heading =
                    inScope([](const Open& open) { return isHeading(open.tag); }, Scope::Default);
                heading >= 0) {
                popTo(static_cast<std::size_t>(heading));
            }
            return;
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TFOOT:
            closeIfInScope(t, Scope::Table);
            return;
        default:
            break;
        }
        if (m_openOfTag[t] == 0 && t != GUMBO_TAG_UNKNOWN) {
            return;
        }
        if (isFormatting(t)) {
            // Misnested formatting is rebuilt around the blocks inside it; for the lines only
            // its end matters.
            for (std::size_t i = m_open.size(); i > 0; --i) {
                const Open& open = m_open[i - 1];
                if (open.tag == t && !open.foreign) {
                    --m_openOfTag[t];
                    m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(i - 1));
                    return;
                }
                if (endsScope(open, Scope::Default)) {
                    return;
                }
            }
            return;
        }
        if (closedInScope(t)) {
            closeIfInScope(t);
            return;
        }
        // Any other end tag closes the nearest open element of its name, but not past a special
        // one.
        for (std::size_t i = m_open.size(); i > 0; --i) {
            const Open& open = m_open[i - 1];
            const bool same = !open.foreign && open.tag == t &&
                              (t != GUMBO_TAG_UNKNOWN || equalIgnoringCase(open.name, tag.name));
            if (same) {
                popTo(i - 1);
                return;
            }
            if (open.foreign ? integrationPoint(open) : isSpecial(open.tag)) {
                return;
            }
        }
    }

    std::string_view m_s;
    std::size_t m_at = 0;
    Mode m_mode = Mode::BeforeBody;
    bool m_afterHead = false;
    bool m_htmlSeen = false;
    bool m_begun = false;     // a tag or text came: a doctype is no longer one
    bool m_quirks = true;     // until a doctype says otherwise
    bool m_framesetOk = true; // no text or element yet that a frameset would not replace
    bool m_frameset = false;
    std::vector<Open> m_open;
    std::array<std::uint32_t, GUMBO_TAG_LAST + 1> m_openOfTag{}; // HTML elements in m_open
    std::size_t m_hidden = 0;                                    // hidden elements open
    LineBuilder m_lines;
    std::string m_decoded;
    const std::vector<Place>* m_quiet = nullptr;
    std::vector<PlacedText>* m_placed = nullptr;
    std::vector<std::uint16_t> m_htmlCandidates;
    std::string m_htmlPlace;
    std::vector<bool> m_blanks; // of each own text in m_placed: a blank waits to be added
};

} // namespace

std::vector<std::string> streamedVisibleText(std::string_view page, std::string_view contentType) {
    return streamedVisibleText(page, contentType, {});
}

std::vector<std::string> streamedVisibleText(std::string_view page, std::string_view contentType,
                                             const std::vector<Place>& quiet) {
    if (beyondReadBound(page)) {
        return digestOnlyText(page);
    }
    const std::string characters = pageCharacters(page, contentType);
    if (!looksLikeHtml(characters)) {
        return detail::plainTextLines(characters);
    }
    std::string replaced;
    return TextStream(parserCharacters(characters, replaced), &quiet).read();
}

std::vector<PlacedText> streamedPlacedTexts(std::string_view page, std::string_view contentType) {
    std::vector<PlacedText> placed;
    if (beyondReadBound(page)) {
        return placed;
    }
    const std::string characters = pageCharacters(page, contentType);
    if (!looksLikeHtml(characters)) {
        return placed;
    }
    std::string replaced;
    TextStream(parserCharacters(characters, replaced), nullptr, &placed).read();
    return placed;
}

void appendPlaceIdentifier(std::string& out, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool digit = c >= '0' && c <= '9';
        const bool leadingDigit = digit && (i == 0 || (i == 1 && name[0] == '-'));
        if (c >= 0x80 || c == '_' || (c == '-' && !(i == 0 && name.size() == 1)) ||
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (digit && !leadingDigit)) {
            out += static_cast<char>(c);
        } else {
            static constexpr char kDigits[] = "0123456789abcdef";
            out += '\\';
            if (c >= 0x10) {
                out += kDigits[c >> 4];
            }
            out += kDigits[c & 0xF];
            out += ' ';
        }
    }
}

namespace {

// An identifier as appendPlaceIdentifier writes it, from at; empty when none stands there.
std::string readIdentifier(std::string_view text, std::size_t& at) {
    std::string out;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\\') {
            std::size_t end = at + 1;
            unsigned int code = 0;
            while (end < text.size() && end < at + 7 && isHexDigit(text[end])) {
                const char h = lower(text[end]);
                code = code * 16 + static_cast<unsigned int>(isDigit(h) ? h - '0' : h - 'a' + 10);
                ++end;
            }
            if (end == at + 1 || code == 0 || code >= 0x80) {
                return {}; // not written by appendPlaceIdentifier
            }
            if (end < text.size() && text[end] == ' ') {
                ++end;
            }
            out += static_cast<char>(code);
            at = end;
        } else if (c >= 0x80 || c == '_' || c == '-' || isAlnum(static_cast<char>(c))) {
            out += static_cast<char>(c);
            ++at;
        } else {
            break;
        }
    }
    return out;
}

} // namespace

std::optional<Place> parsePlace(std::string_view text) {
    Place place;
    std::size_t at = 0;
    while (true) {
        PlaceStep step;
        step.name = store::asciiLowered(readIdentifier(text, at));
        if (step.name.empty()) {
            return std::nullopt;
        }
        while (at < text.size() && (text[at] == '#' || text[at] == '.')) {
            const char kind = text[at++];
            std::string name = readIdentifier(text, at);
            if (name.empty() || (kind == '#' && !step.id.empty())) {
                return std::nullopt;
            }
            (kind == '#' ? step.id : step.classes.emplace_back()) = std::move(name);
        }
        constexpr std::string_view kNth = ":nth-child(";
        if (text.substr(at, kNth.size()) == kNth) {
            at += kNth.size();
            const std::size_t digits = at;
            while (at < text.size() && isDigit(text[at]) && at - digits < 9) {
                step.position = step.position * 10 + static_cast<std::size_t>(text[at] - '0');
                ++at;
            }
            if (at == digits || step.position == 0 || at >= text.size() || text[at] != ')') {
                return std::nullopt;
            }
            ++at;
        }
        place.push_back(std::move(step));
        if (at == text.size()) {
            break;
        }
        if (text.substr(at, 3) != " > ") {
            return std::nullopt;
        }
        at += 3;
    }
    // A place begins at the document's element: anything else is a selector of another kind.
    if (place.front().name != "html" || place.front().position != 0) {
        return std::nullopt;
    }
    return place;
}

} // namespace korvane::page
