#include "markup_depth.h"

#include "store/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace korvane::page {

namespace {

// What the parser does with an element, as far as nesting goes.
enum Flag : unsigned {
    kVoid = 1u << 0,       // never holds anything
    kRawText = 1u << 1,    // holds text up to its end tag, never markup
    kFormatting = 1u << 2, // reopened by the parser when an outer end tag closed it
    kScope = 1u << 3,      // ends the reach of formatting elements opened inside it
    kForeign = 1u << 4,    // SVG or MathML, where "/>" closes an element
    kBlock = 1u << 5,      // a line of its own for the text reader; ends an open paragraph
    kParagraphBound = 1u << 6,
    kListBound = 1u << 7,
    kDefinitionBound = 1u << 8,
    kTableBound = 1u << 9,
    kOptionBound = 1u << 10,
    kRubyBound = 1u << 11,
};

// Elements that an open one of their kind ends (a second <li> ends the first), as far as the
// parser looks for it: up to the nearest element with the kind's bound flag.
enum class Kind : std::uint8_t {
    Other,
    P,
    Li,
    Definition,
    Cell,
    Row,
    Section,
    Option,
    OptGroup,
    Ruby
};
constexpr std::size_t kKinds = 10;

struct TagInfo {
    unsigned flags = 0;
    Kind kind = Kind::Other;
    std::uint16_t id = 0; // 0 for a name not listed here
};

struct KnownTag {
    std::string_view name;
    unsigned flags;
    Kind kind;
};

constexpr KnownTag kKnownTags[] = {
    {"area", kVoid, Kind::Other},
    {"base", kVoid, Kind::Other},
    {"basefont", kVoid, Kind::Other},
    {"bgsound", kVoid, Kind::Other},
    {"br", kVoid, Kind::Other},
    {"col", kVoid, Kind::Other},
    {"embed", kVoid, Kind::Other},
    {"frame", kVoid, Kind::Other},
    {"hr", kVoid | kBlock, Kind::Other},
    {"image", kVoid, Kind::Other},
    {"img", kVoid, Kind::Other},
    {"input", kVoid, Kind::Other},
    {"keygen", kVoid, Kind::Other},
    {"link", kVoid, Kind::Other},
    {"meta", kVoid, Kind::Other},
    {"param", kVoid, Kind::Other},
    {"source", kVoid, Kind::Other},
    {"track", kVoid, Kind::Other},
    {"wbr", kVoid, Kind::Other},
    {"script", kRawText, Kind::Other},
    {"style", kRawText, Kind::Other},
    {"textarea", kRawText, Kind::Other},
    {"title", kRawText, Kind::Other},
    {"xmp", kRawText, Kind::Other},
    {"iframe", kRawText, Kind::Other},
    {"noembed", kRawText, Kind::Other},
    {"noframes", kRawText, Kind::Other},
    {"noscript", kRawText, Kind::Other},
    {"a", kFormatting, Kind::Other},
    {"b", kFormatting, Kind::Other},
    {"big", kFormatting, Kind::Other},
    {"code", kFormatting, Kind::Other},
    {"em", kFormatting, Kind::Other},
    {"font", kFormatting, Kind::Other},
    {"i", kFormatting, Kind::Other},
    {"nobr", kFormatting, Kind::Other},
    {"s", kFormatting, Kind::Other},
    {"small", kFormatting, Kind::Other},
    {"strike", kFormatting, Kind::Other},
    {"strong", kFormatting, Kind::Other},
    {"tt", kFormatting, Kind::Other},
    {"u", kFormatting, Kind::Other},
    {"td", kScope | kParagraphBound | kListBound | kDefinitionBound, Kind::Cell},
    {"th", kScope | kParagraphBound | kListBound | kDefinitionBound, Kind::Cell},
    {"caption", kScope | kBlock | kParagraphBound, Kind::Other},
    {"table",
     kScope | kBlock | kParagraphBound | kListBound | kDefinitionBound | kTableBound | kOptionBound,
     Kind::Other},
    {"template", kScope | kParagraphBound | kTableBound, Kind::Other},
    {"applet", kScope | kParagraphBound, Kind::Other},
    {"marquee", kScope | kParagraphBound, Kind::Other},
    {"object", kScope | kParagraphBound, Kind::Other},
    {"button", kParagraphBound, Kind::Other},
    {"html", kBlock | kParagraphBound, Kind::Other},
    {"svg", kForeign, Kind::Other},
    {"math", kForeign, Kind::Other},
    {"p", kBlock, Kind::P},
    {"li", kBlock, Kind::Li},
    {"dt", kBlock, Kind::Definition},
    {"dd", kBlock, Kind::Definition},
    {"tr", kBlock, Kind::Row},
    {"tbody", kBlock, Kind::Section},
    {"thead", kBlock, Kind::Section},
    {"tfoot", kBlock, Kind::Section},
    {"option", kBlock, Kind::Option},
    {"optgroup", 0, Kind::OptGroup},
    {"rb", 0, Kind::Ruby},
    {"rt", 0, Kind::Ruby},
    {"rp", 0, Kind::Ruby},
    {"ruby", kRubyBound, Kind::Other},
    {"select", kOptionBound, Kind::Other},
    {"datalist", kOptionBound, Kind::Other},
    {"ul", kBlock | kListBound, Kind::Other},
    {"ol", kBlock | kListBound, Kind::Other},
    {"menu", kBlock | kListBound, Kind::Other},
    {"dl", kBlock | kDefinitionBound, Kind::Other},
    {"address", kBlock, Kind::Other},
    {"article", kBlock, Kind::Other},
    {"aside", kBlock, Kind::Other},
    {"blockquote", kBlock, Kind::Other},
    {"body", kBlock, Kind::Other},
    {"center", kBlock, Kind::Other},
    {"details", kBlock, Kind::Other},
    {"dir", kBlock, Kind::Other},
    {"div", kBlock, Kind::Other},
    {"fieldset", kBlock, Kind::Other},
    {"figcaption", kBlock, Kind::Other},
    {"figure", kBlock, Kind::Other},
    {"footer", kBlock, Kind::Other},
    {"form", kBlock, Kind::Other},
    {"h1", kBlock, Kind::Other},
    {"h2", kBlock, Kind::Other},
    {"h3", kBlock, Kind::Other},
    {"h4", kBlock, Kind::Other},
    {"h5", kBlock, Kind::Other},
    {"h6", kBlock, Kind::Other},
    {"header", kBlock, Kind::Other},
    {"hgroup", kBlock, Kind::Other},
    {"legend", kBlock, Kind::Other},
    {"main", kBlock, Kind::Other},
    {"nav", kBlock, Kind::Other},
    {"pre", kBlock, Kind::Other},
    {"section", kBlock, Kind::Other},
    {"summary", kBlock, Kind::Other},
};

// The parser's view of a tag name, looked up once per tag.
TagInfo tagInfo(std::string_view name) {
    static const std::unordered_map<std::string_view, TagInfo> known = [] {
        std::unordered_map<std::string_view, TagInfo> map;
        std::uint16_t id = 0;
        for (const KnownTag& tag : kKnownTags) {
            map.emplace(tag.name, TagInfo{tag.flags, tag.kind, ++id});
        }
        return map;
    }();
    char lowered[16];
    if (name.size() > sizeof lowered) {
        return {};
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        lowered[i] = store::asciiLower(name[i]);
    }
    const auto found = known.find(std::string_view(lowered, name.size()));
    return found == known.end() ? TagInfo{} : found->second;
}

bool sameName(std::string_view a, std::string_view b) {
    return store::equalsIgnoringAsciiCase(a, b);
}

bool letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

struct Tag {
    std::size_t begin = 0;
    std::size_t end = 0; // just after its '>'
    std::string_view name;
    std::string_view attributes;
    bool closing = false;
    bool selfClosing = false;
};

// The rest of a tag after its name, as the tokenizer reads attributes: a quoted value may hold
// '>'. Returns the position after the '>', or npos when the page ends first. cut: where the first
// attribute beyond maxAttributes begins, npos when there is none.
std::size_t tagEnd(std::string_view html, std::size_t at, bool& selfClosing,
                   std::size_t maxAttributes, std::size_t& cut) {
    selfClosing = false;
    cut = std::string_view::npos;
    std::size_t attributes = 0;
    while (at < html.size()) {
        const char c = html[at];
        if (c == '>') {
            return at + 1;
        }
        if (space(c)) {
            ++at;
            continue;
        }
        if (c == '/') {
            selfClosing = at + 1 < html.size() && html[at + 1] == '>';
            ++at;
            continue;
        }
        // An attribute's name, then perhaps its value.
        if (++attributes > maxAttributes && cut == std::string_view::npos) {
            cut = at;
        }
        ++at;
        while (at < html.size() && !space(html[at]) && html[at] != '/' && html[at] != '>' &&
               html[at] != '=') {
            ++at;
        }
        std::size_t next = at;
        while (next < html.size() && space(html[next])) {
            ++next;
        }
        if (next >= html.size() || html[next] != '=') {
            continue;
        }
        at = next + 1;
        while (at < html.size() && space(html[at])) {
            ++at;
        }
        if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
            const std::size_t close = html.find(html[at], at + 1);
            if (close == std::string_view::npos) {
                return std::string_view::npos;
            }
            at = close + 1;
        } else {
            while (at < html.size() && !space(html[at]) && html[at] != '>') {
                ++at;
            }
        }
    }
    return std::string_view::npos;
}

