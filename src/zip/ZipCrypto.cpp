/*
 * Implements the traditional stream cipher over three 32-bit keys. The constructor starts them
 * from fixed values and feeds every password byte through UpdateKeys. Encrypt and Decrypt each XOR
 * one key-stream byte per data byte, then advance the keys with the plain byte, so both sides stay
 * in step only while they see the same bytes in the same order. MakeHeader runs its 12 bytes
 * through Encrypt, so the data encrypted after it continues from the key state the header leaves.
 */
#include "zip/ZipCrypto.h"

#include <sys/random.h>
#include <zlib.h>

#include <cerrno>

namespace qb {

namespace {

// The keys are advanced with the CRC-32 of one byte, the table zlib already has.
std::uint32_t Crc32Byte(std::uint32_t crc, unsigned char byte) {
    static const z_crc_t* table = get_crc_table();
    return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

}  // namespace

ZipCrypto::ZipCrypto(const std::string& password) : keys_{0x12345678, 0x23456789, 0x34567890} {
    for (char c : password) UpdateKeys(static_cast<unsigned char>(c));
}

void ZipCrypto::UpdateKeys(unsigned char plain) {
    keys_[0] = Crc32Byte(keys_[0], plain);
    // The multiply is unsigned 32-bit, so it wraps modulo 2^32 rather than overflowing.
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc32Byte(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
}

unsigned char ZipCrypto::KeyStreamByte() const {
    // Unsigned 32-bit: two 16-bit factors promoted to int could overflow it.
    const std::uint32_t temp = (keys_[2] | 2) & 0xFFFFu;
    return static_cast<unsigned char>((temp * (temp ^ 1u)) >> 8);
}

void ZipCrypto::Encrypt(unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char plain = data[i];
        data[i] = plain ^ KeyStreamByte();
        // The keys advance with the plain byte, not the cipher byte; Decrypt does the same once it
        // has recovered the plain byte in data[i].
        UpdateKeys(plain);
    }
}

void ZipCrypto::Decrypt(unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        data[i] ^= KeyStreamByte();
        UpdateKeys(data[i]);
    }
}

bool ZipCrypto::MakeHeader(std::uint8_t checkByte, std::array<unsigned char, kHeaderSize>& header) {
    std::size_t filled = 0;
    // Only the first 11 bytes are random; the twelfth is checkByte. getrandom may return fewer
    // bytes than asked or be interrupted, so it is called until all 11 are filled. Any other error
    // leaves errno for the caller.
    while (filled < kHeaderSize - 1) {
        ssize_t got = ::getrandom(header.data() + filled, kHeaderSize - 1 - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    header[kHeaderSize - 1] = checkByte;
    Encrypt(header.data(), header.size());
    return true;
}

}  // namespace qb
