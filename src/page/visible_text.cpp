#include "visible_text.h"

#include "page/markup_depth.h"
#include "page/page_charset.h"
#include "page/read_bound.h"
#include "page/spare_parse_blocks.h"
#include "page/text_lines.h"
#include "store/text.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace korvane::page {

namespace {

using detail::blank;
using detail::blockElement;
using detail::hiddenElement;
using detail::LineBuilder;

std::vector<std::string> htmlText(std::string_view characters) {
    const HtmlTree tree(characters);
    if (tree.document() == nullptr) {
        return {};
    }
    return visibleTextOf({tree.document()});
}

using store::startsWithIgnoringAsciiCase;

} // namespace

bool hiddenContent(const GumboNode* element) {
    return (element->type == GUMBO_NODE_ELEMENT || element->type == GUMBO_NODE_TEMPLATE) &&
           hiddenElement(element->v.element.tag);
}

std::vector<std::string> visibleTextOf(const std::vector<const GumboNode*>& roots,
                                       const std::vector<const GumboNode*>& quiet) {
    LineBuilder lines;
    std::vector<const GumboNode*> stack;
    for (const GumboNode* root : roots) {
        // Each root begins a line of its own, whatever kind of element it is.
        lines.endLine();
        stack.push_back(root);
        while (!stack.empty()) {
            const GumboNode* node = stack.back();
            stack.pop_back();
            if (node == nullptr) {
                lines.endLine();
                continue;
            }
            switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                lines.text(node->v.text.text);
                continue;
            case GUMBO_NODE_COMMENT:
                continue;
            case GUMBO_NODE_DOCUMENT:
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                break;
            }
            const GumboVector* children = nullptr;
            if (node->type == GUMBO_NODE_DOCUMENT) {
                children = &node->v.document.children;
            } else {
                const GumboTag tag = node->v.element.tag;
                if (hiddenElement(tag)) {
                    continue;
                }
                if (tag == GUMBO_TAG_BR) {
                    lines.endLine();
                    continue;
                }
                if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
                    lines.separate();
                }
                if (blockElement(tag)) {
                    lines.endLine();
                    stack.push_back(nullptr);
                }
                children = &node->v.element.children;
            }
            const bool ownTextLeftOut =
                !quiet.empty() &&
                std::binary_search(quiet.begin(), quiet.end(), node, std::less<>());
            for (unsigned int i = children->length; i > 0; --i) {
                const auto* child = static_cast<const GumboNode*>(children->data[i - 1]);
                if (ownTextLeftOut &&
                    (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_CDATA)) {
                    continue;
                }
                stack.push_back(child);
            }
        }
    }
    return lines.take();
}

bool looksLikeHtml(std::string_view page) {
    // Only the beginning decides: a text file that mentions a tag further down stays text.
    page = page.substr(0, 4096);
    if (startsWithIgnoringAsciiCase(page, "\xEF\xBB\xBF")) {
        page.remove_prefix(3);
    }
    while (!page.empty() && blank(static_cast<unsigned char>(page.front()))) {
        page.remove_prefix(1);
    }
    if (page.empty() || page.front() != '<') {
        return false;
    }
    for (std::size_t at = 0; (at = page.find('<', at)) != std::string_view::npos; ++at) {
        const std::string_view rest = page.substr(at + 1);
        for (const std::string_view tag : {"!doctype html", "html", "head", "body", "title", "meta",
                                           "div", "p>", "p ", "table", "!--"}) {
            if (startsWithIgnoringAsciiCase(rest, tag)) {
                return true;
            }
        }
    }
    return false;
}

namespace {

// Memory for parse trees, taken by HtmlTree::Arena.
struct ParseBlock {
    std::unique_ptr<std::byte[]> memory;
    std::size_t size = 0;
};

// The blocks that trees gave back, shared by every thread that parses pages.
std::mutex& spareMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<ParseBlock>& spareBlocks() {
    static std::vector<ParseBlock> blocks;
    return blocks;
}

} // namespace

std::size_t spareParseBlocks() {
    const std::lock_guard lock(spareMutex());
    return spareBlocks().size();
}

