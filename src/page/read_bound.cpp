#include "read_bound.h"

#include <cstdint>
#include <cstring>

namespace korvane::page {

namespace {

// 128 bits from two 64-bit multiplicative hashes that mix differently: a page of 250 MiB is
// hashed in a fraction of a second, and no page comes near a chance collision among a site's
// versions. Not made to resist a page crafted against it, as the compared-text summaries are not.
std::string pageDigest(std::string_view bytes) {
    std::uint64_t one = 0xCBF29CE484222325ull ^ bytes.size();
    std::uint64_t two = 0x2545F4914F6CDD1Dull + bytes.size();
    const auto mix = [&one, &two](std::uint64_t word) {
        one = (one ^ word) * 0x100000001B3ull;
        one ^= one >> 32;
        two = (two + word + 1) * 0x9E3779B97F4A7C15ull;
        two ^= two >> 29;
    };
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        // Little-endian whatever the machine, so that a kept text means the same everywhere.
        std::uint64_t word = 0;
        for (int i = 7; i >= 0; --i) {
            word =
                (word << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        }
        mix(word);
    }
    for (; at < bytes.size(); ++at) {
        mix(static_cast<unsigned char>(bytes[at]) | 0x100ull);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint64_t value : {one, two}) {
        for (int shift = 60; shift >= 0; shift -= 4) {
            out += kDigits[(value >> shift) & 0xF];
        }
    }
    return out;
}

} // namespace

bool beyondReadBound(std::string_view page) {
    if (page.size() > kMaxReadBytes) {
        return true;
    }
    if (page.empty()) {
        return false; // an empty view may have no data at all, which memchr must not be given
    }
    // memchr's pace: a few milliseconds for a page at the byte bound.
    std::size_t tags = 0;
    for (const char *at = page.data(), *end = page.data() + page.size();
         (at = static_cast<const char*>(
              std::memchr(at, '<', static_cast<std::size_t>(end - at)))) != nullptr;
         ++at) {
        if (++tags > kMaxReadTags) {
            return true;
        }
    }
    return false;
}

std::string digestOnlyReason(std::string_view page) {
    if (page.size() > kMaxReadBytes) {
        return "larger than " + std::to_string(kMaxReadBytes >> 20) +
               " MiB, so compared by its digest only";
    }
    if (beyondReadBound(page)) {
        return "more than " + std::to_string(kMaxReadTags) +
               " tags, so compared by its digest only";
    }
    return {};
}

std::vector<std::string> digestOnlyText(std::string_view page) {
    return {"The page is " + digestOnlyReason(page) + " (" + std::to_string(page.size()) +
            " bytes, digest " + pageDigest(page) + ")"};
}

} // namespace korvane::page
