// Two version texts from the update check's server: compared as decimals, the order is the same
// either way round, and a version equals itself.

#include "fuzz_support.h"
#include "windows/version_number.h"

#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [a, b] = fuzz::splitAtNul(fuzz::textOf(data, size));
    const std::optional<std::strong_ordering> ab = windows::compareVersions(a, b);
    const std::optional<std::strong_ordering> ba = windows::compareVersions(b, a);
    fuzz::check(ab.has_value() == ba.has_value(), "both orders read the same numbers");
    if (ab) {
        fuzz::check(*ab == 0 ? *ba == 0 : (*ab < 0) == (*ba > 0),
                    "the order is the same either way round");
    }
    const std::optional<std::strong_ordering> aa = windows::compareVersions(a, a);
    if (aa) {
        fuzz::check(*aa == 0, "a version equals itself");
        // A zero added after the point is the same version.
        if (!a.empty() && ((a.back() >= '0' && a.back() <= '9') || a.back() == '.')) {
            const std::string padded =
                std::string(a) + (a.find('.') == std::string_view::npos ? ".0" : "0");
            const std::optional<std::strong_ordering> same = windows::compareVersions(a, padded);
            fuzz::check(same.has_value() && *same == 0, "a zero after the point changes nothing");
        }
    }
    return 0;
}