// Where the raw text of an element named name ends: just after its end tag, or the page's end.
std::size_t rawTextEnd(std::string_view html, std::size_t at, std::string_view name) {
    while ((at = html.find("</", at)) != std::string_view::npos) {
        const std::size_t after = at + 2 + name.size();
        if (after <= html.size() && sameName(html.substr(at + 2, name.size()), name) &&
            (after == html.size() || space(html[after]) || html[after] == '/' ||
             html[after] == '>')) {
            const std::size_t close = html.find('>', after);
            return close == std::string_view::npos ? html.size() : close + 1;
        }
        at += 2;
    }
    return html.size();
}

class DepthBound {
public:
    DepthBound(std::string_view html, std::size_t maxDepth, std::size_t maxAttributes)
        : m_html(html), m_max(maxDepth), m_maxAttributes(maxAttributes) {}

    std::optional<std::string> run() {
        std::size_t at = 0;
        while ((at = m_html.find('<', at)) != std::string_view::npos) {
            at = step(at);
        }
        if (!m_flattened) {
            return std::nullopt;
        }
        m_out.append(m_html.substr(m_copied));
        return std::move(m_out);
    }

private:
    struct Open {
        std::string_view name;
        std::string_view attributes;
        TagInfo info;
        std::size_t lingeringAtOpen; // for an element that ends formatting's reach
    };
    struct Lingering {
        std::string_view name;
        std::string_view attributes;
    };

