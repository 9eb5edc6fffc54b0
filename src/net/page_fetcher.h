#pragma once

#include <string>

namespace korvane::net {

// Limits that keep one fetch from hanging a scan.
struct FetchLimits {
    long connectTimeoutSeconds = 30;
    long lowSpeedSeconds = 60; // abort a transfer that stays below 1 byte/s this long
    long totalTimeoutSeconds = 120;
    long maxRedirects = 10;
};

struct FetchResult {
    std::string body;      // every byte that arrived, zero bytes included
    bool complete = false; // the transfer ran to its end (false: not opened, or cut off midway)
};

// Downloads the page at address over a direct connection (no proxy, nothing cached), with the
// user agent "vb wininet". Status codes are not examined: an error page is returned as the page.
// http, https and ftp only; redirects are followed to http and https only. No retries.
FetchResult readUrl(const std::string& address, const FetchLimits& limits = {});

} // namespace korvane::net
