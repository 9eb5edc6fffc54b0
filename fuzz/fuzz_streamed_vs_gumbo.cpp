// Well-nested pages built from the input: the streamed text, read from the page's tokens, gives
// exactly gumbo's visible text of the page. (Markup a parser rebuilds, such as misnested
// formatting or text pushed out of a table, may join lines differently by design, so the pages
// built here nest properly.)

#include "fuzz_support.h"
#include "page/streamed_text.h"
#include "page/visible_text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <iterator>
#include <string>

using namespace korvane;

namespace {

class PageBuilder {
public:
    explicit PageBuilder(FuzzedDataProvider& input) : m_input(input) {}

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
    std::size_t pick(std::size_t n) {
        return m_input.ConsumeIntegralInRange<std::size_t>(0, n - 1);
    }

    void text(std::string& html) {
        static const char* const kWords[] = {
            "alpha",   "beta",      " ",   "gamma ", "\n",    "&amp;",    "&lt;",
            "&copy",   "&#65;",     "d&e", "x > y",  "  two", "\xC3\xA9", "&nbsp;",
            "&notit;", "&#x1F600;", "\t",  "&#0;",   "&AMP",  "\r\n",     "&#x80;"};
        for (std::size_t n = pick(4) + 1; n > 0; --n) {
            if (m_input.remaining_bytes() > 0 && pick(8) == 0) {
                // A word of the input's own, without markup.
                for (const char c : m_input.ConsumeRandomLengthString(12)) {
                    if (c != '<' && c != '&' && c != '\0' && c != '\r') {
                        html += c;
                    }
                }
            } else {
                html += kWords[pick(std::size(kWords))];
            }
        }
    }

    void content(std::string& html, int depth) {
        for (std::size_t n = pick(5) + 1; n > 0 && m_input.remaining_bytes() > 0; --n) {
            const std::size_t kind = depth > 6 ? 0 : pick(16);
            switch (kind) {
            case 0:
            case 1:
            case 2:
                text(html);
                break;
            case 3:
                html += pick(2) == 0 ? "<br>" : "<br/>";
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
                static const char* const kBlocks[] = {"div",     "section",    "h2",
                                                      "article", "blockquote", "my-box",
                                                      "nav",     "footer",     "main"};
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
        for (std::size_t n = pick(4) + 1; n > 0 && m_input.remaining_bytes() > 0; --n) {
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

    FuzzedDataProvider& m_input;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string page = PageBuilder(input).page();
    if (page::streamedVisibleText(page) != page::visibleText(page)) {
        std::fprintf(stderr, "page: %s\n", page.c_str());
        fuzz::fail("the streamed text is gumbo's visible text");
    }
    return 0;
}
