#pragma once

#include <cstddef>
#include <string>

namespace korvane::net {

// Limits that keep one fetch from hanging a scan or filling the memory.
struct FetchLimits {
    long connectTimeoutSeconds = 30;
    long lowSpeedSeconds = 60;      // abort a transfer that stays below 1 byte/s this long
    long totalTimeoutSeconds = 600; // long enough for a big page over a slow link
    long maxRedirects = 10;
    std::size_t maxBodyBytes = std::size_t{256} << 20; // an endless answer ends here
};

struct FetchResult {
    std::string body;        // every byte that arrived, zero bytes included
    bool complete = false;   // the transfer ran to its end (false: not opened, or cut off midway)
    std::string error;       // libcurl's reason when the transfer did not run to its end
    bool tooLarge = false;   // the page passed maxBodyBytes; its bytes were dropped
    long status = 0;         // the last answer's HTTP status, 0 when there was none
    std::string contentType; // the last answer's Content-Type, which may name the charset
    // The last answer's validators, empty when it sent none: with them the next request may ask
    // for the page only if it changed.
    std::string etag;
    std::string lastModified;
    // The server answered a conditional request with 304: the page is the one the validators
    // came with, and no body came.
    bool notModified = false;
    // The body did not decode as its Content-Encoding says: whatever part of it decoded, the page
    // was cut off, even when nothing of it decoded at all.
    bool badEncoding = false;
};

// What a conditional request sends: If-None-Match with the ETag, If-Modified-Since with the
// Last-Modified date, each when known.
struct Validators {
    std::string etag;
    std::string lastModified;
    bool empty() const { return etag.empty() && lastModified.empty(); }
};

// Downloads the page at address over a direct connection (no proxy, nothing cached), with the
// user agent "vb wininet". Status codes are not examined: an error page is returned as the page.
// http, https and ftp only; redirects are followed to http and https only, with the cookies the
// site sets along the way (kept for this one fetch). No retries.
FetchResult readUrl(const std::string& address, const FetchLimits& limits = {});

// The address as it goes on the wire: blanks and control characters, which a typed address may
// hold and which no server accepts raw, are percent-encoded; every other byte stays as it is.
std::string wireAddress(const std::string& address);

} // namespace korvane::net
