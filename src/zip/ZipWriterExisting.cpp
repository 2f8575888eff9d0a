// Reading the central directory of an archive that is to be updated. The archive may
// be anything a user left in that place, so every offset and length is checked against
// the file before it is used.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>

#include "zip/ZipWriterInternal.h"

namespace qb::zipfmt {

namespace {

// Fills `error` as a damaged-archive failure with EBADMSG and a reason, and returns false so
// callers can write `return Damaged(...)` directly.
bool Damaged(ZipError& error, const std::string& path, const std::string& why) {
    error.code = EBADMSG;
    error.path = path;
    error.detail = "The existing archive cannot be updated: " + why;
    return false;
}

// Reads exactly `size` bytes at `offset` into `out`, retrying after EINTR and continuing after
// partial reads. Reaching end of file early (pread returns 0) sets errno to EBADMSG; on any
// failure errno is left for the caller to copy into the error.
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
    out.assign(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        ssize_t got =
            ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EBADMSG;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Gives no bounds check: every caller must already know that the bytes it reads from `pos` onward
// lie inside `s`.
const unsigned char* Bytes(const std::string& s, std::size_t pos = 0) {
    return reinterpret_cast<const unsigned char*>(s.data()) + pos;
}

// Where the central directory is and how many entries it holds.
struct DirectoryPlace {
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t limit = 0;  // where the records after the directory begin
};

// The end record's comment can be at most 65,535 bytes and the Zip64 locator sits just before that
// record, so the last 22 + 65,535 + 20 bytes are enough to find both. A file smaller than that is
// read whole; for example, a 100-byte file gives tailSize 100 and tailStart 0.
bool FindDirectory(int fd, std::uint64_t fileSize, const std::string& path, DirectoryPlace& place,
                   ZipError& error) {
    if (fileSize < kEndRecordSize)
        return Damaged(error, path, "it is too short to be a ZIP archive");
    const std::uint64_t tailSize =
        std::min<std::uint64_t>(fileSize, kEndRecordSize + kMax16 + kZip64LocatorSize);
    const std::uint64_t tailStart = fileSize - tailSize;
    std::string tail;
    if (!ReadAt(fd, tailStart, tailSize, tail)) {
        error.code = errno;
        error.path = path;
        return false;
    }
    // The last end record whose comment reaches no further than the file.
    std::size_t endPos = std::string::npos;
    // Walks backward from the last position where a 22-byte record still fits down to 0. The
    // `pos-- > 0` form makes a 22-byte tail test only position 0. A signature counts only if its
    // comment length, at offset 20, keeps the comment inside the tail, so stray signature bytes
    // inside a comment are less likely to match.
    for (std::size_t pos = tail.size() - kEndRecordSize + 1; pos-- > 0;) {
        if (Get32(Bytes(tail, pos)) == kEndSignature &&
            pos + kEndRecordSize + Get16(Bytes(tail, pos + 20)) <= tail.size()) {
            endPos = pos;
            break;
        }
    }
    if (endPos == std::string::npos) return Damaged(error, path, "no end of central directory");
    const unsigned char* end = Bytes(tail, endPos);
    // Requires this disk and the directory's start disk to both be 0, and the entries on this disk
    // to equal the total entry count.
    if (Get16(end + 4) != 0 || Get16(end + 6) != 0 || Get16(end + 8) != Get16(end + 10))
        return Damaged(error, path, "archives in several parts are not supported");
    place.count = Get16(end + 10);
    place.size = Get32(end + 12);
    place.offset = Get32(end + 16);
    // Until a Zip64 record is found, the directory must end before the end record's absolute
    // offset.
    place.limit = tailStart + endPos;

    // The Zip64 locator, if present, occupies the 20 bytes immediately before the end record.
    const bool locatorHere =
        endPos >= kZip64LocatorSize &&
        Get32(Bytes(tail, endPos - kZip64LocatorSize)) == kZip64LocatorSignature;
    if (locatorHere) {
        const unsigned char* locator = Bytes(tail, endPos - kZip64LocatorSize);
        const std::uint64_t zip64EndOffset = Get64(locator + 8);
        // The disk holding the Zip64 end record must be 0, and the total disk count may be 0 or 1.
        if (Get32(locator + 4) != 0 || Get32(locator + 16) > 1)
            return Damaged(error, path, "archives in several parts are not supported");
        std::string record;
        // The Zip64 end record must end before the locator begins. This is checked before anything
        // is read, then its signature is verified.
        if (zip64EndOffset + kZip64EndRecordSize > tailStart + endPos - kZip64LocatorSize ||
            !ReadAt(fd, zip64EndOffset, kZip64EndRecordSize, record) ||
            Get32(Bytes(record)) != kZip64EndSignature)
            return Damaged(error, path, "the Zip64 end record is missing");
        const unsigned char* r = Bytes(record);
        if (Get32(r + 16) != 0 || Get32(r + 20) != 0 || Get64(r + 24) != Get64(r + 32))
            return Damaged(error, path, "archives in several parts are not supported");
        place.count = Get64(r + 32);
        place.size = Get64(r + 40);
        place.offset = Get64(r + 48);
        // With Zip64, the directory must end where the Zip64 end record begins.
        place.limit = zip64EndOffset;
    } else if (place.count == kMax16 || place.size == kMax32 || place.offset == kMax32) {
        return Damaged(error, path, "the Zip64 end record is missing");
    }
    // Keeps the directory within the file before `limit`. Every header takes at least 46 bytes, so
    // a 92-byte directory admits at most 2 entries. This also bounds the `reserve` in
    // ParseDirectory.
    if (place.offset > place.limit || place.size > place.limit - place.offset ||
        place.count > place.size / kCentralHeaderSize)
        return Damaged(error, path, "the central directory lies outside the file");
    return true;
}

// Takes the 64-bit values of the Zip64 block for the fields that say 0xFFFFFFFF.
bool ApplyZip64(const std::string& zip64, std::uint32_t size32, std::uint32_t compressed32,
                std::uint32_t offset32, CentralEntry& entry) {
    // Zip64 values appear in a fixed order (uncompressed size, compressed size, local offset), and
    // only for the fields whose 32-bit value is saturated. If only `offset32` is 0xFFFFFFFF, the
    // first 8 bytes become `localOffset`. Too few bytes yields false.
    std::size_t pos = 0;
    auto take = [&](std::uint64_t& field) {
        if (pos + 8 > zip64.size()) return false;
        field = Get64(Bytes(zip64, pos));
        pos += 8;
        return true;
    };
    return (size32 != kMax32 || take(entry.uncompressedSize)) &&
           (compressed32 != kMax32 || take(entry.compressedSize)) &&
           (offset32 != kMax32 || take(entry.localOffset));
}

bool ParseDirectory(const std::string& directory, const DirectoryPlace& place,
                    const std::string& path, ExistingArchive& archive, ZipError& error) {
    // Records are read back to back from the start of the directory. Each one must have a
    // signature and must fit entirely within the bytes read.
    std::size_t pos = 0;
    archive.entries.reserve(static_cast<std::size_t>(place.count));
    for (std::uint64_t i = 0; i < place.count; ++i) {
        if (pos + kCentralHeaderSize > directory.size() ||
            Get32(Bytes(directory, pos)) != kCentralHeaderSignature)
            return Damaged(error, path, "the central directory is damaged");
        const unsigned char* h = Bytes(directory, pos);
        const std::size_t nameLength = Get16(h + 28);
        const std::size_t extraLength = Get16(h + 30);
        const std::size_t commentLength = Get16(h + 32);
        const std::size_t recordSize =
            kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (pos + recordSize > directory.size())
            return Damaged(error, path, "the central directory is damaged");
        CentralEntry entry;
        entry.versionMadeBy = Get16(h + 4);
        entry.versionNeeded = Get16(h + 6);
        entry.flags = Get16(h + 8);
        entry.method = Get16(h + 10);
        entry.dosTime = Get16(h + 12);
        entry.dosDate = Get16(h + 14);
        entry.crc = Get32(h + 16);
        const std::uint32_t compressed32 = Get32(h + 20);
        const std::uint32_t size32 = Get32(h + 24);
        const std::uint32_t offset32 = Get32(h + 42);
        // The start-disk field must be 0 or the 0xFFFF Zip64 placeholder.
        if (Get16(h + 34) != 0 && Get16(h + 34) != kMax16)
            return Damaged(error, path, "archives in several parts are not supported");
        // The 32-bit values are stored first; ApplyZip64 then replaces only the saturated ones.
        entry.compressedSize = compressed32;
        entry.uncompressedSize = size32;
        entry.localOffset = offset32;
        entry.internalAttributes = Get16(h + 36);
        entry.externalAttributes = Get32(h + 38);
        entry.name = directory.substr(pos + kCentralHeaderSize, nameLength);
        std::string zip64;
        // The Zip64 block is removed from the kept extra field, and its body is passed out in
        // `zip64` to supply the 64-bit values.
        entry.extra = SplitZip64Extra(
            directory.substr(pos + kCentralHeaderSize + nameLength, extraLength), &zip64);
        entry.comment =
            directory.substr(pos + kCentralHeaderSize + nameLength + extraLength, commentLength);
        if (!ApplyZip64(zip64, size32, compressed32, offset32, entry))
            return Damaged(error, path, "a Zip64 field is missing");
        // The entry's local header must fit before the directory starts. This also guarantees the
        // span arithmetic in FindSpans cannot underflow.
        if (entry.localOffset + kLocalHeaderSize > place.offset)
            return Damaged(error, path, "an entry lies outside the file");
        archive.entries.push_back(std::move(entry));
        pos += recordSize;
    }
    return true;
}

// Each entry's bytes run from its local header to the next one (or the directory).
bool FindSpans(const DirectoryPlace& place, const std::string& path, ExistingArchive& archive,
               ZipError& error) {
    // Sorts entry indices by local offset, so each entry's span ends at the next entry's header,
    // and the last one ends at the directory. For example, offsets 0 and 100 with the directory at
    // 250 give span ends 100 and 250. Equal offsets end up adjacent after sorting and are
    // rejected.
    std::vector<std::size_t> order(archive.entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return archive.entries[a].localOffset < archive.entries[b].localOffset;
    });
    archive.spanEnds.assign(archive.entries.size(), place.offset);
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        const std::uint64_t next = archive.entries[order[k + 1]].localOffset;
        if (next == archive.entries[order[k]].localOffset)
            return Damaged(error, path, "two entries share their data");
        archive.spanEnds[order[k]] = next;
    }
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const CentralEntry& entry = archive.entries[i];
        // Each span must hold at least the fixed local header plus the compressed size. The
        // header's name and extra lengths are not counted here.
        if (archive.spanEnds[i] - entry.localOffset < kLocalHeaderSize + entry.compressedSize)
            return Damaged(error, path, "an entry is shorter than its size says");
    }
    return true;
}

}  // namespace

// Runs the steps in order: stat, FindDirectory, read the directory bytes, ParseDirectory, then
// FindSpans, which needs the parsed entries.
bool ReadExistingArchive(int fd, const std::string& path, ExistingArchive& archive,
                         ZipError& error) {
    // Clears earlier contents. A failure in ParseDirectory or FindSpans can still leave the
    // entries parsed so far in `archive`.
    archive = {};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error.code = errno;
        error.path = path;
        return false;
    }
    if (!S_ISREG(st.st_mode)) return Damaged(error, path, "it is not a regular file");
    DirectoryPlace place;
    if (!FindDirectory(fd, static_cast<std::uint64_t>(st.st_size), path, place, error))
        return false;
    std::string directory;
    // The cast cannot truncate in practice, since `place.size` was already bounded by the file's
    // size.
    if (!ReadAt(fd, place.offset, static_cast<std::size_t>(place.size), directory)) {
        error.code = errno;
        error.path = path;
        return false;
    }
    return ParseDirectory(directory, place, path, archive, error) &&
           FindSpans(place, path, archive, error);
}

}  // namespace qb::zipfmt
