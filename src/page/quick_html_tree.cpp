/*
 * Builds a gumbo-shaped tree straight from a page that keeps to a common subset of HTML, and gives
 * up as soon as the page needs more of the parsing algorithm. quickHtmlTree first refuses text
 * that plainCharacters does not pass, then Builder::run walks the input once. Each '<' goes to
 * markup, which reads comments, a plain doctype and tags and hands tags to startTag or endTag;
 * each '&' goes to characterReference; runs of other text go to characters. The tag handlers
 * follow the insertion mode in m_mode against the stack of open elements and the list of active
 * formatting elements. Text is buffered and written as one node when the next element, comment or
 * pop comes. Any case left out throws Decline, caught only in quickHtmlTree, which then returns
 * null.
 */
#include "quick_html_tree.h"

#include "store/text.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korvane::page {

namespace {

// One named character reference. Both strings come from the included table, which findEntity needs
// sorted by name in byte order.
struct Entity {
    std::string_view name; // without '&'; the legacy ones without ';' as well
    std::string_view text;
};

constexpr Entity kEntities[] = {
#include "html_entities.inc"
};

// A binary search for an exact name. A name with ';' matches only an entry that has it, so
// characterReference asks with the ';' and then without it.
const Entity* findEntity(std::string_view name) {
    const auto* it =
        std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                         [](const Entity& e, std::string_view n) { return e.name < n; });
    return it != std::end(kEntities) && it->name == name ? it : nullptr;
}

// gumbo's own lookup of a tag name compares it with every name it knows, one after the other:
// a sizeable part of a parse. The names are sorted once and searched.
GumboTag tagNamed(std::string_view name) {
    struct Named {
        std::string_view name;
        GumboTag tag;
    };
    // Built once, on first use, from every tag gumbo numbers below GUMBO_TAG_UNKNOWN, and sorted
    // so lower_bound can search it. The names are lower case, so callers lower a name first.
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
    // A name gumbo does not know, or an empty one, gives GUMBO_TAG_UNKNOWN.
    return it != kNames.end() && it->name == name ? it->tag : GUMBO_TAG_UNKNOWN;
}

// Thrown where the page needs a part of the parsing algorithm this builder leaves to gumbo.
struct Decline {};

// Throws Decline, which quickHtmlTree turns into a null result. Memory already taken through the
// allocator is not given back here.
[[noreturn]] void decline() {
    throw Decline{};
}

// No '\r' here: plainCharacters refuses any carriage return, so none reaches the builder.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f';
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

// Counts '\r' as a blank as well; text that passes becomes a GUMBO_NODE_WHITESPACE node.
bool allSpace(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return isSpace(c) || c == '\r'; });
}

// Only text is lowered, so prefix must already be lower case: "<!DOCTYPE" matches "doctype".
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Code points the parser reports and may replace: controls, surrogates, noncharacters.
bool unusualCodePoint(std::uint32_t code) {
    // Below 0x20 only tab, line feed and form feed are ordinary; carriage return counts as
    // unusual.
    if (code < 0x20) {
        return code != '\t' && code != '\n' && code != '\f';
    }
    // (code & 0xFFFE) == 0xFFFE catches the last two code points of every plane, such as U+FFFE,
    // U+FFFF and U+1FFFF.
    return (code >= 0x7F && code <= 0x9F) || (code >= 0xD800 && code <= 0xDFFF) ||
           (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE || code > 0x10FFFF;
}

// Most of a page is plain ASCII: it is read eight bytes at a time, each byte tested at once.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;

std::uint64_t eightBytes(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Whether a byte of word is zero.
bool anyZeroByte(std::uint64_t word) {
    // Subtracting one from a zero byte borrows and sets its top bit, and ~word keeps that bit only
    // where the byte was below 0x80. Example: 0x00 gives 0xFF and survives the mask, while 0x80
    // gives 0x7F and does not. A borrow spreads only above a byte that is already zero, so the
    // answer for the word as a whole holds.
    return ((word - kEveryByte) & ~word & kTopBits) != 0;
}

// Whether a byte of word is outside the printable ASCII characters (0x20 to 0x7E).
bool anyUnprintableByte(std::uint64_t word) {
    // below: a byte under 0x20 wraps to 0xE0 or more when 0x20 is taken off, and its complement
    // keeps the top bit; 0x1F gives 0xFF. above: 0x7F plus one reaches 0x80, and bytes from 0x80
    // up already have the bit. A carry or borrow crosses only from a byte already caught, such as
    // 0xFF plus one.
    const std::uint64_t below = (word - kEveryByte * 0x20) & ~word;
    const std::uint64_t above = (word + kEveryByte) | word; // 0x7F and up reach the top bit
    return ((below | above) & kTopBits) != 0;
}

// Where the next '<' or '&' of text is, from at; text.size() when there is none.
std::size_t nextMarkup(std::string_view text, std::size_t at) {
    // Eight bytes per step while a whole word fits. The loop stops at the first word holding
    // either byte, and the byte loop below then finds its exact place and handles the last few
    // bytes.
    for (; at + 8 <= text.size(); at += 8) {
        const std::uint64_t word = eightBytes(text.data() + at);
        // XOR with the repeated byte turns each matching byte into zero.
        if (anyZeroByte(word ^ (kEveryByte * '<')) || anyZeroByte(word ^ (kEveryByte * '&'))) {
            break;
        }
    }
    while (at < text.size() && text[at] != '<' && text[at] != '&') {
        ++at;
    }
    return at;
}

// Well-formed UTF-8 without any code point the parser treats in a special way.
bool plainCharacters(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    // A leading byte order mark counts as special too and is refused.
    if (text.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        return false;
    }
    while (p < end) {
        // Eight printable ASCII bytes are passed at once; any other byte is examined alone.
        if (end - p >= 8 && !anyUnprintableByte(eightBytes(reinterpret_cast<const char*>(p)))) {
            p += 8;
            continue;
        }
        const unsigned char c = *p;
        if (c >= 0x20 && c < 0x7F) {
            ++p;
            continue;
        }
        std::uint32_t code = 0;
        int more = 0;
        // A control byte or 0x7F: unusualCodePoint below refuses all but tab, line feed and form
        // feed.
        if (c < 0x80) {
            code = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            code = c & 0x1F;
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            code = c & 0x0F;
            more = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            code = c & 0x07;
            more = 3;
        } else {
            return false;
        }
        // A sequence needs more + 1 bytes, so one cut off by the end of the text is refused.
        if (end - p <= more) {
            return false;
        }
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Two-byte overlongs are already excluded by starting at 0xC2. Example: 0xC3 0xA9 gives
        // (0x03 << 6) | 0x29 = 0xE9, which is ordinary. Surrogates and values past 0x10FFFF are
        // refused by unusualCodePoint.
        const bool overlong = (more == 2 && code < 0x800) || (more == 3 && code < 0x10000);
        if (overlong || unusualCodePoint(code)) {
            return false;
        }
        p += more + 1;
    }
    return true;
}

// A character reference at text[at] (an '&'), decoded into out as the tokenizer does; at moves
// past what it took. Numeric references to code points the parser replaces are declined.
void characterReference(std::string_view text, std::size_t& at, bool inAttribute,
                        std::string& out) {
    // start stays at the '&' so that text not taken as a reference can be copied as written.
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
            // An eighth digit is left to gumbo, so code never passes 0xFFFFFFF in hex or 9,999,999
            // in decimal and cannot wrap.
            if (i - digits >= 7) {
                decline();
            }
            const char c = lower(text[i]);
            code = code * (hex ? 16 : 10) +
                   static_cast<std::uint32_t>(isDigit(c) ? c - '0' : c - 'a' + 10);
            ++i;
        }
        // No digits: "&#" or "&#x" is kept as literal text.
        if (i == digits) {
            out.append(text.substr(start, i - start));
            at = i;
            return;
        }
        // A missing ';' is accepted, as the tokenizer does.
        if (i < text.size() && text[i] == ';') {
            ++i;
        }
        // Zero and the code points the parser replaces are left to gumbo. Example: "&#128;" is
        // 0x80, a C1 control, and declines, while "&#233;" appends U+00E9.
        if (code == 0 || unusualCodePoint(code)) {
            decline();
        }
        store::appendUtf8(out, code);
        at = i;
        return;
    }
    // A named reference: end stops at the first byte that is not a letter or digit.
    std::size_t end = i;
    while (end < text.size() && isAlnum(text[end])) {
        ++end;
    }
    // An '&' followed by no letter or digit is kept as it is.
    if (end == i) {
        out += '&';
        at = i;
        return;
    }
    // The whole run of letters and digits plus ';' is tried first.
    if (end < text.size() && text[end] == ';') {
        if (const Entity* entity = findEntity(text.substr(i, end + 1 - i))) {
            out.append(entity->text);
            at = end + 1;
            return;
        }
    }
    // The longest legacy name, written without its ';'.
    for (std::size_t length = end - i; length > 0; --length) {
        // Shorter and shorter prefixes of the run are tried, so the longest legacy name wins.
        // Example, taking amp as such a name: in text, "&ampx" fails as "ampx", then finds "amp"
        // and gives "&" followed by "x".
        const Entity* entity = findEntity(text.substr(i, length));
        if (entity == nullptr) {
            continue;
        }
        const std::size_t after = i + length;
        // In an attribute, a legacy name followed by '=' or a letter or digit stays as written, so
        // href="?a&ampx" keeps "&ampx" unchanged.
        if (inAttribute && after < text.size() && (text[after] == '=' || isAlnum(text[after]))) {
            out.append(text.substr(start, after - start));
        } else {
            out.append(entity->text);
        }
        at = after;
        return;
    }
    // No name matched: the '&' and the run are copied unchanged.
    out.append(text.substr(start, end - start));
    at = end;
}

