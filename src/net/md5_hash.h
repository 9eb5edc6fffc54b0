#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane::net {

// A numbered error raised by the hasher: number, source and description. what() is the
// description, which is what a log line wants.
class HashError : public std::runtime_error {
public:
    HashError(std::int32_t number, std::string source, std::string description);

    std::int32_t number() const { return m_number; }
    const std::string& source() const { return m_source; }
    const std::string& description() const { return m_description; }

private:
    std::int32_t m_number;
    std::string m_source;
    std::string m_description;
};

// The MD5 digest of bytes as 32 upper-case hexadecimal digits. Each digest uses a digest object
// of its own, so nothing carries over from one call to the next.
class MD5Hash {
public:
    static constexpr std::int32_t kErrSubscript = 9;
    static constexpr std::int32_t kErrHashData = static_cast<std::int32_t>(0x8004C312u);
    static constexpr std::int32_t kErrHashSize = static_cast<std::int32_t>(0x8004C322u);
    static constexpr std::int32_t kErrHashValue = static_cast<std::int32_t>(0x8004C324u);
    static constexpr std::int32_t kErrCreateHash = static_cast<std::int32_t>(0x8004C332u);
    static constexpr std::int32_t kErrAcquire = static_cast<std::int32_t>(0x8004C352u);

    MD5Hash();
    ~MD5Hash();
    MD5Hash(const MD5Hash&) = delete;
    MD5Hash& operator=(const MD5Hash&) = delete;

    // Throws HashError: number 9 "Subscript out of range" for an empty block, before any digest
    // call; the numbered errors above when the digest itself fails.
    std::string hashBytes(std::span<const unsigned char> block);
    std::string hashBytes(std::string_view block);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The steps of a digest that can fail, each with its own error number and description.
enum class HashStep { Acquire, CreateHash, HashData, HashSize, HashValue };

// The error MD5Hash raises when a step fails; systemCode is the code of whatever failed and ends
// the description as a signed decimal.
HashError makeHashError(HashStep step, std::int32_t systemCode);

} // namespace korvane::net
