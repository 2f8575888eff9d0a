#pragma once
// The traditional PKWARE encryption of ZIP entries (application note, section 6.1): a
// stream cipher of three 32-bit keys, set up from the password and advanced by every
// plain byte. Weak by today's measure, but it is what every archiver can open.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qb {

class ZipCrypto {
  public:
    static constexpr std::size_t kHeaderSize = 12;

    explicit ZipCrypto(const std::string& password);

    void Encrypt(unsigned char* data, std::size_t size);
    void Decrypt(unsigned char* data, std::size_t size);

    // The encrypted 12-byte header that starts the entry's data: 11 random bytes from
    // the kernel and `checkByte`, by which a reader tells a wrong password. False with
    // errno when no randomness could be had.
    bool MakeHeader(std::uint8_t checkByte, std::array<unsigned char, kHeaderSize>& header);

  private:
    void UpdateKeys(unsigned char plain);
    unsigned char KeyStreamByte() const;

    std::uint32_t keys_[3];
};

}  // namespace qb
