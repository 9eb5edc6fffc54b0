#pragma once

#include <string>

namespace korvane::windows {

struct VersionFetch {
    bool ok = false;   // a reply arrived with a status below 400
    std::string body;  // the reply as received (only when ok)
    std::string error; // why not, for the curious; never shown as the version
};

// Fetches a small text file over http or https: direct connection, redirects followed (to http and
// https only), 15 seconds at most. Blocks the calling thread; safe to run on a worker thread.
VersionFetch fetchVersionFile(const std::string& address);

} // namespace korvane::windows
