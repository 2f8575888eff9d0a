// Byte layout of the ZIP records, the buffered archive output and the progress count.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "Version.h"
#include "platform/files/FileUtils.h"
#include "zip/ZipWriterInternal.h"

namespace qb {

// Builds the archive comment, formats error text, and encodes ZIP records byte by byte, all fields
// little-endian. The central header and end records switch to Zip64 fields when values reach the
// 32-bit or 16-bit limits, or when forced. ZipOutput collects archive bytes in a 1 MiB buffer and
// writes them with pwrite at explicit file positions. flushed_ counts the bytes already on disk
// and offset_ counts every byte accepted, so offset_ always equals flushed_ plus the buffer
// length. PatchAt can rewrite bytes that were written earlier. ZipProgress turns byte counts into
// percentages and passes only changed values to the percentDone callback.
std::string QuillbarrowArchiveComment() {
    return std::string("Created with ") + QB_PRODUCT_NAME + " " + QB_PRODUCT_URL;
}

std::string ZipError::Describe() const {
    // The caller's detail text wins over the system message for code; the path, when set, is
    // appended in parentheses.
    std::string text = detail.empty() ? SystemErrorMessage(code) : detail;
    if (!path.empty()) text += " (" + path + ")";
    return text;
}

namespace zipfmt {

// The low byte goes first: 0x1234 becomes the bytes 0x34, 0x12. Put32 and Put64 build on this,
// lower half first.
void Put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

void Put64(std::string& out, std::uint64_t value) {
    Put32(out, static_cast<std::uint32_t>(value & kMax32));
    Put32(out, static_cast<std::uint32_t>(value >> 32));
}

// The caller must guarantee that two readable bytes start at p.
std::uint16_t Get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Get32(const unsigned char* p) {
    return std::uint32_t{Get16(p)} | (std::uint32_t{Get16(p + 2)} << 16);
}

std::uint64_t Get64(const unsigned char* p) {
    return std::uint64_t{Get32(p)} | (std::uint64_t{Get32(p + 4)} << 32);
}

// Converts to local time and packs the DOS fields: date is (years since 1980) << 9 | month << 5 |
// day, and time is hour << 11 | minute << 5 | seconds / 2. Times that cannot be represented are
// clamped to the two ends of the DOS range.
void DosDateTime(std::int64_t unixSeconds, std::uint16_t& dosDate, std::uint16_t& dosTime) {
    std::time_t seconds = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    // tm_year counts from 1900, so a value below 80 means a year before 1980; a failed conversion
    // also falls back to the earliest time.
    if (!::localtime_r(&seconds, &local) || local.tm_year < 80) {
        dosDate = (1 << 5) | 1;  // 1980-01-01 00:00:00, the earliest DOS time
        dosTime = 0;
        return;
    }
    if (local.tm_year > 207) {  // 2107-12-31 23:59:58, the latest
        dosDate = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
        dosTime = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    dosDate = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                         local.tm_mday);
    // A leap second (tm_sec 60) is capped to 59; both values store 29.
    dosTime = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                         (std::min(local.tm_sec, 59) / 2));
}

// Any size or offset at or above kMax32 (or every one, when forced) moves into the Zip64 extra, in
// the fixed order uncompressed, compressed, offset, and its 32-bit slot holds kMax32. Returns an
// empty string when the name, the combined extra or the comment exceeds kMax16.
std::string EncodeCentralHeader(const CentralEntry& entry, bool forceZip64) {
    const bool bigUncompressed = forceZip64 || entry.uncompressedSize >= kMax32;
    const bool bigCompressed = forceZip64 || entry.compressedSize >= kMax32;
    const bool bigOffset = forceZip64 || entry.localOffset >= kMax32;
    std::string zip64;
    if (bigUncompressed) Put64(zip64, entry.uncompressedSize);
    if (bigCompressed) Put64(zip64, entry.compressedSize);
    if (bigOffset) Put64(zip64, entry.localOffset);
    std::string extra;
    if (!zip64.empty()) {
        Put16(extra, kZip64ExtraId);
        Put16(extra, static_cast<std::uint16_t>(zip64.size()));
        extra += zip64;
    }
    // The Zip64 block comes before the caller's own extra blocks.
    extra += entry.extra;
    if (entry.name.size() > kMax16 || extra.size() > kMax16 || entry.comment.size() > kMax16)
        return {};

    std::string out;
    out.reserve(kCentralHeaderSize + entry.name.size() + extra.size() + entry.comment.size());
    Put32(out, kCentralHeaderSignature);
    Put16(out, entry.versionMadeBy);
    // versionNeeded is raised to at least kVersionZip64 only when a Zip64 block is present.
    Put16(out, zip64.empty() ? entry.versionNeeded : std::max(entry.versionNeeded, kVersionZip64));
    Put16(out, entry.flags);
    Put16(out, entry.method);
    Put16(out, entry.dosTime);
    Put16(out, entry.dosDate);
    Put32(out, entry.crc);
    Put32(out, bigCompressed ? kMax32 : static_cast<std::uint32_t>(entry.compressedSize));
    Put32(out, bigUncompressed ? kMax32 : static_cast<std::uint32_t>(entry.uncompressedSize));
    Put16(out, static_cast<std::uint16_t>(entry.name.size()));
    Put16(out, static_cast<std::uint16_t>(extra.size()));
    Put16(out, static_cast<std::uint16_t>(entry.comment.size()));
    Put16(out, 0);  // disk number start
    Put16(out, entry.internalAttributes);
    Put32(out, entry.externalAttributes);
    Put32(out, bigOffset ? kMax32 : static_cast<std::uint32_t>(entry.localOffset));
    out += entry.name;
    out += extra;
    out += entry.comment;
    return out;
}

// When the count, size or offset is too big, a Zip64 end record and its locator are written before
// the classic end record. The locator points at centralOffset + centralSize, so this output must
// follow the central directory directly. For example, offset 5,000,000,000 with size 200 gives
// 5,000,000,200.
std::string EncodeEnd(std::uint64_t entryCount, std::uint64_t centralOffset,
                      std::uint64_t centralSize, const std::string& comment, bool forceZip64) {
    // The test is >= kMax16 because the 16-bit value kMax16 itself means "read the Zip64 record".
    const bool bigCount = forceZip64 || entryCount >= kMax16;
    const bool bigSize = forceZip64 || centralSize >= kMax32;
    const bool bigOffset = forceZip64 || centralOffset >= kMax32;
    std::string out;
    if (bigCount || bigSize || bigOffset) {
        const std::uint64_t zip64EndOffset = centralOffset + centralSize;
        Put32(out, kZip64EndSignature);
        // The 4-byte signature and this 8-byte size field are not counted, hence the 12.
        Put64(out, kZip64EndRecordSize - 12);  // the record's size after this field
        Put16(out, kVersionMadeBy);
        Put16(out, kVersionZip64);
        Put32(out, 0);  // this disk
        Put32(out, 0);  // disk of the central directory
        Put64(out, entryCount);
        Put64(out, entryCount);
        Put64(out, centralSize);
        Put64(out, centralOffset);
        Put32(out, kZip64LocatorSignature);
        Put32(out, 0);  // disk of the Zip64 end record
        Put64(out, zip64EndOffset);
        Put32(out, 1);  // total number of disks
    }
    const std::uint16_t count16 = bigCount ? kMax16 : static_cast<std::uint16_t>(entryCount);
    Put32(out, kEndSignature);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, count16);
    Put16(out, count16);
    Put32(out, bigSize ? kMax32 : static_cast<std::uint32_t>(centralSize));
    Put32(out, bigOffset ? kMax32 : static_cast<std::uint32_t>(centralOffset));
    Put16(out, static_cast<std::uint16_t>(comment.size()));
    out += comment;
    return out;
}