    static bool same(const Open& open, std::string_view name, const TagInfo& info) {
        return open.info.id == info.id && (info.id != 0 || sameName(open.name, name));
    }

    // Reads what starts at the '<' at `at`; returns where to look next.
    std::size_t step(std::size_t at) {
        const std::string_view rest = m_html.substr(at);
        if (rest.substr(0, 4) == "<!--") {
            const std::size_t close = m_html.find("-->", at + 4);
            return close == std::string_view::npos ? m_html.size() : close + 3;
        }
        if (rest.size() < 2) {
            return m_html.size();
        }
        const bool closing = rest[1] == '/';
        if (rest[1] == '!' || rest[1] == '?' ||
            (closing && (rest.size() < 3 || !letter(rest[2])))) {
            const std::size_t close = m_html.find('>', at + 1);
            return close == std::string_view::npos ? m_html.size() : close + 1;
        }
        if (!closing && !letter(rest[1])) {
            return at + 1; // a '<' in the text
        }
        Tag tag;
        tag.begin = at;
        tag.closing = closing;
        const std::size_t nameStart = at + (closing ? 2 : 1);
        std::size_t nameEnd = nameStart;
        while (nameEnd < m_html.size() && !space(m_html[nameEnd]) && m_html[nameEnd] != '/' &&
               m_html[nameEnd] != '>') {
            ++nameEnd;
        }
        tag.name = m_html.substr(nameStart, nameEnd - nameStart);
        std::size_t cut = std::string_view::npos;
        tag.end = tagEnd(m_html, nameEnd, tag.selfClosing, m_maxAttributes, cut);
        if (tag.end == std::string_view::npos) {
            return m_html.size(); // a tag cut off by the page's end is dropped by the parser
        }
        tag.attributes = m_html.substr(nameEnd, tag.end - 1 - nameEnd);
        const TagInfo info = tagInfo(tag.name);
        if (closing) {
            endTag(tag, info);
            cutAttributes(tag, cut);
            return tag.end;
        }
        if (sameName(tag.name, "plaintext")) {
            cutAttributes(tag, cut);
            return m_html.size();
        }
        if ((info.flags & kRawText) != 0) {
            cutAttributes(tag, cut);
            return rawTextEnd(m_html, tag.end, tag.name);
        }
        // After the depth's verdict: a tag taken out whole needs no cut.
        startTag(tag, info);
        cutAttributes(tag, cut);
        return tag.end;
    }

