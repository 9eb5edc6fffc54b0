#pragma once

#include "profile_file.h"

#include <filesystem>

namespace korvane::store {

// How a scan fetches its pages: [FETCH] in kv.ini, which only the user writes (the options panel
// leaves it alone).
struct FetchOptions {
    static constexpr int kDefaultParallel = 16;
    static constexpr int kMaxParallel = 64;
    static constexpr int kDefaultPerHost = 4;
    static constexpr int kMaxPerHost = 16;

    int parallel = kDefaultParallel; // 1 fetches one page after the other
    int perHost = kDefaultPerHost;
    bool compressed = true;  // ask servers for compressed replies; the digest is of the plain page
    bool conditional = true; // ask for a page only if it changed since the answer kept with it
};

class FetchSettings {
public:
    explicit FetchSettings(const std::filesystem::path& folder);

    // "PARALLEL" and "PERHOST": a whole number, blanks around it allowed; a number outside its
    // range counts as the nearest end of it, anything else (or nothing) as the default.
    // "COMPRESSED" and "CONDITIONAL": a value beginning with 0 turns compressed transfers or
    // conditional requests off; anything else (or nothing) leaves them on.
    FetchOptions read() const;

private:
    ProfileFile m_file;
};

} // namespace korvane::store
