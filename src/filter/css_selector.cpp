/*
 * Parses a CSS selector list typed by a person and finds the elements of a gumbo tree that it
 * matches. The parser walks the text with one cursor and keeps only the first error, with its
 * position. Each compound of the list gets its own bit: each complex owns a run of bits starting
 * at firstBit. select walks the tree depth first on an explicit stack, keeping four bit sets per
 * open node, so a compound is tested against an element only when the combinator before it can be
 * satisfied. Positions among siblings of the same type are counted only when the parser saw a
 * pseudo-class that needs them.
 */
#include "css_selector.h"

#include "store/text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

namespace korvane::filter {

namespace {

// :not() inside :not() is allowed this deep; a selector is typed by a person, and the bound
// keeps parsing and matching off the thread's stack whatever is typed.
constexpr int kMaxNesting = 16;
// The compounds of a whole list; each costs one bit per element visited.
constexpr std::size_t kMaxCompounds = 1024;

// CSS whitespace: space, tab, line feed, carriage return and form feed; a vertical tab is not
// blank.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Each byte at or above 0x80 counts, so every byte of a UTF-8 encoded non-ASCII character is taken
// as a name character; digits and '-' may follow a start but not begin a name.
bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-';
}

void appendUtf8(std::string& out, std::uint32_t code) {
    // An escape may name what is no character; CSS reads it as the replacement character.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    }
    store::appendUtf8(out, code);
}

// Whether token is one of the whitespace-separated words of list. For example "b" is found in "a
// b" but not in "ab". An empty token is never found, because only words of at least one character
// are compared.
bool hasToken(std::string_view list, std::string_view token) {
    std::size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && isBlank(list[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < list.size() && !isBlank(list[end])) {
            ++end;
        }
        if (end > at && list.substr(at, end - at) == token) {
            return true;
        }
        at = end;
    }
    return false;
}

// Template elements count as elements: gumbo gives them their own node type, and both kinds keep
// their data in v.element.
bool isElement(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// The element's name in lower case: gumbo's own for the tags it knows, the written one otherwise.
std::string_view tagName(const GumboElement& element, std::string& buffer) {
    // A tag gumbo knows is named from its enum, and the buffer is left untouched.
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        return gumbo_normalized_tagname(element.tag);
    }
    // The written tag text is narrowed to the name alone. The returned view then points into
    // buffer, so it is valid only while buffer lives and is unchanged.
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    buffer = store::asciiLowered(std::string_view(piece.data, piece.length));
    return buffer;
}

// Whether index equals a*n + b for some n >= 0. With a = 0 only index b matches. Otherwise the
// offset must be a multiple of a with a non-negative quotient. For 2n+1 and index 5: offset 4,
// quotient 2, so it matches. For -n+3 and index 5: offset 2, quotient -2, so it does not; index 2
// gives offset -1, quotient 1, so it matches.
bool positionMatches(std::int64_t a, std::int64_t b, std::int64_t index) {
    if (a == 0) {
        return index == b;
    }
    const std::int64_t offset = index - b;
    return offset % a == 0 && offset / a >= 0;
}

} // namespace

// An owning copy is returned, because the view from tagName may point into the local buffer.
std::string elementName(const GumboElement& element) {
    std::string buffer;
    return std::string(tagName(element, buffer));
}

// The element under test, with its sibling positions worked out once by select. typeIndex and
// typeCount stay 0 unless the selector needs them.
struct CssSelector::Element {
    const GumboNode* node = nullptr;
    // 1-based positions among the element siblings, and their numbers.
    std::int64_t index = 0;
    std::int64_t count = 0;
    std::int64_t typeIndex = 0;
    std::int64_t typeCount = 0;
};

