#pragma once

// Pages written as well-nested trees of common elements, with the end tags a page may leave out,
// hidden elements, comments and character references: pages on which the streamed text must give
// gumbo's visible text line for line. The choices come from the caller (a seeded generator in a
// test, the fuzzer's input in a fuzz target), so one builder serves both. Header-only, so that the
// fuzz targets, which build apart from the tests, take it too.

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace korvane::test {

class NestedPage {
public:
    // pick(n): a choice in [0, n). more(): whether choices remain (a fuzzer's input runs out).
    // ownWord(): a word of the caller's own, without markup, now and then in place of a listed one.
    struct Choices {
        std::function<std::size_t(std::size_t n)> pick;
        std::function<bool()> more = [] {
            return true;
        };
        std::function<std::optional<std::string>()> ownWord = [] {
            return std::nullopt;
        };
    };

    explicit NestedPage(Choices choices) : m_choices(std::move(choices)) {}

    std::string page() {
        std::string html = pick(3) == 0 ? "<!DOCTYPE html>" : "";
        html += "<html><head><title>t</title>";
        if (pick(2) == 0) {
            html += "<noscript><link rel=x></noscript><script>var a = '<p>';</script>";
        }
        html += "</head><body>";
        content(html, 0);
        return html + "</body></html>";
    }

private:
    std::size_t pick(std::size_t n) { return m_choices.pick(n); }

    void text(std::string& html) {
        static const char* const kWords[] = {
            "alpha",   "beta",      " ",   "gamma ", "\n",    "&amp;",    "&lt;",
            "&copy",   "&#65;",     "d&e", "x > y",  "  two", "\xC3\xA9", "&nbsp;",
            "&notit;", "&#x1F600;", "\t",  "&#0;",   "&AMP",  "\r\n",     "&#x80;"};
        for (std::size_t n = pick(4) + 1; n > 0; --n) {
            if (std::optional<std::string> own =
                    pick(8) == 0 ? m_choices.ownWord() : std::nullopt) {
                html += *own;
            } else {
                html += kWords[pick(std::size(kWords))];
            }
        }
    }

    void content(std::string& html, int depth) {
        for (std::size_t n = pick(5) + 1; n > 0 && m_choices.more(); --n) {
            const std::size_t kind = depth > 6 ? 0 : pick(16);
            switch (kind) {
            case 0:
            case 1:
            case 2:
                text(html);
                break;
            case 3:
                html += "<br>";
                break;
            case 4:
                html += "<!-- <p>no</p> -->";
                break;
            case 5:
                html += "<script>if (a < b) { x = '</div>'; }</script>";
                break;
            case 6:
                html += pick(2) == 0 ? "<noscript><p>hidden</p></noscript>"
                                     : "<style>p > a { x: '</p>' }</style>";
                break;
            case 7:
                html += "<svg viewBox='0 0 1 1'><path d='M0'/><text>no</text></svg>";
                break;
            case 8: {
                html += "<ul>";
                for (std::size_t i = pick(3) + 1; i > 0; --i) {
                    html += "<li>";
                    content(html, depth + 1);
                    html += pick(2) == 0 ? "</li>" : "";
                }
                html += "</ul>";
                break;
            }
            case 9: {
                html += "<table>";
                for (std::size_t r = pick(3) + 1; r > 0; --r) {
                    html += "<tr>";
                    for (std::size_t c = pick(3) + 1; c > 0; --c) {
                        html += pick(2) == 0 ? "<td>" : "<th class=\"a>b\">";
                        text(html);
                    }
                }
                html += "</table>";
                break;
            }
            case 10:
                html += "<p>";
                inline_(html, depth + 1);
                html += pick(2) == 0 ? "</p>" : "";
                break;
            default: {
                static const char* const kBlocks[] = {"div",        "section", "h2",
                                                      "article",    "nav",     "footer",
                                                      "blockquote", "my-box",  "main"};
                const char* tag = kBlocks[pick(std::size(kBlocks))];
                html += std::string("<") + tag + " id=b" + std::to_string(pick(100)) + ">";
                content(html, depth + 1);
                html += std::string("</") + tag + ">";
                break;
            }
            }
        }
    }

    void inline_(std::string& html, int depth) {
        for (std::size_t n = pick(4) + 1; n > 0 && m_choices.more(); --n) {
            static const char* const kInline[] = {"b", "i", "a", "span", "em", "code", "small"};
            if (depth > 8 || pick(2) == 0) {
                text(html);
                continue;
            }
            const char* tag = kInline[pick(std::size(kInline))];
            html += std::string("<") + tag + ">";
            inline_(html, depth + 1);
            html += std::string("</") + tag + ">";
        }
    }

    Choices m_choices;
};

} // namespace korvane::test
