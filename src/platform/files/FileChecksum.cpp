// CRC-32 of whole files, for the check after a copy.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "common/FileDescriptor.h"
#include "platform/files/FileIoBuffer.h"
#include "platform/files/FileUtils.h"

namespace qb {

namespace {

// The CRC of the whole file; false with errno when it cannot be read to its end.
bool ComputeCrc32(const std::string& path, std::uint32_t& crc, FileError* error) {
    crc = 0;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    char* buffer = FileIoBuffer();
    int err = !fd ? errno : !buffer ? ENOMEM : 0;
    if (err != 0) {
        if (error) error->Set(err, path);
        return false;
    }
    ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    uLong value = ::crc32(0L, Z_NULL, 0);
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, kFileIoBlockSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) error->Set(errno, path);
            return false;
        }
        if (n == 0) break;
        value = ::crc32(value, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(n));
    }
    // The check reads files just written or about to be forgotten; keep the cache for
    // the user's own work.
    ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_DONTNEED);
    crc = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

std::uint32_t FileCrc32(const std::string& path, FileError* error) {
    std::uint32_t crc = 0;
    ComputeCrc32(path, crc, error);
    return crc;
}

bool FilesEqualByCrc(const std::string& a, const std::string& b) {
    std::uint32_t crcA = 0, crcB = 0;
    return ComputeCrc32(a, crcA, nullptr) && ComputeCrc32(b, crcB, nullptr) && crcA == crcB;
}

}  // namespace qb