    // Ends a tag before its attribute at cut (npos: none), unless the tag is gone already.
    void cutAttributes(const Tag& tag, std::size_t cut) {
        if (cut == std::string_view::npos || m_copied > tag.begin) {
            return;
        }
        startOutput();
        m_out.append(m_html.substr(m_copied, cut - m_copied));
        // A '/' just before the cut must not become a "/>" that closes the element.
        if (m_html[cut - 1] == '/') {
            m_out += ' ';
        }
        m_out += tag.selfClosing ? "/>" : ">";
        m_copied = tag.end;
    }

    void startOutput() {
        if (!m_flattened) {
            m_flattened = true;
            m_out.reserve(m_html.size());
        }
    }

    std::size_t depth() const { return m_open.size() + m_lingering.size(); }

    void startTag(const Tag& tag, const TagInfo& info) {
        if ((info.flags & kVoid) != 0 || (tag.selfClosing && m_foreign > 0)) {
            return;
        }
        if (m_excess > 0 || depth() >= m_max) {
            ++m_excess;
            drop(tag, info);
            return;
        }
        endSiblings(info);
        m_open.push_back(Open{tag.name, tag.attributes, info, m_lingering.size()});
        ++m_kindOpen[static_cast<std::size_t>(info.kind)];
        if ((info.flags & kForeign) != 0) {
            ++m_foreign;
        }
    }

    // What the parser closes before it opens an element.
    void endSiblings(const TagInfo& info) {
        if ((info.flags & kBlock) != 0) {
            endOpen(Kind::P, Kind::P, kParagraphBound);
        }
        switch (info.kind) {
        case Kind::Li:
            endOpen(Kind::Li, Kind::Li, kListBound);
            break;
        case Kind::Definition:
            endOpen(Kind::Definition, Kind::Definition, kDefinitionBound);
            break;
        case Kind::Cell:
            endOpen(Kind::Cell, Kind::Cell, kTableBound);
            break;
        case Kind::Row:
            endOpen(Kind::Row, Kind::Row, kTableBound);
            break;
        case Kind::Section:
            endOpen(Kind::Section, Kind::Section, kTableBound);
            break;
        case Kind::Option:
            endOpen(Kind::Option, Kind::Option, kOptionBound);
            break;
        case Kind::OptGroup:
            endOpen(Kind::Option, Kind::OptGroup, kOptionBound);
            break;
        case Kind::Ruby:
            endOpen(Kind::Ruby, Kind::Ruby, kRubyBound);
            break;
        case Kind::P:
        case Kind::Other:
            break;
        }
    }