// Reads the selector text once, left to right, with m_at as the cursor. Every step returns false
// on failure, and only the first failure is recorded.
class CssSelector::Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    // Reads comma-separated complex selectors until the end or the first error. Empty text fails
    // in parseComplex with "expected a selector".
    SelectorParse run() {
        SelectorParse result;
        CssSelector selector;
        skipBlanks();
        while (true) {
            Complex complex;
            if (!parseComplex(complex)) {
                break;
            }
            // The bit count is checked after the complex is added to it, so a list of exactly
            // kMaxCompounds compounds is still accepted. The error is reported at position 0,
            // since it belongs to the whole list.
            complex.firstBit = selector.m_bits;
            selector.m_bits += complex.compounds.size();
            if (selector.m_bits > kMaxCompounds) {
                fail("selector too long", 0);
                break;
            }
            selector.m_list.push_back(std::move(complex));
            skipBlanks();
            if (atEnd()) {
                break;
            }
            if (peek() != ',') {
                unexpected();
                break;
            }
            ++m_at;
            skipBlanks();
        }
        // The recorded byte offset is turned into a position with store::characterPosition, both
        // for the message and for the position field.
        if (!m_error.empty()) {
            result.error = m_error + " at position " +
                           std::to_string(store::characterPosition(m_text, m_errorAt));
            result.position = store::characterPosition(m_text, m_errorAt);
            return result;
        }
        // Set only when an of-type pseudo-class was parsed. Otherwise select skips counting
        // same-name siblings.
        selector.m_needsTypePositions = m_typePositions;
        result.selector = std::move(selector);
        return result;
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    // Past the end this yields '\0', so callers may compare several characters ahead without
    // bounds checks.
    char peek(std::size_t ahead = 0) const {
        return m_at + ahead < m_text.size() ? m_text[m_at + ahead] : '\0';
    }
    void skipBlanks() {
        while (!atEnd() && isBlank(peek())) {
            ++m_at;
        }
    }
    // Only the first failure is kept. An outer caller failing afterwards with a more general
    // message does not replace the more precise inner one.
    bool fail(std::string message, std::size_t at) {
        if (m_error.empty()) {
            m_error = std::move(message);
            m_errorAt = at;
        }
        return false;
    }
    // Control characters and bytes at or above 0x7F are not quoted in the message, so part of a
    // multi-byte character is never printed alone.
    bool unexpected() {
        if (atEnd()) {
            return fail("unexpected end of selector", m_at);
        }
        const unsigned char c = static_cast<unsigned char>(peek());
        if (c < 0x20 || c >= 0x7F) {
            return fail("unexpected character", m_at);
        }
        return fail(std::string("unexpected character '") + static_cast<char>(c) + "'", m_at);
    }

    // A backslash escape, the backslash at m_at: a code point in hex (up to six digits, one blank
    // after them swallowed) or the next character as it is.
    bool escape(std::string& out) {
        // A backslash at the end of the text, or before a line break or form feed, is invalid
        // here; inside quoted strings those cases are handled before this is called. For example
        // "\41 b" gives 'A' followed by 'b', because one blank after the hex digits is swallowed,
        // and a CR LF pair counts as one blank. "\1234567" reads only six digits, 0x123456, which
        // becomes U+FFFD, and '7' is left for the next read. "\." gives a literal '.', so "a\.b"
        // stays one identifier.
        const std::size_t start = m_at;
        ++m_at;
        if (atEnd() || peek() == '\n' || peek() == '\r' || peek() == '\f') {
            return fail("invalid escape", start);
        }
        if (isHex(peek())) {
            std::uint32_t code = 0;
            for (int digits = 0; digits < 6 && isHex(peek()); ++digits) {
                const char c = peek();
                code = code * 16 + static_cast<std::uint32_t>(
                                       c <= '9' ? c - '0' : store::asciiLower(c) - 'a' + 10);
                ++m_at;
            }
            if (peek() == '\r' && peek(1) == '\n') {
                m_at += 2;
            } else if (isBlank(peek())) {
                ++m_at;
            }
            appendUtf8(out, code);
            return true;
        }
        out += peek();
        ++m_at;
        return true;
    }

    // Stops without error at the first character that is neither a name character nor an escape.
    // It fails only when an escape fails.
    bool nameChars(std::string& out) {
        while (!atEnd()) {
            if (isNameChar(peek())) {
                out += peek();
                ++m_at;
            } else if (peek() == '\\') {
                if (!escape(out)) {
                    return false;
                }
            } else {
                break;
            }
        }
        return true;
    }

    // A CSS identifier; nothing read when none starts here.
    bool identifier(std::string& out) {
        // A name may begin with '-' or '--'. After one '-' it needs a name start or a backslash;
        // after '--' any following character will do. Digits cannot begin a name, so "-1" is
        // rejected. On a plain failure the cursor has not moved and m_error is empty. When an
        // escape inside the name fails, m_error is set, and callers use this to tell the two cases
        // apart.
        const std::size_t start = m_at;
        std::size_t at = m_at;
        if (at < m_text.size() && m_text[at] == '-') {
            ++at;
            if (at < m_text.size() && m_text[at] == '-') {
                ++at;
            }
        }
        if (at >= m_text.size() ||
            !(isNameStart(m_text[at]) || m_text[at] == '\\' || (at - start == 2))) {
            return false;
        }
        out.assign(m_text.substr(start, at - start));
        m_at = at;
        return nameChars(out);
    }

    // Blanks are significant. They make a descendant combinator only when another compound
    // follows. With '>', '+' or '~' blanks are optional. A comma, the end, or no blanks at all
    // ends the complex. Two operators in a row, as in "a >~ b", fail with both characters named in
    // the message.
    bool parseComplex(Complex& complex) {
        Compound compound;
        if (!parseCompound(compound, 0)) {
            return false;
        }
        complex.compounds.push_back(std::move(compound));
        while (true) {
            const std::size_t before = m_at;
            skipBlanks();
            const bool blanks = m_at > before;
            Combinator combinator = Combinator::Descendant;
            const char c = peek();
            if (c == '>' || c == '+' || c == '~') {
                const std::size_t opAt = m_at;
                combinator = c == '>'   ? Combinator::Child
                             : c == '+' ? Combinator::Adjacent
                                        : Combinator::Sibling;
                ++m_at;
                skipBlanks();
                if (peek() == '>' || peek() == '+' || peek() == '~') {
                    return fail(std::string("unsupported combinator ") + c + peek(), opAt);
                }
            } else if (atEnd() || c == ',' || !blanks) {
                // The cursor goes back to before the blanks, and run's own skipBlanks then passes
                // over them.
                m_at = blanks ? before : m_at;
                return true;
            }
            Compound next;
            if (!parseCompound(next, 0)) {
                return false;
            }
            complex.combinators.push_back(combinator);
            complex.compounds.push_back(std::move(next));
        }
    }

    // Reads an optional type or '*', then any run of #id, .class, [attribute] and :pseudo parts.
    // At least one part is required. The character after the compound must be a blank, the end, a
    // comma or a combinator, or ')' when inside :not(). For example "a$" fails with "unexpected
    // character '$'".
    bool parseCompound(Compound& compound, int nesting) {
        const std::size_t start = m_at;
        bool any = false;
        if (peek() == '*') {
            ++m_at;
            any = true;
            if (peek() == '|') {
                return fail("unsupported namespace prefix", start);
            }
        } else {
            std::string name;
            const std::size_t nameStart = m_at;
            if (identifier(name)) {
                if (peek() == '|') {
                    return fail("unsupported namespace prefix", nameStart);
                }
                // The type is compared in lower case. A name gumbo does not know keeps
                // GUMBO_TAG_UNKNOWN and is matched by its text instead.
                compound.type = store::asciiLowered(name);
                compound.tag = gumbo_tag_enum(compound.type.c_str());
                any = true;
            } else if (!m_error.empty()) {
                return false;
            }
        }
        while (!atEnd()) {
            const char c = peek();
            const std::size_t at = m_at;
            if (c == '#' || c == '.') {
                ++m_at;
                std::string name;
                if (!identifier(name)) {
                    if (!m_error.empty()) {
                        return false;
                    }
                    return fail(
                        c == '#' ? "expected an id after #" : "expected a class name after .", at);
                }
                (c == '#' ? compound.ids : compound.classes).push_back(std::move(name));
            } else if (c == '[') {
                if (!parseAttribute(compound)) {
                    return false;
                }
            } else if (c == ':') {
                if (!parsePseudo(compound, nesting)) {
                    return false;
                }
            } else if (c == '|') {
                return fail("unsupported namespace prefix", at);
            } else {
                break;
            }
            any = true;
        }
        // For example "" or "a, " fails with "expected a selector", while "$" fails as an
        // unexpected character.
        if (!any) {
            if (atEnd() || peek() == ',' || peek() == ')' || peek() == '>' || peek() == '+' ||
                peek() == '~') {
                return fail("expected a selector", start);
            }
            return unexpected();
        }
        const char next = peek();
        if (!atEnd() && !isBlank(next) && next != ',' && next != '>' && next != '+' &&
            next != '~' && !(nesting > 0 && next == ')')) {
            return unexpected();
        }
        return true;
    }

    // A string ends at the same quote it began with. A raw line break or the end of the text
    // before that quote leaves it unclosed. A backslash before a line break is a continuation and
    // adds nothing. A backslash as the very last character is skipped, and the next turn then
    // reports the string as unclosed.
    bool quoted(std::string& out) {
        const std::size_t start = m_at;
        const char quote = peek();
        ++m_at;
        while (true) {
            if (atEnd() || peek() == '\n' || peek() == '\r' || peek() == '\f') {
                return fail("unclosed string", start);
            }
            const char c = peek();
            if (c == quote) {
                ++m_at;
                return true;
            }
            if (c == '\\') {
                if (peek(1) == '\n' || peek(1) == '\f') {
                    m_at += 2;
                } else if (peek(1) == '\r') {
                    m_at += peek(2) == '\n' ? 3 : 2;
                } else if (m_at + 1 >= m_text.size()) {
                    ++m_at;
                } else if (!escape(out)) {
                    return false;
                }
                continue;
            }
            out += c;
            ++m_at;
        }
    }

    // Reads [name] or [name op value], with an optional i or s flag. '|' directly followed by '='
    // is the dash-match operator; any other '|' after the name is a namespace prefix and is
    // rejected. A bare [name] keeps the test's default operator.
    bool parseAttribute(Compound& compound) {
        const std::size_t start = m_at;
        ++m_at;
        skipBlanks();
        AttributeTest test;
        std::string name;
        if (peek() == '*' || peek() == '|') {
            return fail("unsupported namespace prefix", m_at);
        }
        if (!identifier(name)) {
            return m_error.empty() ? fail("expected an attribute name", m_at) : false;
        }
        if (peek() == '|' && peek(1) != '=') {
            return fail("unsupported namespace prefix", start + 1);
        }
        test.name = store::asciiLowered(name);
        skipBlanks();
        if (atEnd()) {
            return fail("unclosed attribute selector", start);
        }
        if (peek() == ']') {
            ++m_at;
            compound.attributes.push_back(std::move(test));
            return true;
        }
        const std::size_t opAt = m_at;
        const char c = peek();
        if (c == '=') {
            test.op = AttributeOp::Equals;
            ++m_at;
        } else if (peek(1) == '=' && (c == '~' || c == '|' || c == '^' || c == '$' || c == '*')) {
            test.op = c == '~'   ? AttributeOp::Includes
                      : c == '|' ? AttributeOp::DashMatch
                      : c == '^' ? AttributeOp::Prefix
                      : c == '$' ? AttributeOp::Suffix
                                 : AttributeOp::Substring;
            m_at += 2;
        } else {
            return fail("expected an attribute operator or ]", opAt);
        }
        skipBlanks();
        if (peek() == '"' || peek() == '\'') {
            if (!quoted(test.value)) {
                return false;
            }
        } else {
            // Browsers want an identifier here; a value that begins with a digit is accepted too,
            // as people write [data-id=42] by hand.
            const std::size_t valueAt = m_at;
            if (!nameChars(test.value)) {
                return false;
            }
            if (m_at == valueAt) {
                return atEnd() ? fail("unclosed attribute selector", start)
                               : fail("expected an attribute value", valueAt);
            }
        }
        skipBlanks();
        // The flag may follow the value with or without a blank, as in [a='b'i]. 's' turns case
        // folding off even for type, and an unknown word such as "is" fails on its second letter.
        if (peek() == 'i' || peek() == 'I' || peek() == 's' || peek() == 'S') {
            test.ignoreCase = store::asciiLower(peek()) == 'i';
            ++m_at;
            skipBlanks();
        } else if (test.name == "type") {
            // As in HTML, whose type values are keywords.
            test.ignoreCase = true;
        }
        if (atEnd()) {
            return fail("unclosed attribute selector", start);
        }
        if (peek() != ']') {
            return unexpected();
        }
        ++m_at;
        compound.attributes.push_back(std::move(test));
        return true;
    }

    // an+b, odd or even, blanks allowed around it and around the sign of b.
    bool parsePosition(PositionTest& test, std::string_view pseudo) {
        skipBlanks();
        const std::size_t start = m_at;
        std::size_t end = m_text.find(')', m_at);
        if (end == std::string_view::npos) {
            return fail("unclosed :" + std::string(pseudo) + "()", start);
        }
        std::string argument = store::asciiLowered(m_text.substr(m_at, end - m_at));
        while (!argument.empty() && isBlank(argument.back())) {
            argument.pop_back();
        }
        const auto invalid = [&] {
            return fail("invalid argument of :" + std::string(pseudo) + "()", start);
        };
        // The "An+B of S" form is rejected, whether its 'of' follows a space or a tab.
        if (argument.find(" of ") != std::string::npos ||
            argument.find("\tof ") != std::string::npos) {
            return fail("unsupported 'of' in :" + std::string(pseudo) + "()", start);
        }
        // Each number saturates at 2^40. For example "99999999999999n" gives a = 2^40, so value*10
        // and later index - b stay well inside int64.
        constexpr std::int64_t kLimit = std::int64_t{1} << 40;
        const auto number = [&](std::string_view digits, std::int64_t& value) {
            if (digits.empty()) {
                return false;
            }
            value = 0;
            for (const char d : digits) {
                if (d < '0' || d > '9') {
                    return false;
                }
                value = std::min(kLimit, value * 10 + (d - '0'));
            }
            return true;
        };
        if (argument == "odd") {
            test.a = 2;
            test.b = 1;
        } else if (argument == "even") {
            test.a = 2;
            test.b = 0;
        } else {
            std::string_view rest = argument;
            const std::size_t n = rest.find('n');
            if (n == std::string_view::npos) {
                std::int64_t sign = 1;
                if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
                    sign = rest.front() == '-' ? -1 : 1;
                    rest.remove_prefix(1);
                }
                std::int64_t value = 0;
                if (!number(rest, value)) {
                    return invalid();
                }
                test.a = 0;
                test.b = sign * value;
            } else {
                std::string_view a = rest.substr(0, n);
                std::int64_t sign = 1;
                if (!a.empty() && (a.front() == '+' || a.front() == '-')) {
                    sign = a.front() == '-' ? -1 : 1;
                    a.remove_prefix(1);
                }
                std::int64_t value = 1;
                // An empty coefficient, with or without a sign, means 1: "-n" gives a = -1.
                if (!a.empty() && !number(a, value)) {
                    return invalid();
                }
                test.a = sign * value;
                std::string_view b = rest.substr(n + 1);
                while (!b.empty() && isBlank(b.front())) {
                    b.remove_prefix(1);
                }
                test.b = 0;
                if (!b.empty()) {
                    if (b.front() != '+' && b.front() != '-') {
                        return invalid();
                    }
                    const std::int64_t bSign = b.front() == '-' ? -1 : 1;
                    b.remove_prefix(1);
                    while (!b.empty() && isBlank(b.front())) {
                        b.remove_prefix(1);
                    }
                    std::int64_t bValue = 0;
                    if (!number(b, bValue)) {
                        return invalid();
                    }
                    test.b = bSign * bValue;
                }
            }
        }
        // The cursor moves past the first ')', which the argument cannot contain.
        m_at = end + 1;
        return true;
    }

    // Reads comma-separated compounds up to ')', each one level deeper so that ')' may end it. An
    // element fails the test if it matches any of them: for example :not(.a, .b) excludes elements
    // with either class. The depth limit counts enclosing :not()s, so at most kMaxNesting can be
    // open at once.
    bool parseNegation(Compound& compound, int nesting) {
        const std::size_t start = m_at;
        if (nesting + 1 > kMaxNesting) {
            return fail(":not() nested too deeply", start);
        }
        std::vector<Compound> alternatives;
        skipBlanks();
        while (true) {
            Compound inner;
            if (!parseCompound(inner, nesting + 1)) {
                return false;
            }
            alternatives.push_back(std::move(inner));
            skipBlanks();
            if (peek() == ',') {
                ++m_at;
                skipBlanks();
                continue;
            }
            if (peek() == ')') {
                ++m_at;
                break;
            }
            if (atEnd()) {
                return fail("unclosed :not()", start);
            }
            // Something that could start a compound after blanks would be a descendant combinator,
            // and combinators are not accepted inside :not().
            if (peek() == '>' || peek() == '+' || peek() == '~' || isNameStart(peek()) ||
                peek() == '*' || peek() == '#' || peek() == '.' || peek() == '[' || peek() == ':') {
                return fail("unsupported combinator inside :not()", m_at);
            }
            return unexpected();
        }
        compound.negations.push_back(std::move(alternatives));
        return true;
    }

    // "::name" always fails; the name is read only for the message. Functional forms are :not()
    // and the four nth pseudo-classes. The plain forms become position tests: for example
    // :only-child pushes "first from the start" and "first from the end".
    bool parsePseudo(Compound& compound, int nesting) {
        const std::size_t start = m_at;
        ++m_at;
        if (peek() == ':') {
            ++m_at;
            std::string name;
            identifier(name);
            return fail("unsupported pseudo-element ::" + store::asciiLowered(name), start);
        }
        std::string name;
        if (!identifier(name)) {
            return m_error.empty() ? fail("expected a pseudo-class name after :", start) : false;
        }
        name = store::asciiLowered(name);
        if (peek() == '(') {
            ++m_at;
            if (name == "not") {
                return parseNegation(compound, nesting);
            }
            PositionTest test;
            if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" ||
                name == "nth-last-of-type") {
                // For example "nth-last-of-type" sets both ofType and fromEnd.
                test.ofType = name.find("of-type") != std::string::npos;
                test.fromEnd = name.find("last") != std::string::npos;
                m_typePositions = m_typePositions || test.ofType;
                if (!parsePosition(test, name)) {
                    return false;
                }
                compound.positions.push_back(test);
                return true;
            }
            return fail("unsupported pseudo-class :" + name + "()", start);
        }
        struct Plain {
            std::string_view name;
            bool ofType;
            bool first;
            bool last;
        };
        static constexpr Plain kPlain[] = {
            {"first-child", false, true, false}, {"last-child", false, false, true},
            {"only-child", false, true, true},   {"first-of-type", true, true, false},
            {"last-of-type", true, false, true}, {"only-of-type", true, true, true},
        };
        for (const Plain& plain : kPlain) {
            if (plain.name == name) {
                m_typePositions = m_typePositions || plain.ofType;
                if (plain.first) {
                    // a = 0, b = 1: the position, counted from the chosen end, must be exactly 1.
                    compound.positions.push_back(PositionTest{0, 1, plain.ofType, false});
                }
                if (plain.last) {
                    compound.positions.push_back(PositionTest{0, 1, plain.ofType, true});
                }
                return true;
            }
        }
        // :not or an nth pseudo-class written without parentheses.
        if (name == "not" || name.rfind("nth-", 0) == 0) {
            return fail("pseudo-class :" + name + " needs an argument", start);
        }
        return fail("unsupported pseudo-class :" + name, start);
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::string m_error;
    std::size_t m_errorAt = 0;
    bool m_typePositions = false;
};

