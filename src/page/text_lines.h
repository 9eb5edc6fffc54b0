#pragma once

// What both readers of a page's visible text share, so that they break and join lines alike: the
// elements whose content no reader sees, the elements that stand on lines of their own, and the
// builder that collects words into lines.

#include <gumbo.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::page::detail {

// Elements whose content no reader sees.
inline bool hiddenElement(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
        return true;
    default:
        return false;
    }
}

// Elements that start and end a line of their own.
inline bool blockElement(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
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
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
        return true;
    default:
        return false;
    }
}

inline bool blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Collects words into lines: blanks collapse to one, a block boundary ends the line.
class LineBuilder {
public:
    void text(std::string_view s) {
        // Word by word rather than character by character: a page's text is most of its bytes.
        std::size_t at = 0;
        while (at < s.size()) {
            if (blank(static_cast<unsigned char>(s[at]))) {
                m_pendingBlank = !m_line.empty();
                ++at;
                continue;
            }
            std::size_t end = at + 1;
            while (end < s.size() && !blank(static_cast<unsigned char>(s[end]))) {
                ++end;
            }
            if (m_pendingBlank) {
                m_line += ' ';
                m_pendingBlank = false;
            }
            m_line.append(s.substr(at, end - at));
            at = end;
        }
    }
    // A cell of a table row: its words stay on the row's line, apart from the previous cell's.
    void separate() { m_pendingBlank = !m_line.empty(); }
    void endLine() {
        if (!m_line.empty()) {
            // Copied, not moved: the copy is allocated at its size once, and m_line keeps its
            // room for the next line instead of growing again from nothing.
            m_lines.emplace_back(m_line);
            m_line.clear();
        }
        m_pendingBlank = false;
    }
    std::vector<std::string> take() {
        endLine();
        return std::move(m_lines);
    }

private:
    std::vector<std::string> m_lines;
    std::string m_line;
    bool m_pendingBlank = false;
};

// A page that is not HTML, line by line as it stands (line ends removed).
inline std::vector<std::string> plainTextLines(std::string_view page) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < page.size()) {
        std::size_t end = page.find('\n', start);
        if (end == std::string_view::npos) {
            end = page.size();
        }
        std::string_view line = page.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace korvane::page::detail
