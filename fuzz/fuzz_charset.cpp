// Any bytes with any Content-Type: the charset found is a known lower-case name or nothing, and
// the page's characters are valid UTF-8 whatever its bytes.

#include "fuzz_support.h"
#include "page/page_charset.h"

#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [contentType, page] = fuzz::splitAtNul(fuzz::textOf(data, size));
    const std::string declared = page::declaredCharset(page, contentType);
    for (const char c : declared) {
        fuzz::check(!(c >= 'A' && c <= 'Z'), "a charset name is in lower case");
    }
    const std::string characters = page::pageCharacters(page, contentType);
    fuzz::check(fuzz::validUtf8(characters), "a page's characters are valid UTF-8");
    fuzz::check(characters.size() <= page.size() * 4 + 4, "decoding grows a page at most 4 times");
    (void)page::charsetParameter(contentType);
    // Valid UTF-8 declared as such comes back as it was, less a byte order mark.
    if (fuzz::validUtf8(page) && !page.starts_with("\xEF\xBB\xBF")) {
        fuzz::check(page::pageCharacters(page, "text/html; charset=utf-8") == page,
                    "valid UTF-8 read as UTF-8 is unchanged");
    }
    return 0;
}