SelectorParse CssSelector::parse(std::string_view text) {
    return Parser(text).run();
}

// Tests the compound's parts in order: type, ids, classes, attributes, positions, then negations.
// It stops at the first that fails. A compound of only '*' has none of them and matches every
// element.
bool CssSelector::matches(const Compound& compound, const Element& element) const {
    const GumboElement& e = element.node->v.element;
    if (!compound.type.empty()) {
        if (compound.tag != GUMBO_TAG_UNKNOWN) {
            if (e.tag != compound.tag) {
                return false;
            }
        } else {
            // A type gumbo does not know matches only elements gumbo does not know either,
            // compared by their lower-cased written name: my-widget matches <My-Widget>.
            std::string buffer;
            if (e.tag != GUMBO_TAG_UNKNOWN || tagName(e, buffer) != compound.type) {
                return false;
            }
        }
    }
    // Every id must equal the id attribute exactly, case included, so "#a#b" matches nothing
    // unless both ids are the same.
    for (const std::string& id : compound.ids) {
        const GumboAttribute* attribute = gumbo_get_attribute(&e.attributes, "id");
        if (attribute == nullptr || id != attribute->value) {
            return false;
        }
    }
    if (!compound.classes.empty()) {
        const GumboAttribute* attribute = gumbo_get_attribute(&e.attributes, "class");
        if (attribute == nullptr) {
            return false;
        }
        for (const std::string& name : compound.classes) {
            if (!hasToken(attribute->value, name)) {
                return false;
            }
        }
    }
    for (const AttributeTest& test : compound.attributes) {
        const GumboAttribute* attribute = gumbo_get_attribute(&e.attributes, test.name.c_str());
        if (attribute == nullptr) {
            return false;
        }
        std::string valueBuffer;
        std::string_view value = attribute->value;
        std::string_view wanted = test.value;
        std::string wantedBuffer;
        // Case folding is ASCII only and applies to both the element's value and the wanted one.
        if (test.ignoreCase) {
            valueBuffer = store::asciiLowered(value);
            wantedBuffer = store::asciiLowered(wanted);
            value = valueBuffer;
            wanted = wantedBuffer;
        }
        bool ok = true;
        switch (test.op) {
        case AttributeOp::Exists:
            break;
        case AttributeOp::Equals:
            ok = value == wanted;
            break;
        case AttributeOp::Includes:
            // A wanted value that is empty or holds a blank is never one of the words, so it never
            // matches.
            ok = !wanted.empty() &&
                 std::none_of(wanted.begin(), wanted.end(), [](char c) { return isBlank(c); }) &&
                 hasToken(value, wanted);
            break;
        case AttributeOp::DashMatch:
            // For example "en" matches "en" and "en-US" but not "english".
            ok = value == wanted || (value.size() > wanted.size() && value.starts_with(wanted) &&
                                     value[wanted.size()] == '-');
            break;
        case AttributeOp::Prefix:
            ok = !wanted.empty() && value.starts_with(wanted);
            break;
        case AttributeOp::Suffix:
            ok = !wanted.empty() && value.ends_with(wanted);
            break;
        case AttributeOp::Substring:
            ok = !wanted.empty() && value.find(wanted) != std::string_view::npos;
            break;
        }
        if (!ok) {
            return false;
        }
    }
    for (const PositionTest& test : compound.positions) {
        const std::int64_t index = test.ofType ? element.typeIndex : element.index;
        const std::int64_t count = test.ofType ? element.typeCount : element.count;
        // Counting from the end, index becomes count + 1 - index: among 5 siblings the fourth is
        // second from the end, so :nth-last-child(2) matches it.
        if (!positionMatches(test.a, test.b, test.fromEnd ? count + 1 - index : index)) {
            return false;
        }
    }
    for (const std::vector<Compound>& negation : compound.negations) {
        for (const Compound& inner : negation) {
            if (matches(inner, element)) {
                return false;
            }
        }
    }
    return true;
}