// Walks the extra as id/size blocks and returns every block except Zip64; the last Zip64 payload
// found goes to *zip64 when that pointer is given. A block whose declared size runs past the end
// is clipped there: in a 10-byte extra, a block at 0 that claims 20 bytes ends at 10.
std::string SplitZip64Extra(const std::string& extra, std::string* zip64) {
    std::string kept;
    std::size_t pos = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    while (pos + 4 <= extra.size()) {
        const std::uint16_t id = Get16(bytes + pos);
        const std::size_t size = Get16(bytes + pos + 2);
        const std::size_t end = std::min(extra.size(), pos + 4 + size);
        if (id == kZip64ExtraId) {
            if (zip64) *zip64 = extra.substr(pos + 4, end - pos - 4);
        } else {
            kept.append(extra, pos, end - pos);
        }
        pos = end;
    }
    // A few stray bytes too short for a block are kept as they came.
    if (pos < extra.size()) kept.append(extra, pos, std::string::npos);
    return kept;
}

// --- output -----------------------------------------------------------------------

namespace {
constexpr std::size_t kOutputBufferSize = 1 << 20;
}

ZipOutput::ZipOutput(int fd) : fd_(fd) {
    buffer_.reserve(kOutputBufferSize);
}

// Loops over partial writes and retries EINTR. A zero-byte write counts as ENOSPC. Any stored
// errorCode_ makes later Write and Flush calls fail.
bool ZipOutput::WriteAllAt(const char* data, std::size_t size, std::int64_t position) {
    while (size > 0) {
        ssize_t written = ::pwrite(fd_, data, size, position);
        if (written < 0) {
            if (errno == EINTR) continue;
            errorCode_ = errno;
            return false;
        }
        if (written == 0) {
            errorCode_ = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        position += written;
    }
    return true;
}

// flushed_ is the file position where the buffer starts.
bool ZipOutput::Flush() {
    if (errorCode_ != 0) return false;
    if (buffer_.empty()) return true;
    if (!WriteAllAt(buffer_.data(), buffer_.size(), static_cast<std::int64_t>(flushed_)))
        return false;
    flushed_ += buffer_.size();
    buffer_.clear();
    return true;
}

// If the new bytes would overflow the buffer, the buffer is flushed first so the file order is
// kept. For example, 900 KiB buffered plus a 200 KiB write flushes, then appends. A chunk of at
// least 1 MiB bypasses the buffer.
bool ZipOutput::Write(const void* data, std::size_t size) {
    if (errorCode_ != 0) return false;
    if (buffer_.size() + size > kOutputBufferSize && !Flush()) return false;
    if (size >= kOutputBufferSize) {
        if (!WriteAllAt(static_cast<const char*>(data), size, static_cast<std::int64_t>(flushed_)))
            return false;
        flushed_ += size;
    } else {
        buffer_.append(static_cast<const char*>(data), size);
    }
    offset_ += size;
    return true;
}

// Only bytes already accepted can be patched; a range past offset_ sets EINVAL. A range that
// crosses into the buffer is flushed first, so one pwrite covers it on disk.
bool ZipOutput::PatchAt(std::uint64_t offset, const std::string& bytes) {
    if (offset + bytes.size() > offset_) {
        errorCode_ = EINVAL;
        return false;
    }
    // A header just written is usually still in the buffer: patched there, it costs
    // no system call.
    if (offset >= flushed_) {
        // The range lies within the buffer and the length is unchanged, so the buffer does not
        // grow.
        buffer_.replace(static_cast<std::size_t>(offset - flushed_), bytes.size(), bytes);
        return true;
    }
    if (offset + bytes.size() > flushed_ && !Flush()) return false;
    return WriteAllAt(bytes.data(), bytes.size(), static_cast<std::int64_t>(offset));
}

// --- progress -----------------------------------------------------------------------

bool ZipProgress::Tell(int percent) {
    // Repeated percentages are not reported. A callback returning false tells the caller to stop;
    // with no callback the work goes on.
    if (percent == told_) return true;
    told_ = percent;
    return !events_.percentDone || events_.percentDone(percent);
}

bool ZipProgress::Add(std::uint64_t bytes) {
    done_ += bytes;
    if (total_ == 0) return true;
    // With total_ zero nothing is reported, which avoids dividing by zero. Otherwise 250 of 1000
    // bytes gives 25, and overshooting the total is capped at 100.
    return Tell(static_cast<int>(std::min<std::uint64_t>(100, done_ * 100 / total_)));
}

// Reports 100 even when total_ is zero and nothing was reported before.
bool ZipProgress::Finish() {
    return Tell(100);
}

}  // namespace zipfmt
}  // namespace qb
