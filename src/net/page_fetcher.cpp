#include "net/page_fetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <new>

namespace korvane::net {

namespace {

constexpr const char* kUserAgent = "vb wininet";

// A server may announce any length it likes; room is set aside up front only up to this much,
// beyond it the body grows as the bytes really arrive.
constexpr curl_off_t kMaxReserve = curl_off_t{1} << 30;

// Larger reads than libcurl's 16 KiB default: a big page then costs fewer callbacks and appends.
constexpr long kReceiveBufferSize = 256 * 1024;

// libcurl must be set up once per process before any handle exists, and its set-up is not
// thread-safe; a function-local static gives both for free.
void ensureCurlReady() {
    struct GlobalCurl {
        GlobalCurl() { curl_global_init(CURL_GLOBAL_DEFAULT); }
        ~GlobalCurl() { curl_global_cleanup(); }
        GlobalCurl(const GlobalCurl&) = delete;
        GlobalCurl& operator=(const GlobalCurl&) = delete;
    };
    static const GlobalCurl global;
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;

struct Sink {
    CURL* handle = nullptr;
    std::string* body = nullptr;
    bool sized = false;
};

void reserveAnnounced(Sink& sink) {
    sink.sized = true;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) !=
            CURLE_OK ||
        announced <= 0) {
        return;
    }
    try {
        sink.body->reserve(static_cast<std::size_t>(std::min(announced, kMaxReserve)));
    } catch (const std::exception&) {
        // No room for what the server promised: let the body grow as bytes come instead.
    }
}

// Appends straight into the result, so a page costs about its own size and nothing more.
// Returning fewer bytes than offered stops the transfer; that is how a page too large for memory
// ends: with what fitted, and incomplete.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    try {
        if (!sink.sized) {
            reserveAnnounced(sink);
        }
        sink.body->append(data, bytes);
    } catch (const std::exception&) {
        return 0;
    }
    return bytes;
}

} // namespace

FetchResult readUrl(const std::string& address, const FetchLimits& limits) {
    ensureCurlReady();
    FetchResult result;

    // A new handle per call: no connection, cookie or DNS entry outlives the fetch.
    const EasyPtr handle(curl_easy_init());
    if (!handle) {
        return result;
    }
    CURL* curl = handle.get();
    Sink sink{curl, &result.body};

    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // Fetches run on worker threads, where signals (libcurl's DNS time-out) are not safe.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    // Always a direct connection: the empty proxy and the "*" exception list make libcurl ignore
    // http_proxy, ALL_PROXY and friends in the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");

    // Watched pages are web or ftp pages; a redirect may lead only to another web page, never to
    // a local file or some other scheme.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);

    // A stalled server must not hold a scan forever.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.totalTimeoutSeconds);

    // Status codes are deliberately not examined (no CURLOPT_FAILONERROR): an error page is the
    // page. Whatever arrived before a failure stays in the body.
    const CURLcode code = curl_easy_perform(curl);
    result.complete = code == CURLE_OK;
    return result;
}

} // namespace korvane::net