// Returns matches in document order, each with whether it lies inside an earlier match. With
// Reach::Outermost the subtree of a match is not visited, so no returned match lies inside
// another.
std::vector<CssSelector::Match> CssSelector::select(const GumboNode* root, Reach reach) const {
    std::vector<Match> found;
    if (root == nullptr || m_list.empty()) {
        return found;
    }
    // 64 compounds per word: for example 70 compounds need 2 words per set.
    const std::size_t words = (m_bits + 63) / 64;
    // Per open node four bit sets, each bit one compound of the list: the prefixes the node
    // completes, those its ancestors or itself complete (for its children), and of its children
    // seen so far those the previous one completes and those any of them completes.
    enum Set : std::size_t { Own, Ancestors, Previous, Earlier, kSets };
    std::vector<std::uint64_t> bits;
    struct Frame {
        const GumboNode* node;
        const GumboVector* children;
        unsigned next = 0;
        std::int64_t elementsSeen = 0;
        std::int64_t elementCount = 0;
        std::size_t typePositions = 0; // offset into the shared type positions
        bool insideMatch = false;
    };
    std::vector<Frame> stack;
    // For each element child of each open node: its position among its type and their number.
    std::vector<std::pair<std::int64_t, std::int64_t>> typePositions;
    // Reused for each opened node: for each tag name, how many siblings of that name have been
    // seen.
    std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> typeCounts;
    std::vector<std::uint64_t> own(words);

    // Counts the node's element children. When type positions are needed, two passes over them
    // push one pair per element: first its 1-based rank among same-name siblings, then their
    // total. For example p, div, p gives (1,2), (1,1), (2,2). The frame's bit sets come from
    // resize, so they start at zero.
    const auto open = [&](const GumboNode* node, const GumboVector* children, bool insideMatch) {
        Frame frame{node, children};
        frame.insideMatch = insideMatch;
        for (unsigned i = 0; i < children->length; ++i) {
            if (isElement(static_cast<const GumboNode*>(children->data[i]))) {
                ++frame.elementCount;
            }
        }
        frame.typePositions = typePositions.size();
        if (m_needsTypePositions && frame.elementCount > 0) {
            typeCounts.clear();
            std::string buffer;
            for (unsigned i = 0; i < children->length; ++i) {
                const auto* child = static_cast<const GumboNode*>(children->data[i]);
                if (isElement(child)) {
                    auto& counts = typeCounts[std::string(tagName(child->v.element, buffer))];
                    typePositions.emplace_back(++counts.first, 0);
                }
            }
            std::size_t at = frame.typePositions;
            for (unsigned i = 0; i < children->length; ++i) {
                const auto* child = static_cast<const GumboNode*>(children->data[i]);
                if (isElement(child)) {
                    typePositions[at++].second =
                        typeCounts[std::string(tagName(child->v.element, buffer))].first;
                }
            }
        }
        stack.push_back(frame);
        bits.resize(stack.size() * kSets * words, 0);
    };

    // The root itself is never tested, and its bit sets stay zero, so no compound counts as
    // completed by the root: with a div as root, "div > p" finds no p among its own children.
    open(root,
         root->type == GUMBO_NODE_DOCUMENT ? &root->v.document.children : &root->v.element.children,
         false);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // All children visited: the frame's type positions and bit sets are the last ones on their
        // stacks, so shrinking drops exactly them.
        if (frame.next == frame.children->length) {
            typePositions.resize(frame.typePositions);
            stack.pop_back();
            bits.resize(stack.size() * kSets * words);
            continue;
        }
        // Text and comment children are skipped and take no part in positions, nor in which
        // sibling counts as Previous.
        const auto* child = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
        if (!isElement(child)) {
            continue;
        }
        Element element;
        element.node = child;
        element.index = ++frame.elementsSeen;
        element.count = frame.elementCount;
        if (m_needsTypePositions) {
            const auto& [typeIndex, typeCount] =
                typePositions[frame.typePositions + static_cast<std::size_t>(element.index - 1)];
            element.typeIndex = typeIndex;
            element.typeCount = typeCount;
        }
        // base addresses the parent frame's sets. Own holds what the parent completes, Ancestors
        // what the parent or any ancestor completes, and Previous and Earlier describe this
        // child's earlier element siblings.
        const std::size_t base = (stack.size() - 1) * kSets * words;
        const auto has = [&](Set set, std::size_t bit) {
            return (bits[base + set * words + bit / 64] >> (bit % 64) & 1U) != 0;
        };
        std::fill(own.begin(), own.end(), 0);
        bool matched = false;
        // Compound k is tested only when the prefix ending at k-1 was completed by the element its
        // combinator points to. For "ul > li", li is tested only when the parent's Own has ul's
        // bit. A set bit k means this element completes the prefix up to k, and the last compound
        // completes the whole complex.
        for (const Complex& complex : m_list) {
            for (std::size_t k = 0; k < complex.compounds.size(); ++k) {
                const std::size_t bit = complex.firstBit + k;
                if (k > 0) {
                    const std::size_t before = bit - 1;
                    bool reachable = false;
                    switch (complex.combinators[k - 1]) {
                    case Combinator::Descendant:
                        reachable = has(Ancestors, before);
                        break;
                    case Combinator::Child:
                        reachable = has(Own, before);
                        break;
                    case Combinator::Adjacent:
                        reachable = has(Previous, before);
                        break;
                    case Combinator::Sibling:
                        reachable = has(Earlier, before);
                        break;
                    }
                    if (!reachable) {
                        continue;
                    }
                }
                if (matches(complex.compounds[k], element)) {
                    own[bit / 64] |= std::uint64_t{1} << (bit % 64);
                    if (k + 1 == complex.compounds.size()) {
                        matched = true;
                    }
                }
            }
        }
        // This child's bits replace Previous for the next sibling and are added to Earlier for
        // every later sibling.
        for (std::size_t w = 0; w < words; ++w) {
            bits[base + Previous * words + w] = own[w];
            bits[base + Earlier * words + w] |= own[w];
        }
        const bool insideMatch = frame.insideMatch;
        if (matched) {
            found.push_back(Match{child, insideMatch});
            if (reach == Reach::Outermost) {
                // Nothing in the subtree decides whether a later element matches: selectors look
                // at ancestors and earlier siblings only, and sibling counts are known already.
                continue;
            }
        }
        // frame is not used past this point: opening the child may move the stack.
        open(child, &child->v.element.children, insideMatch || matched);
        // The child's own frame keeps its bits as Own, and as Ancestors the parent's Ancestors
        // plus its own, so its descendants can test descendant combinators against any element on
        // the path.
        const std::size_t parent = base;
        const std::size_t mine = (stack.size() - 1) * kSets * words;
        for (std::size_t w = 0; w < words; ++w) {
            bits[mine + Own * words + w] = own[w];
            bits[mine + Ancestors * words + w] = bits[parent + Ancestors * words + w] | own[w];
        }
    }
    return found;
}

} // namespace korvane::filter
