// Kept pages read back from the history: any stored bytes and stored size are refused with a
// reason or expand to exactly that size, and every page compressed comes back as it was.

#include "fuzz_support.h"
#include "page/page_compression.h"

#include <cstring>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t storedSize = 0;
    if (size >= sizeof storedSize) {
        std::memcpy(&storedSize, data, sizeof storedSize);
        // Mostly small sizes, so that the bytes can match them; now and then any size at all.
        if ((storedSize & 0x7000000000000000) != 0x7000000000000000) {
            storedSize %= 1 << 20;
        }
    }
    const std::string_view stored =
        fuzz::textOf(data, size).substr(size >= sizeof storedSize ? sizeof storedSize : size);

    const page::ExpandedPage expanded = page::expandPage(stored, storedSize);
    fuzz::check(expanded.page.has_value() != !expanded.problem.empty(),
                "a page read back has either its bytes or a reason");
    if (expanded.page) {
        fuzz::check(static_cast<std::int64_t>(expanded.page->size()) == storedSize,
                    "a page expands to its stored size");
    }

    const std::string compressed = page::compressPage(stored);
    const page::ExpandedPage back =
        page::expandPage(compressed, static_cast<std::int64_t>(stored.size()));
    fuzz::check(back.page.has_value() && *back.page == stored,
                "a compressed page reads back as it was");
    return 0;
}
