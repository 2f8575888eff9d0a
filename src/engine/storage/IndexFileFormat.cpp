/*
 * Reads, writes and checks the index file. Its layout is a start marker and a little-endian 32-bit
 * entry count, then for each entry a 32-bit name length, the name, a little-endian 64-bit date and
 * a separator byte, then an end marker. Reading goes through IndexReader, which never reads past
 * the size fstat reported, and ReadEntries, which hands each entry to a sink: a list append for
 * ReadIndexFile or the caller's callback for ScanIndexFile. Writing and comparing share
 * PutEntries, which builds the same bytes in pieces: WriteIndexFile writes them out, and
 * IndexFileHolds compares them with a file.
 */
#include "engine/storage/IndexFileFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/FileDescriptor.h"

namespace qb {
namespace {

constexpr std::size_t kStartMarkerSize = sizeof(kIndexFileStartMarker) - 1;
constexpr std::size_t kEndMarkerSize = sizeof(kIndexFileEndMarker) - 1;
constexpr std::size_t kStreamBufferSize = 256 * 1024;

// Reads through one buffer and knows how many bytes the file still holds, so that no
// length read from the file is trusted beyond what is really there.
class IndexReader {
  public:
    // remaining_ starts at the size fstat gave, so a file that grows afterwards is read no further
    // than that size.
    IndexReader(int fd, std::uint64_t size)
        : fd_(fd), remaining_(size), buffer_(kStreamBufferSize) {}

    std::uint64_t Remaining() const { return remaining_; }
    int Error() const { return error_; }

    // False when the file ends first (or a read fails: Error() is then set).
    bool Read(void* target, std::size_t count) {
        // Refused before anything is consumed, so a length field larger than the rest of the file
        // fails at once.
        if (count > remaining_) return false;
        auto* out = static_cast<char*>(target);
        while (count > 0) {
            if (next_ == filled_ && !Fill()) {
                // A failed fill ends the stream: every later read then fails at the count check
                // above.
                remaining_ = 0;
                return false;
            }
            std::size_t n = std::min(count, filled_ - next_);
            std::memcpy(out, buffer_.data() + next_, n);
            next_ += n;
            out += n;
            count -= n;
            remaining_ -= n;
        }
        return true;
    }
    bool ReadInt32(std::int32_t& value) {
        unsigned char b[4];
        if (!Read(b, sizeof b)) return false;
        // Little-endian: bytes 01 00 00 00 give 1, and FF FF FF FF gives -1 after the cast.
        value = static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                          std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
        return true;
    }
    bool ReadDouble(double& value) {
        unsigned char b[8];
        if (!Read(b, sizeof b)) return false;
        std::uint64_t bits = 0;
        // Assembled from the last byte down, so b[0] ends up lowest, the order PutDouble writes.
        for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
        value = std::bit_cast<double>(bits);
        return true;
    }

  private:
    bool Fill() {
        for (;;) {
            ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            if (got > 0) {
                next_ = 0;
                filled_ = std::size_t(got);
                return true;
            }
            if (got < 0 && errno == EINTR) continue;
            // A zero return before the reported size is reached leaves Error() at 0, which tells a
            // file that shrank apart from a failed read.
            error_ = got < 0 ? errno : 0;  // 0: the file shrank while being read
            return false;
        }
    }

