/*
 * Fetches a small text file with libcurl into a string and returns either the body with ok set or
 * an error text. The easy handle is held by a unique_ptr, so it is cleaned up on every return. The
 * write callback caps the reply at kMaxReplyBytes by aborting the transfer, and a completed
 * transfer with an HTTP status of 400 or more still counts as a failure.
 */
#include "version_fetch.h"

#include "korvane_version.h"
#include "net/curl_setup.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace korvane::windows {

namespace {

// A version file is one short line; a reply this large is something else (an error page, a
// download) and is not worth holding or showing.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;
// A limit on the whole transfer, redirects included, not only on connecting.
constexpr long kTimeoutSeconds = 15;
constexpr long kMaxRedirects = 10;

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// libcurl's write callback: the chunk is size * count bytes, and returning any other count aborts
// the transfer. Example: with 60 KiB already held, an 8 KiB chunk would make 68 KiB, over the 64
// KiB cap, so 0 is returned and curl_easy_perform fails with a write error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    const std::size_t bytes = size * count;
    if (body->size() + bytes > kMaxReplyBytes) {
        return 0; // makes curl stop with a write error
    }
    body->append(data, bytes);
    return bytes;
}

} // namespace

VersionFetch fetchVersionFile(const std::string& address) {
    net::ensureCurlReady();
    VersionFetch result;
    const CurlHandle curl(curl_easy_init());
    if (!curl) {
        result.error = "cannot start a transfer";
        return result;
    }
    std::string body;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L); // runs on a worker thread
    net::connectDirectly(handle);
    // Built once, on the first call; initialising a function-local static is thread-safe in C++.
    static const std::string agent = std::string("Korvane/") + korvane::kVersion;
    curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);

    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        result.error = curl_easy_strerror(code);
        return result;
    }
    // Stays 0 if no response code was recorded, which passes the status test below.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // The body of such a reply (an error page) is dropped, e.g. a 404 gives the error "HTTP status
    // 404" and an empty body.
    if (status >= 400) {
        result.error = "HTTP status " + std::to_string(status);
        return result;
    }
    result.ok = true;
    result.body = std::move(body);
    return result;
}

} // namespace korvane::windows
