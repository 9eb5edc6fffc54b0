#pragma once

#include "net/md5_hash.h"

#include <functional>
#include <optional>

namespace korvane::scan {

// Gives the hasher, made when the first digest needs it; throws net::HashError when it cannot be.
using HasherSource = std::function<net::MD5Hash&()>;

// The MD5 hasher, made when the first digest needs it: without MD5 an empty list, or a pass where
// no page arrives, is no error.
class HasherOnFirstUse {
public:
    // Throws net::HashError when the hasher cannot be made; the next call tries again.
    net::MD5Hash& get() {
        if (!m_hasher) {
            m_hasher.emplace();
        }
        return *m_hasher;
    }
    // Valid while this object lives.
    HasherSource source() {
        return [this]() -> net::MD5Hash& {
            return get();
        };
    }

private:
    std::optional<net::MD5Hash> m_hasher;
};

} // namespace korvane::scan
