#pragma once
// AES-256 encryption of ZIP entries in the WinZip AE-2 format, which 7-Zip, bsdtar and
// libarchive read: a key derived from the password and a random salt (PBKDF2 with
// HMAC-SHA1, 1000 rounds), AES in counter mode with a little-endian counter from 1, and
// an HMAC-SHA1 code over the encrypted bytes, so that a changed byte or a wrong password
// is an error instead of garbage.
//
// An entry's data is: salt (16 bytes), password check (2 bytes), the encrypted data, the
// authentication code (10 bytes). Its method is 99; the real method goes in the 0x9901
// extra field, and its CRC is 0 (AE-2: the code does the CRC's work and tells nothing
// of the plain text).

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qb {

class ZipAesEncryptor {
  public:
    static constexpr std::size_t kSaltSize = 16;
    static constexpr std::size_t kCheckSize = 2;
    static constexpr std::size_t kHeaderSize = kSaltSize + kCheckSize;
    static constexpr std::size_t kCodeSize = 10;
    // Bytes an entry's data grows by.
    static constexpr std::size_t kOverhead = kHeaderSize + kCodeSize;
    static constexpr std::uint16_t kMethod = 99;
    static constexpr std::uint16_t kExtraId = 0x9901;

    ZipAesEncryptor() = default;
    ~ZipAesEncryptor();
    ZipAesEncryptor(const ZipAesEncryptor&) = delete;
    ZipAesEncryptor& operator=(const ZipAesEncryptor&) = delete;

    // Derives the keys from `password` and a fresh salt, and gives the salt and check
    // that start the entry's data. False when no randomness or no cipher could be had.
    bool Start(const std::string& password, std::array<unsigned char, kHeaderSize>& header);
    // Encrypts in place, in any number of pieces.
    bool Encrypt(unsigned char* data, std::size_t size);
    // The authentication code that ends the entry's data.
    bool Finish(std::array<unsigned char, kCodeSize>& code);

    // The 0x9901 extra field of an entry whose data is stored with `method`.
    static std::string ExtraField(std::uint16_t method);

  private:
    bool NextKeyStream();

    EVP_CIPHER_CTX* cipher_ = nullptr;
    EVP_MAC_CTX* mac_ = nullptr;
    std::array<unsigned char, 16> counter_{};
    // Key stream for a run of counter blocks at a time: one call to the cipher per run.
    std::array<unsigned char, 4096> stream_{};
    std::size_t streamUsed_ = 0;
};

}  // namespace qb
