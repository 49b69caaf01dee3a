// Digests of byte streams: SHA-256, SHA-1 and MD5 from the system's crypto library, CRC32 from
// zlib. Bytes go in as they come, in pieces of any size; the digest comes out as lower-case
// hexadecimal digits, as the host's checksum tools print it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class DigestKind : uint8_t { Sha256, Sha1, Md5, Crc32 };

class Digest {
public:
    explicit Digest(DigestKind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    // False when the library could not set the digest up (then nothing is computed).
    bool Usable() const { return kind_ == DigestKind::Crc32 || context_ != nullptr; }
    void Add(const void* bytes, size_t count);
    void AddZeros(size_t count);
    // The digest of every byte added; once: the digest is then spent. CRC32 is its value in
    // eight digits, most significant first.
    std::string Finish();

private:
    DigestKind kind_;
    void* context_ = nullptr;           // the library's context for the SHA family and MD5
    uint32_t crc_ = 0;
};

}  // namespace platform
