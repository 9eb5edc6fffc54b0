#include "net/page_fetcher.h"

#include "net/fetch_engine.h"

namespace korvane::net {

FetchResult readUrl(const std::string& address, const FetchLimits& limits) {
    // An engine of its own per call: no connection, cookie or DNS entry outlives the fetch.
    FetchEngine engine(EngineSettings{1, 1, limits});
    return engine.wait(engine.submit(address));
}

std::string wireAddress(const std::string& address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string wire;
    wire.reserve(address.size());
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            wire += '%';
            wire += kHex[byte >> 4];
            wire += kHex[byte & 0x0F];
        } else {
            wire += c;
        }
    }
    return wire;
}

} // namespace korvane::net