// Copies the text between '&'s as it is and passes each '&' to characterReference.
std::string decoded(std::string_view text, bool inAttribute) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, amp - at));
        at = amp;
        characterReference(text, at, inAttribute, out);
    }
    return out;
}

// The elements that go on the list of active formatting elements; startInBody adds an m_formatting
// entry for each one it opens.
bool isFormatting(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_I:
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

// Start tags that close an open p, and whose end tags close what is open inside them.
bool isBlock(GumboTag tag) {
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
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_UL:
        return true;
    default:
        return false;
    }
}

bool isHeading(GumboTag tag) {
    return tag == GUMBO_TAG_H1 || tag == GUMBO_TAG_H2 || tag == GUMBO_TAG_H3 ||
           tag == GUMBO_TAG_H4 || tag == GUMBO_TAG_H5 || tag == GUMBO_TAG_H6;
}

bool isTableSection(GumboTag tag) {
    return tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TFOOT;
}

// Elements whose end is implied by what follows them.
bool endImplied(GumboTag tag) {
    // The only elements generateImpliedEndTags pops.
    return tag == GUMBO_TAG_P || tag == GUMBO_TAG_LI || tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT;
}

// The parsing algorithm's "special" elements: an end tag never closes past them.
bool isSpecial(GumboTag tag) {
    // gumbo, older than main's place among them, walks past a main.
    if (tag == GUMBO_TAG_MAIN) {
        return false;
    }
    // Blocks, headings and table sections are all special, main excepted above.
    if (isBlock(tag) || isHeading(tag) || isTableSection(tag)) {
        return true;
    }
    switch (tag) {
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_MENUITEM:
    case GUMBO_TAG_META:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_XMP:
        return true;
    default:
        return false;
    }
}

// Start tags whose handling (or whose content's) this builder leaves to gumbo wherever they stand.
bool leftToGumbo(GumboTag tag) {
    // startTag declines for any of these before it looks at the mode.
    switch (tag) {
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_MENUITEM:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_RB:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_RT:
    case GUMBO_TAG_RTC:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_XMP:
        return true;
    default:
        return false;
    }
}

// Which set of elements ends a search of the stack for an element in scope.
enum class Scope { Default, Button, ListItem, Table };

// Table scope stops only at html, table and template. The other scopes stop at the default set,
// with button scope adding button and list item scope adding ol and ul. Example:
// inScope(GUMBO_TAG_P, Scope::Button) stops at an open button, so a p outside that button is not
// found.
bool scopeBoundary(GumboTag tag, Scope scope) {
    if (scope == Scope::Table) {
        return tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_TABLE || tag == GUMBO_TAG_TEMPLATE;
    }
    switch (tag) {
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_TEMPLATE:
        return true;
    case GUMBO_TAG_BUTTON:
        return scope == Scope::Button;
    case GUMBO_TAG_OL:
    case GUMBO_TAG_UL:
        return scope == Scope::ListItem;
    default:
        return false;
    }
}

// Reads the element's tag; node must be an element.
GumboTag tagOf(const GumboNode* node) {
    return node->v.element.tag;
}

// name is lower case and value has its character references decoded. The original views point into
// the input, the value's one including its quotes.
struct Attribute {
    std::string name;
    std::string value;
    std::string_view originalName;
    std::string_view originalValue;
};

// The tag last read. One object is reused for every tag, so its strings and attribute slots keep
// their memory from tag to tag.
struct Tag {
    bool end = false;
    std::string name;
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    std::vector<Attribute>
        attributes; // the first count are this tag's; the rest are kept for reuse
    std::size_t count = 0;
    // Set by "/>". An end tag carrying it declines, and start tags are handled the same with or
    // without it.
    bool selfClosing = false;
    // The whole tag as written, from '<' to '>', used as the element's original_tag.
    std::string_view source;
};

// A Builder is used for one page: run is called once on a fresh object. Nodes are made through
// allocate into arena, and original tags, names and values point into in, so the input must
// outlive the tree.
class Builder {
public:
    Builder(std::string_view in, std::size_t maxDepth, TreeAllocator allocate, void* arena)
        : m_in(in), m_maxDepth(maxDepth), m_allocate(allocate), m_arena(arena) {}

    GumboNode* run() {
        m_document = make<GumboNode>();
        m_document->type = GUMBO_NODE_DOCUMENT;
        m_document->v.document.name = "";
        m_document->v.document.public_identifier = "";
        m_document->v.document.system_identifier = "";
        // Quirks until an accepted doctype; readDoctype switches both this and m_quirks.
        m_document->v.document.doc_type_quirks_mode = GUMBO_DOCTYPE_QUIRKS;
        // Each pass consumes at least one byte: markup, a reference or a run of text.
        while (m_at < m_in.size()) {
            const char c = m_in[m_at];
            if (c == '<') {
                markup();
            } else if (c == '&') {
                m_scratch.clear();
                characterReference(m_in, m_at, false, m_scratch);
                characters(m_scratch);
            } else {
                // The run is searched from m_at + 1, since the byte at m_at is known to be neither
                // '<' nor '&'.
                const std::size_t end = nextMarkup(m_in, m_at + 1);
                characters(m_in.substr(m_at, end - m_at));
                m_at = end;
            }
        }
        // At the end of input the html, head and body elements are implied if still missing, and
        // pending text is written. Elements still open stay as they are.
        endOfFile();
        flushText();
        return m_document;
    }

private:
    // The insertion modes the builder follows; m_mode holds one of them and the token handlers
    // switch on it.
    enum class Mode {
        Initial,
        BeforeHtml,
        BeforeHead,
        InHead,
        AfterHead,
        InBody,
        InTable,
        InTableBody,
        InRow,
        InCell,
        AfterBody,
        AfterAfterBody
    };