    // Closes the nearest open element of kind a or b, unless one with the bound flag comes first.
    void endOpen(Kind a, Kind b, unsigned bound) {
        if (m_kindOpen[static_cast<std::size_t>(a)] == 0 &&
            m_kindOpen[static_cast<std::size_t>(b)] == 0) {
            return;
        }
        for (std::size_t i = m_open.size(); i > 0; --i) {
            const Open& open = m_open[i - 1];
            if (open.info.kind == a || open.info.kind == b) {
                close(i - 1, false);
                return;
            }
            if ((open.info.flags & bound) != 0) {
                return;
            }
        }
    }

    void endTag(const Tag& tag, const TagInfo& info) {
        if (m_excess > 0) {
            --m_excess;
            drop(tag, info);
            return;
        }
        for (std::size_t i = m_open.size(); i > 0; --i) {
            if (same(m_open[i - 1], tag.name, info)) {
                close(i - 1, true);
                return;
            }
        }
        // No such element open: the parser ignores the tag, or lets it end a reopened one.
        if ((info.flags & kFormatting) != 0) {
            for (std::size_t i = m_lingering.size(); i > 0; --i) {
                if (sameName(m_lingering[i - 1].name, tag.name)) {
                    m_lingering.erase(m_lingering.begin() + static_cast<std::ptrdiff_t>(i - 1));
                    return;
                }
            }
        }
    }

    // Closes the open element at index and every one inside it. Formatting elements closed
    // implicitly stay with the parser to be reopened (three alike at most, as the parser keeps).
    void close(std::size_t index, bool explicitly) {
        while (m_open.size() > index) {
            const Open element = m_open.back();
            m_open.pop_back();
            --m_kindOpen[static_cast<std::size_t>(element.info.kind)];
            if ((element.info.flags & kForeign) != 0) {
                --m_foreign;
            }
            if ((element.info.flags & kScope) != 0) {
                m_lingering.resize(std::min(m_lingering.size(), element.lingeringAtOpen));
            } else if ((element.info.flags & kFormatting) != 0 &&
                       (m_open.size() > index || !explicitly)) {
                const auto alike = std::count_if(
                    m_lingering.begin(), m_lingering.end(), [&element](const Lingering& l) {
                        return sameName(l.name, element.name) && l.attributes == element.attributes;
                    });
                if (alike < 3) {
                    m_lingering.push_back(Lingering{element.name, element.attributes});
                }
            }
        }
    }

    void drop(const Tag& tag, const TagInfo& info) {
        startOutput();
        m_out.append(m_html.substr(m_copied, tag.begin - m_copied));
        if ((info.flags & kBlock) != 0) {
            m_out += "<br>";
        }
        m_copied = tag.end;
    }

    std::string_view m_html;
    std::size_t m_max;
    std::size_t m_maxAttributes;
    std::vector<Open> m_open;
    std::array<std::size_t, kKinds> m_kindOpen{};
    std::vector<Lingering> m_lingering;
    std::size_t m_foreign = 0;
    std::size_t m_excess = 0; // elements opened beyond the bound and not yet closed
    bool m_flattened = false;
    std::string m_out;
    std::size_t m_copied = 0;
};

} // namespace

std::optional<std::string> flattenBeyondDepth(std::string_view html, std::size_t maxDepth,
                                              std::size_t maxAttributes) {
    return DepthBound(html, maxDepth, maxAttributes).run();
}

} // namespace korvane::page