    int fd_;
    std::uint64_t remaining_;
    std::vector<char> buffer_;
    std::size_t next_ = 0, filled_ = 0;
    int error_ = 0;
};

// Reads the file's entries and hands each to `sink(name, date)`.
template <typename Sink>
IndexFileStatus ReadEntries(IndexReader& in, Sink&& sink) {
    char start[kStartMarkerSize];
    if (!in.Read(start, sizeof start)) return IndexFileStatus::Truncated;
    if (std::memcmp(start, kIndexFileStartMarker, kStartMarkerSize) != 0)
        return IndexFileStatus::BadStartMarker;

    std::int32_t count = 0;
    if (!in.ReadInt32(count)) return IndexFileStatus::Truncated;
    // A negative count, or one above kMaxIndexEntries, is rejected before the loop, which bounds
    // the work a damaged count can cause.
    if (count < 0 || count > kMaxIndexEntries) return IndexFileStatus::BadEntryCount;

    std::string name;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t length = 0;
        if (!in.ReadInt32(length)) return IndexFileStatus::Truncated;
        if (length < 0 || std::size_t(length) > kMaxIndexNameLength)
            return IndexFileStatus::BadNameLength;
        // The name, its date and the separator must all still be in the file.
        if (std::uint64_t(length) + 9 > in.Remaining()) return IndexFileStatus::Truncated;
        name.resize(std::size_t(length));
        if (!in.Read(name.data(), name.size())) return IndexFileStatus::Truncated;
        double date = 0;
        if (!in.ReadDouble(date)) return IndexFileStatus::Truncated;
        if (!std::isfinite(date)) return IndexFileStatus::BadDate;
        // The sink gets each entry before its separator is checked, so on a bad separator or later
        // damage the earlier entries and this one have already been delivered.
        sink(name, date);
        unsigned char separator = 0;
        if (!in.Read(&separator, 1)) return IndexFileStatus::Truncated;
        if (separator != kIndexEntrySeparator) return IndexFileStatus::BadSeparator;
    }

    char end[kEndMarkerSize];
    if (!in.Read(end, sizeof end)) return IndexFileStatus::Truncated;
    if (std::memcmp(end, kIndexFileEndMarker, kEndMarkerSize) != 0)
        return IndexFileStatus::BadEndMarker;
    return IndexFileStatus::Loaded;
}

void PutInt32(std::string& out, std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(bits >> (8 * i) & 0xFF));
}

void PutDouble(std::string& out, double value) {
    auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(bits >> (8 * i) & 0xFF));
}

// Writes the whole buffer, retrying short writes and interrupted calls.
bool WriteAll(int fd, const std::string& data, int& error) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// Hands the bytes of `list` in its file form to `put` in pieces of about
// kStreamBufferSize; stops with false when `put` does.
template <class Put>
bool PutEntries(const TIndexList& list, int& error, Put&& put) {
    // The count is stored as a signed 32-bit field, so a larger list fails with EOVERFLOW before
    // anything is written.
    if (list.Count() > std::size_t(INT32_MAX)) {
        error = EOVERFLOW;
        return false;
    }
    std::string buffer;
    // There is room for a full piece plus a long name, because a piece is flushed only after an
    // entry has pushed it past kStreamBufferSize.
    buffer.reserve(kStreamBufferSize + kMaxIndexNameLength);
    buffer.append(kIndexFileStartMarker, kStartMarkerSize);
    PutInt32(buffer, static_cast<std::int32_t>(list.Count()));
    for (const TIndexFileItem& item : list) {
        if (item.FileName.size() > std::size_t(INT32_MAX)) {
            error = EOVERFLOW;
            return false;
        }
        PutInt32(buffer, static_cast<std::int32_t>(item.FileName.size()));
        buffer += item.FileName;
        PutDouble(buffer, item.Date);
        buffer.push_back(static_cast<char>(kIndexEntrySeparator));
        if (buffer.size() >= kStreamBufferSize) {
            if (!put(buffer)) return false;
            buffer.clear();
        }
    }
    buffer.append(kIndexFileEndMarker, kEndMarkerSize);
    return put(buffer);
}

bool WriteEntries(int fd, const TIndexList& list, int& error) {
    return PutEntries(list, error,
                      [&](const std::string& data) { return WriteAll(fd, data, error); });
}

