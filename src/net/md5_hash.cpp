#include "net/md5_hash.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cerrno>
#include <utility>

namespace korvane::net {

namespace {

constexpr const char* kSource = "MD5Hash";
constexpr const char* kInitSource = "MD5Hash.Class_Initialize";

// OpenSSL's error codes are unsigned and may use the top bit; the error text shows them the way
// a 32-bit signed number prints, so a code above 0x7FFFFFFF comes out negative.
std::int32_t signed32(unsigned long code) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(code));
}

// The code of the call that just failed: OpenSSL's queue when it recorded something, otherwise
// errno (some failures, such as running out of memory, may leave the queue empty).
std::int32_t lastErrorCode() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code != 0) {
        return signed32(code);
    }
    return static_cast<std::int32_t>(errno);
}

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextFree>;

struct AlgorithmFree {
    void operator()(EVP_MD* algorithm) const { EVP_MD_free(algorithm); }
};
using AlgorithmPtr = std::unique_ptr<EVP_MD, AlgorithmFree>;

char hexDigit(unsigned value) {
    return "0123456789ABCDEF"[value & 0x0Fu];
}

} // namespace

HashError::HashError(std::int32_t number, std::string source, std::string description)
    : std::runtime_error(description), m_number(number), m_source(std::move(source)),
      m_description(std::move(description)) {}

HashError makeHashError(HashStep step, std::int32_t systemCode) {
    const std::string code = std::to_string(systemCode);
    switch (step) {
    case HashStep::Acquire:
        return {MD5Hash::kErrAcquire, kInitSource,
                "Failed to obtain access to CryptoAPI, system error " + code};
    case HashStep::CreateHash:
        return {MD5Hash::kErrCreateHash, kSource,
                "Failed to create CryptoAPI Hash object, system error " + code};
    case HashStep::HashData:
        return {MD5Hash::kErrHashData, kSource, "Failed to hash data block, system error " + code};
    case HashStep::HashSize:
        return {MD5Hash::kErrHashSize, kSource,
                "Failed to obtain hash value length, system error " + code};
    case HashStep::HashValue:
        break;
    }
    return {MD5Hash::kErrHashValue, kSource, "Failed to obtain hash value, system error " + code};
}

// The algorithm is fetched once per object: fetching it for every digest would cost a provider
// lookup each time, and a missing MD5 (a FIPS-only OpenSSL, say) shows up at creation, where the
// error belongs.
struct MD5Hash::Impl {
    AlgorithmPtr algorithm;
};

MD5Hash::MD5Hash() : m_impl(std::make_unique<Impl>()) {
    ERR_clear_error();
    m_impl->algorithm.reset(EVP_MD_fetch(nullptr, "MD5", nullptr));
    if (!m_impl->algorithm) {
        throw makeHashError(HashStep::Acquire, lastErrorCode());
    }
}

MD5Hash::~MD5Hash() = default;

std::string MD5Hash::hashBytes(std::string_view block) {
    return hashBytes(std::span<const unsigned char>(
        reinterpret_cast<const unsigned char*>(block.data()), block.size()));
}

std::string MD5Hash::hashBytes(std::span<const unsigned char> block) {
    if (block.empty()) {
        throw HashError(kErrSubscript, kSource, "Subscript out of range");
    }
    ERR_clear_error();
    const EVP_MD* algorithm = m_impl->algorithm.get();

    // A fresh context per digest, so nothing of an earlier digest (or of one an error cut short)
    // can reach this one.
    const ContextPtr context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) {
        throw makeHashError(HashStep::CreateHash, lastErrorCode());
    }
    if (EVP_DigestUpdate(context.get(), block.data(), block.size()) != 1) {
        throw makeHashError(HashStep::HashData, lastErrorCode());
    }
    const int size = EVP_MD_get_size(algorithm);
    if (size <= 0 || size > EVP_MAX_MD_SIZE) {
        throw makeHashError(HashStep::HashSize, lastErrorCode());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int delivered = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &delivered) != 1) {
        throw makeHashError(HashStep::HashValue, lastErrorCode());
    }

    std::string text;
    text.reserve(2 * delivered);
    for (unsigned int i = 0; i < delivered; ++i) {
        text += hexDigit(digest[i] >> 4);
        text += hexDigit(digest[i]);
    }
    return text;
}

} // namespace korvane::net
