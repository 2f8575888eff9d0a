#pragma once
// The one block buffer per thread that the file copy and the checksum read through, so
// that hundreds of thousands of files cost no allocation each. Not for nested use: a
// callback of a copy must not start another copy on the same thread.

#include <cstddef>
#include <memory>
#include <new>

namespace qb {

constexpr std::size_t kFileIoBlockSize = 262144;

// Null when the memory cannot be had (ENOMEM for the caller).
inline char* FileIoBuffer() {
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) buffer.reset(new (std::nothrow) char[kFileIoBlockSize]);
    return buffer.get();
}

}  // namespace qb
