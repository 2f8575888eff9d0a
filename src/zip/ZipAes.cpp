/*
 * Encrypts zip entry data with the AES-256 scheme that the extra field marks as AE-2. Start
 * derives keys from the password and a random salt and fills the header. Encrypt then XORs each
 * chunk in place with an AES counter-mode key stream and feeds the result to HMAC-SHA1. Finish
 * gives the truncated HMAC as the authentication code. The calls must come in that order, and the
 * key stream carries over between Encrypt calls.
 */
#include "zip/ZipAes.h"

#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>

#include "zip/ZipWriterInternal.h"

namespace qb {

namespace {

constexpr int kKeySize = 32;
constexpr int kRounds = 1000;

// AES key, HMAC key and password check, in that order, as PBKDF2 gives them.
bool DeriveKeys(const std::string& password, const unsigned char* salt,
                std::array<unsigned char, 2 * kKeySize + 2>& keys) {
    // 1000 rounds of PBKDF2-HMAC-SHA1 give 66 bytes: bytes 0..31 are the AES key, 32..63 the HMAC
    // key and 64..65 the password check.
    return PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt,
                                  static_cast<int>(ZipAesEncryptor::kSaltSize), kRounds,
                                  static_cast<int>(keys.size()), keys.data()) == 1;
}

}  // namespace

ZipAesEncryptor::~ZipAesEncryptor() {
    EVP_CIPHER_CTX_free(cipher_);
    EVP_MAC_CTX_free(mac_);
}

bool ZipAesEncryptor::Start(const std::string& password,
                            std::array<unsigned char, kHeaderSize>& header) {
    // The salt fills the first kSaltSize header bytes, and the check bytes are copied right after
    // it.
    if (RAND_bytes(header.data(), kSaltSize) != 1) return false;
    std::array<unsigned char, 2 * kKeySize + 2> keys{};
    if (!DeriveKeys(password, header.data(), keys)) return false;
    std::copy_n(keys.data() + 2 * kKeySize, kCheckSize, header.data() + kSaltSize);

    cipher_ = EVP_CIPHER_CTX_new();
    // ECB without padding only encrypts the counter blocks in NextKeyStream, which turns it into
    // counter mode.
    if (!cipher_ ||
        EVP_EncryptInit_ex(cipher_, EVP_aes_256_ecb(), nullptr, keys.data(), nullptr) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(cipher_, 0);

    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!hmac) return false;
    mac_ = EVP_MAC_CTX_new(hmac);
    EVP_MAC_free(hmac);
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_END};
    if (!mac_ || EVP_MAC_init(mac_, keys.data() + kKeySize, kKeySize, params) != 1) return false;
    OPENSSL_cleanse(keys.data(), keys.size());
    counter_.fill(0);
    // Marking the stream as used up makes the first Encrypt generate a fresh key stream.
    streamUsed_ = stream_.size();
    return true;
}

bool ZipAesEncryptor::NextKeyStream() {
    // Counter blocks 1, 2, 3 ... as 128-bit little-endian numbers, encrypted in one go.
    std::array<unsigned char, sizeof stream_> blocks{};
    for (std::size_t at = 0; at < blocks.size(); at += 16) {
        // Increments the counter with carry from byte 0 upward: after 255 (FF 00 ...), the next
        // block is 00 01 ..., which is 256.
        for (unsigned char& byte : counter_)
            if (++byte != 0) break;
        std::copy(counter_.begin(), counter_.end(), blocks.begin() + static_cast<long>(at));
    }
    int produced = 0;
    if (EVP_EncryptUpdate(cipher_, stream_.data(), &produced, blocks.data(),
                          static_cast<int>(blocks.size())) != 1 ||
        produced != static_cast<int>(stream_.size()))
        return false;
    streamUsed_ = 0;
    return true;
}

bool ZipAesEncryptor::Encrypt(unsigned char* data, std::size_t size) {
    if (!cipher_ || !mac_) return false;
    unsigned char* const start = data;
    const std::size_t total = size;
    while (size > 0) {
        if (streamUsed_ == stream_.size() && !NextKeyStream()) return false;
        const std::size_t n = std::min(size, stream_.size() - streamUsed_);
        for (std::size_t i = 0; i < n; ++i) data[i] ^= stream_[streamUsed_ + i];
        streamUsed_ += n;
        data += n;
        size -= n;
    }
    // The HMAC covers the encrypted bytes, because start still points at the data that was just
    // XORed in place.
    return EVP_MAC_update(mac_, start, total) == 1;
}

bool ZipAesEncryptor::Finish(std::array<unsigned char, kCodeSize>& code) {
    if (!mac_) return false;
    unsigned char full[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    // HMAC-SHA1 gives 20 bytes, and only the first kCodeSize of them are kept.
    if (EVP_MAC_final(mac_, full, &length, sizeof full) != 1 || length < kCodeSize) return false;
    std::copy_n(full, kCodeSize, code.data());
    return true;
}

std::string ZipAesEncryptor::ExtraField(std::uint16_t method) {
    std::string extra;
    zipfmt::Put16(extra, kExtraId);
    // The 7 data bytes that follow: version (2), "AE" (2), strength (1) and the entry's actual
    // compression method (2).
    zipfmt::Put16(extra, 7);
    zipfmt::Put16(extra, 2);  // AE-2
    extra += "AE";
    extra.push_back(3);  // AES-256
    zipfmt::Put16(extra, method);
    return extra;
}

}  // namespace qb