    // Memory.
    template <typename T> T* make() {
        // Memory comes zeroed, so every node field and vector starts empty or null.
        void* memory = m_allocate(m_arena, sizeof(T));
        std::memset(memory, 0, sizeof(T));
        return static_cast<T*>(memory);
    }
    // A NUL-terminated copy in the arena, since gumbo's strings are C strings.
    const char* copy(std::string_view text) {
        auto* memory = static_cast<char*>(m_allocate(m_arena, text.size() + 1));
        std::memcpy(memory, text.data(), text.size());
        memory[text.size()] = '\0';
        return memory;
    }
    // Grows a gumbo vector to 4, 8, 16 and so on slots. The old array is left in the arena, not
    // freed.
    void append(GumboVector& vector, void* item) {
        if (vector.length == vector.capacity) {
            const unsigned int capacity = vector.capacity == 0 ? 4 : vector.capacity * 2;
            auto** data = static_cast<void**>(m_allocate(m_arena, capacity * sizeof(void*)));
            if (vector.length > 0) {
                std::memcpy(data, vector.data, vector.length * sizeof(void*));
            }
            vector.data = data;
            vector.capacity = capacity;
        }
        vector.data[vector.length++] = item;
    }

    // The tree.
    GumboNode* current() const { return m_stack.empty() ? m_document : m_stack.back(); }

    // index_within_parent is the child's position, taken before the append.
    void attach(GumboNode* parent, GumboNode* child) {
        GumboVector& children = parent->type == GUMBO_NODE_DOCUMENT ? parent->v.document.children
                                                                    : parent->v.element.children;
        child->parent = parent;
        child->index_within_parent = children.length;
        append(children, child);
    }

    // Pending text is written first, so it comes before the new element among the parent's
    // children.
    GumboNode* element(GumboTag tag, std::string_view source, GumboParseFlags flags) {
        flushText();
        auto* node = make<GumboNode>();
        node->type = GUMBO_NODE_ELEMENT;
        node->parse_flags = flags;
        node->v.element.tag = tag;
        node->v.element.tag_namespace = GUMBO_NAMESPACE_HTML;
        node->v.element.original_tag = GumboStringPiece{source.data(), source.size()};
        attach(current(), node);
        // The element is attached and then refused if maxDepth elements are already open, so no
        // more than maxDepth are ever open at once. Example: with maxDepth 256, the 257th nested
        // element declines.
        if (m_stack.size() >= m_maxDepth) {
            decline();
        }
        m_stack.push_back(node);
        return node;
    }

    // The tag's attributes are copied into the arena in the order written.
    GumboNode* insert(const Tag& tag) {
        GumboNode* node = element(tag.tag, tag.source, GUMBO_INSERTION_NORMAL);
        for (std::size_t i = 0; i < tag.count; ++i) {
            const Attribute& a = tag.attributes[i];
            auto* attribute = make<GumboAttribute>();
            attribute->attr_namespace = GUMBO_ATTR_NAMESPACE_NONE;
            attribute->name = copy(a.name);
            attribute->original_name =
                GumboStringPiece{a.originalName.data(), a.originalName.size()};
            attribute->value = copy(a.value);
            attribute->original_value =
                GumboStringPiece{a.originalValue.data(), a.originalValue.size()};
            append(node->v.element.attributes, attribute);
        }
        return node;
    }

    // Void elements are opened and closed at once, so they never stay on the stack.
    void insertVoid(const Tag& tag) {
        insert(tag);
        pop();
    }

    // An element the parser implies has no source text and is flagged as inserted by the parser.
    GumboNode* implied(GumboTag tag) { return element(tag, {}, GUMBO_INSERTION_BY_PARSER); }

    // Pending text goes to the element being closed before it leaves the stack.
    void pop() {
        flushText();
        m_stack.pop_back();
    }

    // A pop the page did not ask for by name: a formatting element closed that way stays in
    // the list of active formatting elements, to be reopened further on, which is left to gumbo.
    void popImplied() {
        if (isFormatting(tagOf(current()))) {
            decline();
        }
        pop();
    }

    // Callers first make sure tag is open; each element above it is closed through popImplied.
    void popUntil(GumboTag tag) {
        while (tagOf(current()) != tag) {
            popImplied();
        }
        pop();
    }

    // Pops p, li, dd and dt off the top, stopping at except or at anything else.
    void generateImpliedEndTags(GumboTag except = GUMBO_TAG_UNKNOWN) {
        while (!m_stack.empty() && endImplied(tagOf(current())) && tagOf(current()) != except) {
            pop();
        }
    }

