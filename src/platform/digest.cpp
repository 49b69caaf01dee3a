// The digest service: the library's message digests behind one small record, so that nothing
// above this folder sees the crypto library or zlib.
#include "platform/digest.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>

namespace platform {

namespace {

// Null for CRC32, which zlib computes; the constructor returns before asking for it.
const EVP_MD* MessageDigestOf(DigestKind kind)
{
    switch (kind) {
    case DigestKind::Sha256: return EVP_sha256();
    case DigestKind::Sha1: return EVP_sha1();
    case DigestKind::Md5: return EVP_md5();
    case DigestKind::Crc32: break;
    }
    return nullptr;
}

// Two digits a byte, high half first: the byte 0x3C gives "3c".
std::string HexDigits(const unsigned char* bytes, size_t count)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0x0F];
    }
    return text;
}

// The header holds the context as void* so that it need not include the crypto library.
EVP_MD_CTX* Context(void* context) { return static_cast<EVP_MD_CTX*>(context); }

}  // namespace

Digest::Digest(DigestKind kind) : kind_(kind)
{
    if (kind == DigestKind::Crc32) {
        crc_ = static_cast<uint32_t>(crc32_z(0, nullptr, 0));
        return;
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) return;
    if (EVP_DigestInit_ex(context, MessageDigestOf(kind), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return;
    }
    // Stored only once initialised, so a non-null context_ is ready for Add; after a failure it
    // stays null and Usable is false.
    context_ = context;
}

Digest::~Digest() { EVP_MD_CTX_free(Context(context_)); }

void Digest::Add(const void* bytes, size_t count)
{
    // Also protects the running CRC: given a null buffer, crc32_z returns its starting value and
    // the sum so far would be lost.
    if (count == 0) return;
    if (kind_ == DigestKind::Crc32) {
        crc_ = static_cast<uint32_t>(crc32_z(crc_, static_cast<const Bytef*>(bytes), count));
        return;
    }
    if (context_ != nullptr) EVP_DigestUpdate(Context(context_), bytes, count);
}

// Feeds zeros from one shared block, without allocating: a count of 10000 goes in as 4096, 4096
// and 1808.
void Digest::AddZeros(size_t count)
{
    static constexpr std::array<uint8_t, 4096> ZEROS{};
    while (count > 0) {
        const size_t piece = std::min(count, ZEROS.size());
        Add(ZEROS.data(), piece);
        count -= piece;
    }
}

std::string Digest::Finish()
{
    if (kind_ == DigestKind::Crc32) {
        // Shifts fix the order whatever the host's byte order, and keep leading zeros: 0x0000ABCD
        // gives "0000abcd".
        const unsigned char value[4] = {static_cast<unsigned char>(crc_ >> 24), static_cast<unsigned char>(crc_ >> 16),
                                        static_cast<unsigned char>(crc_ >> 8), static_cast<unsigned char>(crc_)};
        return HexDigits(value, sizeof value);
    }
    if (context_ == nullptr) return std::string();
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = EVP_DigestFinal_ex(Context(context_), value, &length) == 1;
    EVP_MD_CTX_free(Context(context_));
    // Keeps the destructor from freeing it again; a later Add does nothing and a later Finish
    // returns an empty text.
    context_ = nullptr;
    return done ? HexDigits(value, length) : std::string();
}

}  // namespace platform
