#include "markup_depth.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace korvane::history {

namespace {

// Elements that never hold anything.
constexpr std::string_view kVoid[] = {
    "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr", "image",
    "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
// Elements whose content is text up to their end tag, never markup.
constexpr std::string_view kRawText[] = {"script", "style",   "textarea", "title",   "xmp",
                                         "iframe", "noembed", "noframes", "noscript"};
// Elements that an open one of their kind ends, and the elements beyond which the parser does not
// look for it. A paragraph is ended by any block as well.
constexpr std::string_view kListItems[] = {"li"};
constexpr std::string_view kListBounds[] = {"ul", "ol", "menu", "table", "td", "th"};
constexpr std::string_view kDefinitions[] = {"dt", "dd"};
constexpr std::string_view kDefinitionBounds[] = {"dl", "table", "td", "th"};
constexpr std::string_view kCells[] = {"td", "th"};
constexpr std::string_view kRows[] = {"tr"};
constexpr std::string_view kSections[] = {"tbody", "thead", "tfoot"};
constexpr std::string_view kTableBounds[] = {"table", "template"};
constexpr std::string_view kOptions[] = {"option"};
constexpr std::string_view kOptionGroups[] = {"option", "optgroup"};
constexpr std::string_view kOptionBounds[] = {"select", "datalist", "table"};
constexpr std::string_view kRuby[] = {"rb", "rt", "rp"};
constexpr std::string_view kRubyBounds[] = {"ruby"};
constexpr std::string_view kParagraphs[] = {"p"};
constexpr std::string_view kParagraphBounds[] = {
    "button", "table", "td", "th", "caption", "applet", "marquee", "object", "template", "html"};
// Formatting elements: the parser reopens them when an outer end tag closed them.
constexpr std::string_view kFormatting[] = {"a",    "b", "big",   "code",   "em",     "font", "i",
                                            "nobr", "s", "small", "strike", "strong", "tt",   "u"};
// Elements that end the reach of formatting elements opened inside them.
constexpr std::string_view kScopes[] = {"td",       "th",     "caption", "table",
                                        "template", "applet", "marquee", "object"};
constexpr std::string_view kForeign[] = {"svg", "math"};
// Elements that make a line of their own, as the text reader sees them.
constexpr std::string_view kBlocks[] = {
    "address", "article", "aside", "blockquote", "body",    "caption",  "center",     "dd",
    "details", "dir",     "div",   "dl",         "dt",      "fieldset", "figcaption", "figure",
    "footer",  "form",    "h1",    "h2",         "h3",      "h4",       "h5",         "h6",
    "header",  "hgroup",  "hr",    "legend",     "li",      "main",     "menu",       "nav",
    "ol",      "option",  "p",     "pre",        "section", "summary",  "table",      "tbody",
    "tfoot",   "thead",   "tr",    "ul"};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

template <std::size_t N> bool among(std::string_view name, const std::string_view (&names)[N]) {
    return std::any_of(std::begin(names), std::end(names),
                       [name](std::string_view n) { return sameName(name, n); });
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
// '>'. Returns the position after the '>', or npos when the page ends first.
std::size_t tagEnd(std::string_view html, std::size_t at, bool& selfClosing) {
    selfClosing = false;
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
    DepthBound(std::string_view html, std::size_t maxDepth) : m_html(html), m_max(maxDepth) {}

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
        std::size_t lingeringAtOpen; // for an element that ends formatting's reach
    };
    struct Lingering {
        std::string_view name;
        std::string_view attributes;
    };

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
        std::size_t nameEnd = at + (closing ? 2 : 1);
        while (nameEnd < m_html.size() && !space(m_html[nameEnd]) && m_html[nameEnd] != '/' &&
               m_html[nameEnd] != '>') {
            ++nameEnd;
        }
        tag.name = m_html.substr(at + (closing ? 2 : 1), nameEnd - at - (closing ? 2 : 1));
        tag.end = tagEnd(m_html, nameEnd, tag.selfClosing);
        if (tag.end == std::string_view::npos) {
            return m_html.size(); // a tag cut off by the page's end is dropped by the parser
        }
        tag.attributes = m_html.substr(nameEnd, tag.end - 1 - nameEnd);
        if (closing) {
            endTag(tag);
            return tag.end;
        }
        if (sameName(tag.name, "plaintext")) {
            return m_html.size();
        }
        if (among(tag.name, kRawText)) {
            return rawTextEnd(m_html, tag.end, tag.name);
        }
        startTag(tag);
        return tag.end;
    }

    std::size_t depth() const { return m_open.size() + m_lingering.size(); }

    void startTag(const Tag& tag) {
        if (among(tag.name, kVoid) || (tag.selfClosing && m_foreign > 0)) {
            return;
        }
        if (m_excess > 0 || depth() >= m_max) {
            ++m_excess;
            drop(tag);
            return;
        }
        endSiblings(tag.name);
        m_open.push_back(Open{tag.name, tag.attributes, m_lingering.size()});
        if (among(tag.name, kForeign)) {
            ++m_foreign;
        }
    }

    // What the parser closes before it opens an element named name.
    void endSiblings(std::string_view name) {
        if (among(name, kBlocks)) {
            endOpen(kParagraphs, kParagraphBounds);
        }
        if (sameName(name, "li")) {
            endOpen(kListItems, kListBounds);
        } else if (among(name, kDefinitions)) {
            endOpen(kDefinitions, kDefinitionBounds);
        } else if (among(name, kCells)) {
            endOpen(kCells, kTableBounds);
        } else if (sameName(name, "tr")) {
            endOpen(kRows, kTableBounds);
        } else if (among(name, kSections)) {
            endOpen(kSections, kTableBounds);
        } else if (sameName(name, "option")) {
            endOpen(kOptions, kOptionBounds);
        } else if (sameName(name, "optgroup")) {
            endOpen(kOptionGroups, kOptionBounds);
        } else if (among(name, kRuby)) {
            endOpen(kRuby, kRubyBounds);
        }
    }

    // Closes the nearest open element named in names, unless one named in bounds comes first.
    template <std::size_t N, std::size_t M>
    void endOpen(const std::string_view (&names)[N], const std::string_view (&bounds)[M]) {
        for (std::size_t i = m_open.size(); i > 0; --i) {
            if (among(m_open[i - 1].name, names)) {
                close(i - 1, false);
                return;
            }
            if (among(m_open[i - 1].name, bounds)) {
                return;
            }
        }
    }

    void endTag(const Tag& tag) {
        if (m_excess > 0) {
            --m_excess;
            drop(tag);
            return;
        }
        for (std::size_t i = m_open.size(); i > 0; --i) {
            if (sameName(m_open[i - 1].name, tag.name)) {
                close(i - 1, true);
                return;
            }
        }
        // No such element open: the parser ignores the tag, or lets it end a reopened one.
        if (among(tag.name, kFormatting)) {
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
            if (among(element.name, kForeign)) {
                --m_foreign;
            }
            if (among(element.name, kScopes)) {
                m_lingering.resize(std::min(m_lingering.size(), element.lingeringAtOpen));
            } else if (among(element.name, kFormatting) && (m_open.size() > index || !explicitly)) {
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

    void drop(const Tag& tag) {
        if (!m_flattened) {
            m_flattened = true;
            m_out.reserve(m_html.size());
        }
        m_out.append(m_html.substr(m_copied, tag.begin - m_copied));
        if (among(tag.name, kBlocks)) {
            m_out += "<br>";
        }
        m_copied = tag.end;
    }

    std::string_view m_html;
    std::size_t m_max;
    std::vector<Open> m_open;
    std::vector<Lingering> m_lingering;
    std::size_t m_foreign = 0;
    std::size_t m_excess = 0; // elements opened beyond the bound and not yet closed
    bool m_flattened = false;
    std::string m_out;
    std::size_t m_copied = 0;
};

} // namespace

std::optional<std::string> flattenBeyondDepth(std::string_view html, std::size_t maxDepth) {
    return DepthBound(html, maxDepth).run();
}

} // namespace korvane::history