// The size of the file WriteEntries makes of `list`.
std::uint64_t FileSizeOf(const TIndexList& list) {
    // Mirrors PutEntries byte for byte: the markers, the 4-byte count, and 4 + name + 8 + 1 for
    // each entry. A 10-byte name adds 23.
    std::uint64_t size = kStartMarkerSize + 4 + kEndMarkerSize;
    for (const TIndexFileItem& item : list) size += 4 + item.FileName.size() + 8 + 1;
    return size;
}

// Reads exactly `count` bytes; false at the end of the file or on an error.
bool ReadExactly(int fd, char* target, std::size_t count) {
    while (count > 0) {
        const ssize_t got = ::read(fd, target, count);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        target += got;
        count -= std::size_t(got);
    }
    return true;
}

template <typename Sink>
IndexFileStatus ReadIndexEntries(const std::string& path, std::uint64_t maxSize, int* error,
                                 Sink&& sink) {
    // Every open or stat failure reports CannotOpen, and the errno goes to the caller when error
    // is non-null.
    auto fail = [error](int e) {
        if (error) *error = e;
        return IndexFileStatus::CannotOpen;
    };
    // O_NONBLOCK: a pipe planted under the index file's name must not hang the run.
    // O_NOFOLLOW: the index is a plain file we wrote; a link in its place is damage.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) return fail(errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);
    // The caller's limit applies only below kMaxIndexFileSize. A file over the limit is refused
    // before any read, with error set to 0.
    if (std::uint64_t(st.st_size) > std::min(maxSize, kMaxIndexFileSize)) {
        if (error) *error = 0;
        return IndexFileStatus::TooLarge;
    }
    IndexReader in(fd.Get(), std::uint64_t(st.st_size));
    IndexFileStatus status = ReadEntries(in, sink);
    // Error() stays 0 unless a read failed, so Truncated with error 0 means the bytes were not in
    // the file.
    if (error) *error = in.Error();
    return status;
}

}  // namespace

IndexFileStatus ReadIndexFile(const std::string& path, TIndexList& list, int* error) {
    return ReadIndexEntries(
        path, kMaxIndexFileSize, error,
        [&list](const std::string& name, double date) { list.Append(name, date); });
}

IndexFileStatus ScanIndexFile(const std::string& path, std::uint64_t maxSize,
                              const std::function<void(const std::string&, TDateTime)>& entry,
                              int* error) {
    return ReadIndexEntries(path, maxSize, error, entry);
}

bool IndexFileHolds(const std::string& path, const TIndexList& list) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) return false;
    struct stat st {};
    // Only a plain file whose permission bits are exactly 0600 counts, the mode WriteIndexFile
    // asks for when it creates the file.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600)
        return false;
    // A size mismatch ends the check before any byte is read.
    if (std::uint64_t(st.st_size) != FileSizeOf(list)) return false;
    std::vector<char> stored(kStreamBufferSize + kMaxIndexNameLength);
    int error = 0;
    // The expected bytes are rebuilt piece by piece, and each piece is compared with the same
    // number of bytes read from the file. A short read counts as a difference.
    const bool same = PutEntries(list, error, [&](const std::string& data) {
        // A piece can be longer than the buffer's first size, so the buffer grows to fit it.
        if (data.size() > stored.size()) stored.resize(data.size());
        return ReadExactly(fd.Get(), stored.data(), data.size()) &&
               std::memcmp(stored.data(), data.data(), data.size()) == 0;
    });
    if (!same) return false;
    // Nothing may follow: the file may have grown since it was looked at.
    char more = 0;
    return ::read(fd.Get(), &more, 1) == 0;
}

bool WriteIndexFile(const std::string& path, const TIndexList& list, int* error) {
    int e = 0;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) {
        if (error) *error = errno;
        return false;
    }
    bool ok = WriteEntries(fd.Get(), list, e);
    // close can report a write error of its own, so a failed close fails a write that had
    // otherwise succeeded.
    if (!fd.Close() && ok) {
        e = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(path.c_str());
        if (error) *error = e;
    }
    return ok;
}

}  // namespace qb
