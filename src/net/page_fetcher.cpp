#include "net/page_fetcher.h"

#include "net/fetch_engine.h"

namespace korvane::net {

FetchResult readUrl(const std::string& address, const FetchLimits& limits) {
    // An engine of its own per call: no connection, cookie or DNS entry outlives the fetch.
    FetchEngine engine(EngineSettings{1, 1, limits});
    return engine.wait(engine.submit(address));
}

} // namespace korvane::net
