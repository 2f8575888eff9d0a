#pragma once
// The on-disk form of an index file, byte for byte (integers little-endian, names as
// raw bytes without terminator):
//
//   "IndexFileStart" 0x1B                 15 bytes
//   entry count N                         signed 32-bit
//   N times: name length L (signed 32-bit), L name bytes,
//            date (IEEE 754 double: days since 1899-12-30, time as fraction), 0x63 ("c")
//   "IndexFileEnd"                        12 bytes
//
// Index files come from destinations other programs and people can write to, so the
// reader trusts nothing: every length is checked against what is left of the file and
// against a sane limit before anything is allocated.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/IndexFileList.h"

namespace qb {

inline constexpr char kIndexFileStartMarker[] = "IndexFileStart\x1B";  // 15 bytes
inline constexpr char kIndexFileEndMarker[] = "IndexFileEnd";          // 12 bytes
inline constexpr unsigned char kIndexEntrySeparator = 0x63;
// No path the system can open is anywhere near this long; a longer name means damage.
inline constexpr std::size_t kMaxIndexNameLength = 64 * 1024;
// Far above any real destination (six million files make about 130 MB): a larger file,
// or one announcing more entries, is called damaged before its entries take the memory.
inline constexpr std::uint64_t kMaxIndexFileSize = std::uint64_t(4) << 30;
inline constexpr std::int32_t kMaxIndexEntries = 50'000'000;

enum class IndexFileStatus {
    Loaded,
    CannotOpen,  // missing or unreadable (the errno is reported separately)
    BadStartMarker,
    BadEntryCount,  // negative, above kMaxIndexEntries or more than the file can hold
    TooLarge,       // above kMaxIndexFileSize
    BadNameLength,  // negative or absurdly long
    BadDate,        // not a finite number
    BadSeparator,
    BadEndMarker,
    Truncated,  // the file ends before what it announces
};

// Appends the entries of the file at `path` to `list`, in file order (a name the list
// already holds is not added twice). On a damaged file the entries read before the
// damage stay in `list`. `error` receives the errno of a failed open or read.
IndexFileStatus ReadIndexFile(const std::string& path, TIndexList& list, int* error = nullptr);

// Hands each entry of the file at `path` to `entry`, in file order, and keeps none: for
// a reader that wants a few dates out of an index of any size, whose memory must not
// grow with what the file announces. A file above `maxSize` (or kMaxIndexFileSize) is
// TooLarge and not read at all.
IndexFileStatus ScanIndexFile(const std::string& path, std::uint64_t maxSize,
                              const std::function<void(const std::string&, TDateTime)>& entry,
                              int* error = nullptr);

// True when the file at `path` is a plain file of mode 0600 that holds exactly what
// WriteIndexFile would write of `list`: writing it again would change nothing.
bool IndexFileHolds(const std::string& path, const TIndexList& list);

// Writes `list` in list order to `path` (created with mode 0600 or truncated). False with
// errno in `error` on any failure, and then nothing is left at `path`.
bool WriteIndexFile(const std::string& path, const TIndexList& list, int* error = nullptr);

}  // namespace qb
