// Well-nested pages built from the input: the streamed text, read from the page's tokens, gives
// exactly gumbo's visible text of the page. (Markup a parser rebuilds, such as misnested
// formatting or text pushed out of a table, may join lines differently by design, so the pages
// built here nest properly.)

#include "fuzz_support.h"
#include "nested_page.h"
#include "page/streamed_text.h"
#include "page/visible_text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <string>

using namespace korvane;

namespace {

// The input's bytes make the choices; a word of the input's own now and then.
std::string pageOf(FuzzedDataProvider& input) {
    return test::NestedPage({[&input](std::size_t n) {
                                 return input.ConsumeIntegralInRange<std::size_t>(0, n - 1);
                             },
                             [&input] { return input.remaining_bytes() > 0; },
                             [&input]() -> std::optional<std::string> {
                                 if (input.remaining_bytes() == 0) {
                                     return std::nullopt;
                                 }
                                 std::string word;
                                 for (const char c : input.ConsumeRandomLengthString(12)) {
                                     if (c != '<' && c != '&' && c != '\0' && c != '\r') {
                                         word += c;
                                     }
                                 }
                                 return word;
                             }})
        .page();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string page = pageOf(input);
    if (page::streamedVisibleText(page) != page::visibleText(page)) {
        std::fprintf(stderr, "page: %s\n", page.c_str());
        fuzz::fail("the streamed text is gumbo's visible text");
    }
    return 0;
}