    // Walks down from the current node: true at the first element with the tag, false at a scope
    // boundary met before it.
    bool inScope(GumboTag tag, Scope scope = Scope::Default) const {
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
            if (tagOf(*it) == tag) {
                return true;
            }
            if (scopeBoundary(tagOf(*it), scope)) {
                return false;
            }
        }
        return false;
    }

    // Like inScope, for any of h1 to h6.
    bool headingInScope() const {
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
            if (isHeading(tagOf(*it))) {
                return true;
            }
            if (scopeBoundary(tagOf(*it), Scope::Default)) {
                return false;
            }
        }
        return false;
    }

    // A p in button scope is closed together with any implied elements above it; with no such p,
    // nothing happens.
    void closeParagraph() {
        if (inScope(GUMBO_TAG_P, Scope::Button)) {
            generateImpliedEndTags(GUMBO_TAG_P);
            popUntil(GUMBO_TAG_P);
        }
    }

    // Text.
    void characters(std::string_view text) {
        // Only the first text after <pre> or <listing> loses one leading line feed. markup clears
        // the flag, so a tag in between keeps the line feed.
        if (m_skipNewline) {
            m_skipNewline = false;
            if (!text.empty() && text.front() == '\n') {
                text.remove_prefix(1);
            }
        }
        // The loop repeats only in the modes before the body, each pass taking one implied step,
        // until a mode keeps the text.
        while (!text.empty()) {
            const auto spaces = static_cast<std::size_t>(
                std::find_if(text.begin(), text.end(), [](char c) { return !isSpace(c); }) -
                text.begin());
            switch (m_mode) {
            case Mode::Initial:
            case Mode::BeforeHtml:
            case Mode::BeforeHead:
            case Mode::InHead:
            case Mode::AfterHead:
                // Blanks before the html and head elements are dropped, kept after them.
                if (m_mode == Mode::InHead || m_mode == Mode::AfterHead) {
                    addText(text.substr(0, spaces));
                }
                // Non-blank text implies the next missing element and is seen again in the new
                // mode. Example: "hi" in Initial passes through BeforeHtml, BeforeHead with html
                // implied, InHead with head implied, AfterHead with head closed, and InBody with
                // body implied, where it is kept.
                text.remove_prefix(spaces);
                if (!text.empty()) {
                    impliedStep();
                }
                continue;
            case Mode::InBody:
            case Mode::InCell:
                addText(text);
                return;
            case Mode::InTable:
            case Mode::InTableBody:
            case Mode::InRow:
            case Mode::AfterBody:
            case Mode::AfterAfterBody:
                // Text other than blanks is moved out of a table, or reopens the body.
                if (spaces != text.size()) {
                    decline();
                }
                // Text of blanks only stays with the current element.
                addText(text);
                return;
            }
        }
    }

    void addText(std::string_view text) {
        if (text.empty()) {
            return;
        }
        // The parent is fixed when a run begins. Elements and pops flush the run, so the current
        // node does not change under it, except at a form end tag, which sets the parent again.
        if (m_pending.empty()) {
            m_pendingParent = current();
        }
        m_pending.append(text);
    }

    void flushText() {
        if (m_pending.empty()) {
            return;
        }
        auto* node = make<GumboNode>();
        // A run of blanks only becomes a whitespace node, anything else a text node.
        node->type = allSpace(m_pending) ? GUMBO_NODE_WHITESPACE : GUMBO_NODE_TEXT;
        node->v.text.text = copy(m_pending);
        attach(m_pendingParent, node);
        m_pending.clear();
    }

    // Comments are placed by mode: on the document before the html element and after </html>, on
    // the bottom of the stack (the html element) after </body>, and on the current node otherwise.
    void comment(std::string_view text) {
        flushText();
        GumboNode* parent = current();
        switch (m_mode) {
        case Mode::Initial:
        case Mode::BeforeHtml:
        case Mode::AfterAfterBody:
            parent = m_document;
            break;
        case Mode::AfterBody:
            parent = m_stack.front();
            break;
        default:
            break;
        }
        auto* node = make<GumboNode>();
        node->type = GUMBO_NODE_COMMENT;
        node->v.text.text = copy(text);
        attach(parent, node);
    }

    // Tokens.
    void markup() {
        // Any token ends the chance to drop a line feed after <pre>.
        m_skipNewline = false;
        const std::string_view rest = m_in.substr(m_at);
        // A '<' as the last byte is text.
        if (rest.size() < 2) {
            characters("<");
            ++m_at;
            return;
        }
        const char next = rest[1];
        if (next == '!') {
            if (rest.starts_with("<!--")) {
                readComment();
            } else if (startsWithIgnoringCase(rest.substr(2), "doctype")) {
                readDoctype();
            } else {
                // Other markup declarations, such as CDATA sections and bogus comments, are left
                // to gumbo.
                decline();
            }
        } else if (next == '/') {
            // "</" must be followed by a letter; "</>" and "</ " are left to gumbo.
            if (rest.size() < 3 || !isAlpha(rest[2])) {
                decline();
            }
            readTag(true);
            endTag();
        } else if (isAlpha(next)) {
            readTag(false);
            startTag();
        } else if (next == '?') {
            decline();
        } else {
            // A '<' followed by anything else, as in "a < b", is text.
            characters("<");
            ++m_at;
        }
    }

    void readComment() {
        const std::size_t start = m_at + 4;
        const std::size_t end = m_in.find("-->", start);
        if (end == std::string_view::npos) {
            decline();
        }
        const std::string_view text = m_in.substr(start, end - start);
        // Comments the tokenizer ends early or reads specially, those starting with '>' or '->' or
        // holding "--!", are left to gumbo.
        if (text.starts_with(">") || text.starts_with("->") || text.find("--!") != text.npos) {
            decline();
        }
        // The comment's text is what lies between "<!--" and "-->".
        m_at = end + 3;
        comment(text);
    }

    void readDoctype() {
        // Nine bytes: "<!doctype" itself.
        std::size_t i = m_at + 9;
        const std::size_t spaced = i;
        while (i < m_in.size() && isSpace(m_in[i])) {
            ++i;
        }
        // At least one blank and then "html" in any case. A doctype with another name or with a
        // public or system identifier declines.
        if (i == spaced || !startsWithIgnoringCase(m_in.substr(i), "html")) {
            decline();
        }
        i += 4;
        while (i < m_in.size() && isSpace(m_in[i])) {
            ++i;
        }
        // Accepted only in Initial, that is, before any token other than blanks and comments.
        if (i >= m_in.size() || m_in[i] != '>' || m_mode != Mode::Initial) {
            decline();
        }
        m_at = i + 1;
        GumboDocument& document = m_document->v.document;
        document.has_doctype = true;
        document.name = "html";
        // No-quirks mode changes how <table> treats an open p.
        document.doc_type_quirks_mode = GUMBO_DOCTYPE_NO_QUIRKS;
        m_quirks = false;
        m_mode = Mode::BeforeHtml;
    }

    // Reads one tag into m_tag and moves m_at past its '>'; anything that cannot be read the
    // simple way declines.
    void readTag(bool end) {
        const std::size_t start = m_at;
        Tag& tag = m_tag;
        tag.end = end;
        tag.count = 0;
        tag.selfClosing = false;
        std::size_t i = m_at + (end ? 2 : 1);
        const std::size_t nameStart = i;
        // The name runs to a blank, '/' or '>', whatever bytes it holds, and is lowered before
        // lookup.
        while (i < m_in.size() && !isSpace(m_in[i]) && m_in[i] != '/' && m_in[i] != '>') {
            ++i;
        }
        tag.name.assign(m_in.substr(nameStart, i - nameStart));
        for (char& c : tag.name) {
            c = lower(c);
        }
        tag.tag = lookUp(tag.name);
        for (;;) {
            while (i < m_in.size() && isSpace(m_in[i])) {
                ++i;
            }
            // A tag that runs to the end of the input declines.
            if (i >= m_in.size()) {
                decline();
            }
            if (m_in[i] == '>') {
                ++i;
                break;
            }
            // '/' counts only right before '>'; a '/' anywhere else declines.
            if (m_in[i] == '/') {
                if (i + 1 < m_in.size() && m_in[i + 1] == '>') {
                    tag.selfClosing = true;
                    i += 2;
                    break;
                }
                decline();
            }
            // End tags with attributes, and attributes beginning with '=', are left to gumbo.
            if (end || m_in[i] == '=') {
                decline();
            }
            i = readAttribute(i);
        }
        if (end && tag.selfClosing) {
            decline();
        }
        tag.source = m_in.substr(start, i - start);
        m_at = i;
    }

    // A page repeats a handful of tags: the last name seen in each slot is tried first.
    GumboTag lookUp(std::string_view name) {
        // An empty name goes straight to unknown without touching the cache.
        if (name.empty()) {
            return GUMBO_TAG_UNKNOWN;
        }
        // Example: "div" gives 3 * 131 + 100 * 31 + 118 = 3611, and 3611 % 64 = 27. A different
        // name in the slot is replaced, so a miss costs one binary search.
        const std::size_t slot =
            (name.size() * 131 + static_cast<unsigned char>(name.front()) * 31 +
             static_cast<unsigned char>(name.back())) %
            m_tagCache.size();
        CachedTag& cached = m_tagCache[slot];
        // Names are compared in full, so two names sharing a slot never get each other's tag.
        if (cached.name != name) {
            cached.name.assign(name);
            cached.tag = tagNamed(name);
        }
        return cached.tag;
    }

    // Reads one attribute, starting at i, into m_tag's next slot and returns where it ends.
    std::size_t readAttribute(std::size_t i) {
        const std::size_t nameStart = i;
        while (i < m_in.size() && !isSpace(m_in[i]) && m_in[i] != '/' && m_in[i] != '>' &&
               m_in[i] != '=') {
            // A quote or '<' inside a name is left to gumbo.
            if (m_in[i] == '"' || m_in[i] == '\'' || m_in[i] == '<') {
                decline();
            }
            ++i;
        }
        Tag& tag = m_tag;
        // A slot is added only when the tag has more attributes than any tag read before it.
        if (tag.count == tag.attributes.size()) {
            tag.attributes.emplace_back();
        }
        Attribute& attribute = tag.attributes[tag.count];
        attribute.originalName = m_in.substr(nameStart, i - nameStart);
        attribute.name.assign(attribute.originalName);
        for (char& c : attribute.name) {
            c = lower(c);
        }
        // A repeated name, compared after lowering, is left to gumbo; each attribute is compared
        // with every one before it.
        for (std::size_t k = 0; k < tag.count; ++k) {
            if (tag.attributes[k].name == attribute.name) {
                decline();
            }
        }
        // A reused slot's old value is cleared, so an attribute without '=' has an empty value and
        // originalValue.
        attribute.value.clear();
        attribute.originalValue = {};
        std::size_t j = i;
        while (j < m_in.size() && isSpace(m_in[j])) {
            ++j;
        }
        if (j < m_in.size() && m_in[j] == '=') {
            ++j;
            while (j < m_in.size() && isSpace(m_in[j])) {
                ++j;
            }
            // '=' followed by nothing or by '>' declines.
            if (j >= m_in.size() || m_in[j] == '>') {
                decline();
            }
            std::string_view raw;
            if (m_in[j] == '"' || m_in[j] == '\'') {
                const std::size_t close = m_in.find(m_in[j], j + 1);
                if (close == std::string_view::npos) {
                    decline();
                }
                attribute.originalValue = m_in.substr(j, close + 1 - j);
                raw = m_in.substr(j + 1, close - j - 1);
                i = close + 1;
                // After a closing quote only a blank, '/', '>' or the end may follow, so a="1"b
                // declines.
                if (i < m_in.size() && !isSpace(m_in[i]) && m_in[i] != '/' && m_in[i] != '>') {
                    decline();
                }
            } else {
                const std::size_t valueStart = j;
                while (j < m_in.size() && !isSpace(m_in[j]) && m_in[j] != '>') {
                    const char c = m_in[j];
                    // Characters the tokenizer flags in an unquoted value are left to gumbo; a '/'
                    // stays part of the value.
                    if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`') {
                        decline();
                    }
                    ++j;
                }
                raw = m_in.substr(valueStart, j - valueStart);
                attribute.originalValue = raw;
                i = j;
            }
            // The value is decoded, with attribute rules, only when it holds an '&'.
            if (raw.find('&') == std::string_view::npos) {
                attribute.value.assign(raw);
            } else {
                attribute.value = decoded(raw, true);
            }
        }
        ++tag.count;
        return i;
    }

    // The content of a script, style, title and the like runs to its end tag, markup unread.
    void rawText(const Tag& tag, bool characterReferences) {
        // Opens the element, takes everything up to its end tag as one text, then closes it.
        insert(tag);
        std::size_t at = m_at;
        std::size_t end = std::string_view::npos;
        while ((end = m_in.find("</", at)) != std::string_view::npos) {
            const std::string_view rest = m_in.substr(end + 2);
            // The end tag must match the element's lowered name in any case and be followed by
            // '>', so </titles> does not end a title. The size test keeps rest[name.size()] in
            // range.
            if (startsWithIgnoringCase(rest, tag.name) && rest.size() > tag.name.size()) {
                const char after = rest[tag.name.size()];
                if (after == '>') {
                    break;
                }
                // An end tag followed by a blank or '/' declines.
                if (isSpace(after) || after == '/') {
                    decline();
                }
            }
            at = end + 2;
        }
        // No end tag before the end of input declines.
        if (end == std::string_view::npos) {
            decline();
        }
        const std::string_view content = m_in.substr(m_at, end - m_at);
        // Script data has escaped states of its own around comment-like text.
        if (tag.tag == GUMBO_TAG_SCRIPT && content.find("<!--") != std::string_view::npos) {
            decline();
        }
        // Of the callers, only title asks for character references; style, script, noframes,
        // iframe and noembed keep '&' as it is.
        if (characterReferences && content.find('&') != std::string_view::npos) {
            addText(decoded(content, false));
        } else {
            addText(content);
        }
        // Past "</", the name and '>': for </style> that is 3 + 5 = 8 bytes.
        m_at = end + 3 + tag.name.size();
        pop();
    }

    // Tree construction, by insertion mode.
    void startTag() {
        // Dispatches by mode. Each continue reads the same tag again after a step has changed the
        // mode.
        Tag& tag = m_tag;
        if (leftToGumbo(tag.tag)) {
            decline();
        }
        for (;;) {
            switch (m_mode) {
            case Mode::Initial:
                impliedStep();
                continue;
            case Mode::BeforeHtml:
            case Mode::BeforeHead:
            case Mode::AfterHead: {
                // The element each of these modes waits for, written with its attributes.
                const GumboTag awaited = m_mode == Mode::BeforeHtml   ? GUMBO_TAG_HTML
                                         : m_mode == Mode::BeforeHead ? GUMBO_TAG_HEAD
                                                                      : GUMBO_TAG_BODY;
                // The awaited element, when written, is inserted with its attributes, and
                // impliedStep(false) moves on without implying another. Example: <body> in
                // BeforeHead implies a head, closes it, and is then inserted in AfterHead.
                if (tag.tag == awaited) {
                    insert(tag);
                    impliedStep(false);
                    return;
                }
                // A second html or head, or head content after the head, would be merged or moved
                // by the parser, so it is left to gumbo.
                if (m_mode != Mode::BeforeHtml &&
                    (tag.tag == GUMBO_TAG_HTML || tag.tag == GUMBO_TAG_HEAD ||
                     (m_mode == Mode::AfterHead && belongsInHead(tag)))) {
                    decline();
                }
                impliedStep();
                continue;
            }
            case Mode::InHead:
                // Head content stays in the head; anything else closes the head and is seen again.
                if (headContent(tag)) {
                    return;
                }
                if (tag.tag == GUMBO_TAG_HTML || tag.tag == GUMBO_TAG_HEAD) {
                    decline();
                }
                impliedStep();
                continue;
            case Mode::InBody:
                startInBody(tag);
                return;
            case Mode::InTable:
                // A table section opens after whatever stands above the table is closed.
                if (isTableSection(tag.tag)) {
                    clearTo({GUMBO_TAG_TABLE});
                    insert(tag);
                    m_mode = Mode::InTableBody;
                    return;
                }
                // A row or cell without a section gets an implied tbody and is seen again.
                if (tag.tag == GUMBO_TAG_TR || tag.tag == GUMBO_TAG_TD || tag.tag == GUMBO_TAG_TH) {
                    clearTo({GUMBO_TAG_TABLE});
                    implied(GUMBO_TAG_TBODY);
                    m_mode = Mode::InTableBody;
                    continue;
                }
                startInTable(tag);
                return;
            case Mode::InTableBody:
                if (tag.tag == GUMBO_TAG_TR) {
                    clearTo({GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT});
                    insert(tag);
                    m_mode = Mode::InRow;
                    return;
                }
                // A cell without a row gets an implied tr.
                if (tag.tag == GUMBO_TAG_TD || tag.tag == GUMBO_TAG_TH) {
                    clearTo({GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT});
                    implied(GUMBO_TAG_TR);
                    m_mode = Mode::InRow;
                    continue;
                }
                // A new section closes the open one first.
                if (isTableSection(tag.tag)) {
                    leaveTableSection();
                    continue;
                }
                startInTable(tag);
                return;
            case Mode::InRow:
                if (tag.tag == GUMBO_TAG_TD || tag.tag == GUMBO_TAG_TH) {
                    clearTo({GUMBO_TAG_TR});
                    insert(tag);
                    // The null marker that keeps formatting elements opened outside the cell out
                    // of its reach; closeCell removes it.
                    m_formatting.push_back(nullptr);
                    m_mode = Mode::InCell;
                    return;
                }
                if (tag.tag == GUMBO_TAG_TR || isTableSection(tag.tag)) {
                    leaveRow();
                    continue;
                }
                startInTable(tag);
                return;
            case Mode::InCell:
                // A cell, row or section start closes the open cell first and is seen again.
                if (tag.tag == GUMBO_TAG_TD || tag.tag == GUMBO_TAG_TH || tag.tag == GUMBO_TAG_TR ||
                    isTableSection(tag.tag)) {
                    if (!inScope(GUMBO_TAG_TD, Scope::Table) &&
                        !inScope(GUMBO_TAG_TH, Scope::Table)) {
                        decline();
                    }
                    closeCell();
                    continue;
                }
                startInBody(tag);
                return;
            // The parser reopens the body for start tags after </body>; left to gumbo.
            case Mode::AfterBody:
            case Mode::AfterAfterBody:
                decline();
            }
        }
    }

    static bool belongsInHead(const Tag& tag) {
        switch (tag.tag) {
        case GUMBO_TAG_BASE:
        case GUMBO_TAG_BASEFONT:
        case GUMBO_TAG_BGSOUND:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_META:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_SCRIPT:
            return true;
        default:
            return false;
        }
    }

    // What the head may hold, wherever it stands; false for anything else.
    bool headContent(const Tag& tag) {
        // Head elements, wherever this is called: void ones are opened and closed, the others read
        // as raw text.
        switch (tag.tag) {
        case GUMBO_TAG_BASE:
        case GUMBO_TAG_BASEFONT:
        case GUMBO_TAG_BGSOUND:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_META:
            insertVoid(tag);
            return true;
        case GUMBO_TAG_TITLE:
            rawText(tag, true);
            return true;
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_SCRIPT:
            rawText(tag, false);
            return true;
        default:
            return false;
        }
    }

    // In the table modes only style and script are placed directly.
    void startInTable(const Tag& tag) {
        if (tag.tag == GUMBO_TAG_STYLE || tag.tag == GUMBO_TAG_SCRIPT) {
            rawText(tag, false);
            return;
        }
        // Anything else is moved out in front of the table.
        decline();
    }

    // Closes elements until the current one is in context. Reaching html means none is open, which
    // declines.
    void clearTo(std::initializer_list<GumboTag> context) {
        while (std::find(context.begin(), context.end(), tagOf(current())) == context.end()) {
            if (tagOf(current()) == GUMBO_TAG_HTML) {
                decline();
            }
            popImplied();
        }
    }

    // Closes the open tbody, thead or tfoot and goes back to InTable.
    void leaveTableSection() {
        if (!inScope(GUMBO_TAG_TBODY, Scope::Table) && !inScope(GUMBO_TAG_THEAD, Scope::Table) &&
            !inScope(GUMBO_TAG_TFOOT, Scope::Table)) {
            decline();
        }
        clearTo({GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT});
        pop();
        m_mode = Mode::InTable;
    }

    // Closes the open row and goes back to InTableBody.
    void leaveRow() {
        if (!inScope(GUMBO_TAG_TR, Scope::Table)) {
            decline();
        }
        clearTo({GUMBO_TAG_TR});
        pop();
        m_mode = Mode::InTableBody;
    }

    // Closes the current cell after implied end tags and removes the cell's marker.
    void closeCell() {
        generateImpliedEndTags();
        const GumboTag tag = tagOf(current());
        // Anything still open above the cell declines instead of being closed.
        if (tag != GUMBO_TAG_TD && tag != GUMBO_TAG_TH) {
            decline();
        }
        pop();
        // Formatting elements still open in the cell would have been closed implicitly.
        if (m_formatting.empty() || m_formatting.back() != nullptr) {
            decline();
        }
        m_formatting.pop_back();
        m_mode = Mode::InRow;
    }

    // Start tags in the body. Cells come here too for anything that is not table structure.
    void startInBody(const Tag& tag) {
        const GumboTag t = tag.tag;
        // Head elements in the body are placed where they stand, as the parser does.
        if (headContent(tag)) {
            return;
        }
        // Example: a <div> inside an open <p> closes the p first, so the div becomes the p's
        // sibling.
        if (isBlock(t) || t == GUMBO_TAG_P) {
            closeParagraph();
            insert(tag);
            return;
        }
        if (isHeading(t)) {
            closeParagraph();
            // A heading directly inside another would close it with a parse error; left to gumbo.
            if (isHeading(tagOf(current()))) {
                decline();
            }
            insert(tag);
            return;
        }
        if (isFormatting(t)) {
            // Counts the entries with the same tag, back to the last cell marker.
            std::size_t same = 0;
            for (auto it = m_formatting.rbegin(); it != m_formatting.rend() && *it != nullptr;
                 ++it) {
                // An <a> while another is still active would run the adoption agency; left to
                // gumbo.
                if (t == GUMBO_TAG_A && tagOf(*it) == GUMBO_TAG_A) {
                    decline();
                }
                same += tagOf(*it) == t ? 1 : 0;
            }
            // Three alike already open: the parser then forgets the earliest, left to gumbo.
            if (same >= 3) {
                decline();
            }
            m_formatting.push_back(insert(tag));
            return;
        }
        // Tags not caught above. decline() does not return, so a case that declines never falls
        // into the next one.
        switch (t) {
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
            decline();
        // pre and listing drop one line feed that directly follows their start tag.
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_LISTING:
            closeParagraph();
            insert(tag);
            m_skipNewline = true;
            return;
        case GUMBO_TAG_FORM:
            // gumbo closes a later form at once, even after the first one ended.
            if (m_formSeen) {
                decline();
            }
            closeParagraph();
            m_form = insert(tag);
            m_formSeen = true;
            return;
        // An li, dd or dt first closes the matching open one, then any p.
        case GUMBO_TAG_LI:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DT:
            listItem(t);
            insert(tag);
            return;
        case GUMBO_TAG_BUTTON:
            // A button inside an open button would close it; left to gumbo.
            if (inScope(GUMBO_TAG_BUTTON)) {
                decline();
            }
            insert(tag);
            return;
        case GUMBO_TAG_TABLE:
            // Without a doctype the page is in quirks mode, and a p stays open around the table.
            if (!m_quirks) {
                closeParagraph();
            }
            insert(tag);
            m_mode = Mode::InTable;
            return;
        case GUMBO_TAG_HR:
            closeParagraph();
            insertVoid(tag);
            return;
        case GUMBO_TAG_AREA:
        case GUMBO_TAG_BR:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_IMG:
        case GUMBO_TAG_WBR:
        case GUMBO_TAG_INPUT:
        case GUMBO_TAG_PARAM:
        case GUMBO_TAG_SOURCE:
        case GUMBO_TAG_TRACK:
            insertVoid(tag);
            return;
        // The content of iframe and noembed is raw text up to the end tag.
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED:
            rawText(tag, false);
            return;
        // Other elements, those gumbo does not know among them, are opened as written; unknown
        // ones carry GUMBO_TAG_UNKNOWN and their source.
        default:
            insert(tag);
            return;
        }
    }

    // An li closes the li open around it (a dd or dt the dd or dt), unless a special element
    // stands between them.
    void listItem(GumboTag tag) {
        // dd and dt close each other; li closes only li.
        const bool definition = tag != GUMBO_TAG_LI;
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
            const GumboTag open = tagOf(*it);
            const bool same =
                definition ? (open == GUMBO_TAG_DD || open == GUMBO_TAG_DT) : open == GUMBO_TAG_LI;
            if (same) {
                generateImpliedEndTags(open);
                popUntil(open);
                break;
            }
            // address, div and p are walked past; any other special element ends the search with
            // nothing closed. Example: in <li><div><li> the div is passed and the first li closed,
            // div and all.
            if (isSpecial(open) && open != GUMBO_TAG_ADDRESS && open != GUMBO_TAG_DIV &&
                open != GUMBO_TAG_P) {
                break;
            }
        }
        // Any p in button scope is then closed, so the new item never lands inside a p.
        closeParagraph();
    }

    // Dispatches an end tag by mode; continue reads it again after the mode changes.
    void endTag() {
        const Tag& tag = m_tag;
        for (;;) {
            switch (m_mode) {
            case Mode::Initial:
            case Mode::BeforeHtml:
            case Mode::BeforeHead:
            case Mode::InHead:
            case Mode::AfterHead: {
                // </head> ends the head and, before it, implies it; </body>, </html> and </br>
                // act as if all they end were there. Any other end tag is ignored here.
                const bool endsHead = tag.tag == GUMBO_TAG_HEAD &&
                                      (m_mode == Mode::BeforeHead || m_mode == Mode::InHead);
                // Before the body only </body>, </html>, </br> and a </head> that ends or implies
                // the head are taken. In Initial any end tag first leaves that mode and is then
                // judged in BeforeHtml.
                if (m_mode != Mode::Initial && !endsImplicitly(tag.tag) && !endsHead) {
                    decline();
                }
                // A </head> inside the head is done once the step closes the head. In BeforeHead
                // the step implies the head, and the tag is seen again to close it.
                const bool done = endsHead && m_mode == Mode::InHead;
                impliedStep();
                if (done) {
                    return;
                }
                continue;
            }
            case Mode::InBody:
                endInBody(tag);
                return;
            case Mode::InTable:
                // In a table only </table> is handled directly: it closes the table, and resetMode
                // finds the mode from what is open around it.
                if (tag.tag != GUMBO_TAG_TABLE || !inScope(GUMBO_TAG_TABLE, Scope::Table)) {
                    decline();
                }
                popUntil(GUMBO_TAG_TABLE);
                resetMode();
                return;
            case Mode::InTableBody:
                if (isTableSection(tag.tag)) {
                    if (!inScope(tag.tag, Scope::Table)) {
                        decline();
                    }
                    clearTo({GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT});
                    pop();
                    m_mode = Mode::InTable;
                    return;
                }
                // </table> inside a section closes the section and is seen again in InTable.
                if (tag.tag == GUMBO_TAG_TABLE) {
                    leaveTableSection();
                    continue;
                }
                decline();
            case Mode::InRow:
                if (tag.tag == GUMBO_TAG_TR) {
                    leaveRow();
                    return;
                }
                // </table> or a section end in a row closes the row and is seen again.
                if (tag.tag == GUMBO_TAG_TABLE) {
                    leaveRow();
                    continue;
                }
                if (isTableSection(tag.tag)) {
                    if (!inScope(tag.tag, Scope::Table)) {
                        decline();
                    }
                    leaveRow();
                    continue;
                }
                decline();
            case Mode::InCell:
                // A cell end must close exactly the cell it names; anything left open above that
                // cell declines.
                if (tag.tag == GUMBO_TAG_TD || tag.tag == GUMBO_TAG_TH) {
                    if (!inScope(tag.tag, Scope::Table)) {
                        decline();
                    }
                    generateImpliedEndTags();
                    if (tagOf(current()) != tag.tag) {
                        decline();
                    }
                    closeCell();
                    return;
                }
                // A table, row or section end closes the cell and is seen again, provided that
                // element is open in table scope.
                if (tag.tag == GUMBO_TAG_TABLE || tag.tag == GUMBO_TAG_TR ||
                    isTableSection(tag.tag)) {
                    if (!inScope(tag.tag, Scope::Table)) {
                        decline();
                    }
                    closeCell();
                    continue;
                }
                // The parser ignores these end tags in a cell; left to gumbo.
                if (tag.tag == GUMBO_TAG_BODY || tag.tag == GUMBO_TAG_HTML ||
                    tag.tag == GUMBO_TAG_CAPTION || tag.tag == GUMBO_TAG_COL ||
                    tag.tag == GUMBO_TAG_COLGROUP) {
                    decline();
                }
                endInBody(tag);
                return;
            // After </body> only </html> is taken, and it ends the document.
            case Mode::AfterBody:
                if (tag.tag != GUMBO_TAG_HTML) {
                    decline();
                }
                m_mode = Mode::AfterAfterBody;
                return;
            case Mode::AfterAfterBody:
                decline();
            }
        }
    }

    // End tags that act before the body as if what they end were there.
    static bool endsImplicitly(GumboTag tag) {
        return tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_BR;
    }

    void endInBody(const Tag& tag) {
        const GumboTag t = tag.tag;
        // Needs body in scope. The mode changes but nothing is popped, so later blanks join the
        // text still pending.
        if (t == GUMBO_TAG_BODY || t == GUMBO_TAG_HTML) {
            if (!inScope(GUMBO_TAG_BODY)) {
                decline();
            }
            // Nothing closes: blanks after it still join the text before it.
            m_mode = t == GUMBO_TAG_BODY ? Mode::AfterBody : Mode::AfterAfterBody;
            return;
        }
        // Blocks, button, pre and listing close down to their own element, if it is in scope.
        if (isBlock(t) || t == GUMBO_TAG_BUTTON || t == GUMBO_TAG_PRE || t == GUMBO_TAG_LISTING) {
            if (!inScope(t)) {
                decline();
            }
            generateImpliedEndTags();
            popUntil(t);
            return;
        }
        if (isHeading(t)) {
            if (!headingInScope()) {
                decline();
            }
            generateImpliedEndTags();
            // A different heading on top, as in <h1>text</h2>, declines; the parser would close it
            // anyway.
            if (tagOf(current()) != t) {
                decline();
            }
            pop();
            return;
        }
        if (isFormatting(t)) {
            endFormatting(t);
            return;
        }
        switch (t) {
        // p uses button scope, li list item scope, and dd and dt the default. With none open the
        // parser acts differently, so it declines; </p> with no open p would make the parser
        // insert an empty p.
        case GUMBO_TAG_P:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DT:
            if (!inScope(t, t == GUMBO_TAG_P    ? Scope::Button
                            : t == GUMBO_TAG_LI ? Scope::ListItem
                                                : Scope::Default)) {
                decline();
            }
            generateImpliedEndTags(t);
            popUntil(t);
            return;
        case GUMBO_TAG_FORM:
            generateImpliedEndTags();
            // The form must be the current node once implied end tags are done; otherwise it
            // declines.
            if (m_form == nullptr || current() != m_form) {
                decline();
            }
            // gumbo takes the form off without placing the text read inside it: that text
            // lands where the next node is placed, after the form.
            m_stack.pop_back();
            // Pending text read inside the form gets the form's parent, so it lands after the
            // form. Example: "<form>abc</form>" puts "abc" after the form as its sibling, not
            // inside it.
            if (!m_pending.empty()) {
                m_pendingParent = current();
            }
            m_form = nullptr;
            return;
        // The parser reads </br> as <br>; left to gumbo.
        case GUMBO_TAG_BR:
            decline();
        default:
            break;
        }
        // Any other end tag closes the nearest open element of its name, unless a special
        // element stands in between. gumbo tells elements apart by their tag alone: the end tag
        // of an element it does not know closes the nearest one it does not know, whatever its
        // name.
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
            // Example: in <span><q>x</span>, the q is closed through popImplied and then the span
            // is popped.
            GumboNode* node = *it;
            if (tagOf(node) == t) {
                generateImpliedEndTags(t);
                while (current() != node) {
                    popImplied();
                }
                pop();
                return;
            }
            // A special element before the match makes the parser ignore the end tag; left to
            // gumbo.
            if (isSpecial(tagOf(node))) {
                decline();
            }
        }
        // No open element with the tag: the parser ignores it; left to gumbo.
        decline();
    }

    // The simple case of the adoption agency: the formatting element closes with whatever
    // ordinary elements are open inside it.
    void endFormatting(GumboTag tag) {
        // Looks for the tag among the active formatting elements after the last cell marker.
        auto entry = m_formatting.rbegin();
        while (entry != m_formatting.rend() && *entry != nullptr && tagOf(*entry) != tag) {
            ++entry;
        }
        if (entry == m_formatting.rend() || *entry == nullptr) {
            decline();
        }
        GumboNode* node = *entry;
        // node is expected to be open, since popImplied declines rather than close a formatting
        // element. A special or scope-boundary element above it would make the parser run the full
        // adoption agency, which declines.
        for (auto it = m_stack.rbegin(); *it != node; ++it) {
            if (isSpecial(tagOf(*it)) || scopeBoundary(tagOf(*it), Scope::Default)) {
                decline();
            }
        }
        while (current() != node) {
            popImplied();
        }
        pop();
        // std::next(entry).base() is the forward iterator to the same entry as the reverse one.
        m_formatting.erase(std::next(entry).base());
    }

    // After </table>, finds the mode from the innermost table part or body still open; meeting
    // html first declines.
    void resetMode() {
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
            switch (tagOf(*it)) {
            case GUMBO_TAG_TD:
            case GUMBO_TAG_TH:
                m_mode = Mode::InCell;
                return;
            case GUMBO_TAG_TR:
                m_mode = Mode::InRow;
                return;
            case GUMBO_TAG_TBODY:
            case GUMBO_TAG_THEAD:
            case GUMBO_TAG_TFOOT:
                m_mode = Mode::InTableBody;
                return;
            case GUMBO_TAG_TABLE:
                m_mode = Mode::InTable;
                return;
            case GUMBO_TAG_BODY:
                m_mode = Mode::InBody;
                return;
            case GUMBO_TAG_HTML:
                decline();
            default:
                break;
            }
        }
        decline();
    }

    bool beforeBody() const {
        return m_mode == Mode::Initial || m_mode == Mode::BeforeHtml ||
               m_mode == Mode::BeforeHead || m_mode == Mode::InHead || m_mode == Mode::AfterHead;
    }

    // One step towards the body, as the parser takes it when the page goes on without what the
    // mode waits for: the doctype, then the html, head and body elements it implies, the head
    // closed in between. insertImplied false: the awaited element was written and is inserted.
    void impliedStep(bool insertImplied = true) {
        // Each case moves on by one mode. The head is left by popping it, the only step that
        // closes rather than opens.
        switch (m_mode) {
        case Mode::Initial:
            m_mode = Mode::BeforeHtml;
            return;
        case Mode::BeforeHtml:
            if (insertImplied) {
                implied(GUMBO_TAG_HTML);
            }
            m_mode = Mode::BeforeHead;
            return;
        case Mode::BeforeHead:
            if (insertImplied) {
                implied(GUMBO_TAG_HEAD);
            }
            m_mode = Mode::InHead;
            return;
        case Mode::InHead:
            pop();
            m_mode = Mode::AfterHead;
            return;
        case Mode::AfterHead:
            if (insertImplied) {
                implied(GUMBO_TAG_BODY);
            }
            m_mode = Mode::InBody;
            return;
        default:
            return;
        }
    }

    // Example: an empty page still gets html with head and body, reaching InBody from Initial in
    // five steps.
    void endOfFile() {
        while (beforeBody()) {
            impliedStep();
        }
    }

    std::string_view m_in;
    // Index of the next unread byte of m_in.
    std::size_t m_at = 0;
    // No more than this many elements may be open at once; see element().
    std::size_t m_maxDepth;
    TreeAllocator m_allocate;
    void* m_arena;

    GumboNode* m_document = nullptr;
    Mode m_mode = Mode::Initial;
    // Cleared only by an accepted doctype; decides whether <table> closes an open p.
    bool m_quirks = true;
    // Open elements, with the html element at the bottom once it is inserted.
    std::vector<GumboNode*> m_stack;
    // Open formatting elements, with null for the marker a table cell sets.
    std::vector<GumboNode*> m_formatting;
    // The open form, null when none is open. m_formSeen stays true after the form closes, so any
    // later form declines.
    GumboNode* m_form = nullptr;
    bool m_formSeen = false;
    // Set by <pre> and <listing>, cleared by the next text or markup.
    bool m_skipNewline = false;

    struct CachedTag {
        std::string name;
        GumboTag tag = GUMBO_TAG_UNKNOWN;
    };
    // The 64 slots of lookUp's cache, indexed by its hash.
    std::array<CachedTag, 64> m_tagCache;
    // The tag being read; startTag and endTag read it right after readTag fills it.
    Tag m_tag;
    // Buffer for a reference decoded in text, reused each time.
    std::string m_scratch;
    // Text not yet written as a node, and the node it will be attached to.
    std::string m_pending;
    GumboNode* m_pendingParent = nullptr;
};

} // namespace

// The document node, or null when the page is not plain UTF-8 or needs anything the builder
// declines. Nodes made before a decline are not given back here.
const GumboNode* quickHtmlTree(std::string_view characters, std::size_t maxDepth,
                               TreeAllocator allocate, void* arena) {
    if (!plainCharacters(characters)) {
        return nullptr;
    }
    try {
        return Builder(characters, maxDepth, allocate, arena).run();
    } catch (const Decline&) {
        return nullptr;
    }
}

// Every CRLF pair and every lone CR becomes one LF. Example: "a\r\nb\rc" gives "a\nb\nc".
std::string withoutCarriageReturns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', at)) {
        out.append(text.substr(at, cr - at));
        out += '\n';
        at = cr + 1;
        // The LF of a CRLF pair is skipped, so the pair gives a single line feed.
        if (at < text.size() && text[at] == '\n') {
            ++at;
        }
    }
    out.append(text.substr(at));
    return out;
}

} // namespace korvane::page