// gumbo makes a small allocation for every node, attribute and piece of text, and frees each one
// again when the tree goes: most of a parse's time for a large page. The tree is thrown away
// whole, so its memory is taken from large blocks and given back all at once.
//
// The blocks are kept for the next tree: fresh memory costs a page fault per 4 KiB at its first
// touch, which took longer than building the tree itself. A few blocks are kept, enough for the
// two pages of a comparison, so an idle program holds little.
class HtmlTree::Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        const std::lock_guard lock(spareMutex());
        std::vector<ParseBlock>& spare = spareBlocks();
        for (ParseBlock& block : m_blocks) {
            if (block.size == kBlockSize && spare.size() < kSpareParseBlocks) {
                spare.push_back(std::move(block));
            }
        }
    }

    static void* allocate(void* arena, std::size_t size) {
        return static_cast<Arena*>(arena)->take(size);
    }
    static void release(void*, void*) {}

private:
    void* take(std::size_t size) {
        size = (size + kAlign - 1) / kAlign * kAlign;
        if (size > m_left) {
            m_blocks.push_back(newBlock(size));
            m_next = m_blocks.back().memory.get();
            m_left = m_blocks.back().size;
        }
        void* taken = m_next;
        m_next += size;
        m_left -= size;
        return taken;
    }

    static ParseBlock newBlock(std::size_t size) {
        if (size <= kBlockSize) {
            const std::lock_guard lock(spareMutex());
            std::vector<ParseBlock>& spare = spareBlocks();
            if (!spare.empty()) {
                ParseBlock block = std::move(spare.back());
                spare.pop_back();
                return block;
            }
        }
        const std::size_t length = std::max(size, kBlockSize);
        return ParseBlock{std::make_unique_for_overwrite<std::byte[]>(length), length};
    }

    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    static constexpr std::size_t kBlockSize = std::size_t{256} << 10;
    std::vector<ParseBlock> m_blocks;
    std::byte* m_next = nullptr;
    std::size_t m_left = 0;
};

HtmlTree::HtmlTree(std::string_view characters) : m_arena(std::make_unique<Arena>()) {
    // Decoding grows a page within the read bound at most three times (a byte to a character
    // of three); beyond that, no tree, as for a page the parser gave up on.
    if (characters.size() > 3 * kMaxReadBytes) {
        return;
    }
    // The tree points into the text it was read from (the written names of unknown elements):
    // the tree keeps its own copy.
    m_source = characters;
    // The parser's work grows faster than the square of the nesting depth: markup nested beyond
    // the bound is read with its tags taken out, so no page costs much more than a flat one.
    if (std::optional<std::string> flattened = flattenBeyondDepth(m_source)) {
        m_source = std::move(*flattened);
    }
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::release;
    options.userdata = m_arena.get();
    // Parse errors are of no use here; keeping them would cost memory on broken pages.
    options.max_errors = 0;
    const GumboOutput* output =
        gumbo_parse_with_options(&options, m_source.data(), m_source.size());
    m_document = output != nullptr ? output->document : nullptr;
}

// The tree's memory is the arena's: it goes with it, without a walk over the tree.
HtmlTree::~HtmlTree() = default;

const GumboNode* HtmlTree::document() const {
    return m_document;
}

std::vector<std::string> visibleText(std::string_view page, std::string_view contentType) {
    if (beyondReadBound(page)) {
        return digestOnlyText(page);
    }
    // gumbo reads UTF-8 only, and the lines are shown as UTF-8.
    const std::string characters = pageCharacters(page, contentType);
    return looksLikeHtml(characters) ? htmlText(characters) : detail::plainTextLines(characters);
}

} // namespace korvane::page

namespace korvane::page {

std::pair<std::vector<std::string>, std::vector<std::string>>
visibleTexts(std::string_view first, std::string_view second, std::string_view firstContentType,
             std::string_view secondContentType) {
    // Small pages are not worth a thread.
    if (first.size() + second.size() < 64 * 1024) {
        return {visibleText(first, firstContentType), visibleText(second, secondContentType)};
    }
    std::future<std::vector<std::string>> other =
        std::async(std::launch::async,
                   [second, secondContentType] { return visibleText(second, secondContentType); });
    std::vector<std::string> text = visibleText(first, firstContentType);
    return {std::move(text), other.get()};
}

} // namespace korvane::page
