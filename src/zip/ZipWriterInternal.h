#pragma once
// The records of the ZIP format and the pieces the writer is built from; used only by
// ZipWriter*.cpp.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zip/ZipWriter.h"

struct libdeflate_compressor;

namespace qb::zipfmt {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint16_t kMax16 = 0xFFFFu;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8 = 0x0800;

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;

// "Version needed to extract" of the features used, and "made by" Unix (3) with 4.5.
constexpr std::uint16_t kVersionDefault = 20;
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kVersionAes = 51;
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | kVersionZip64;

// One entry as the central directory describes it.
struct CentralEntry {
    std::uint16_t versionMadeBy = kVersionMadeBy;
    std::uint16_t versionNeeded = kVersionDefault;
    std::uint16_t flags = 0;
    std::uint16_t method = kMethodStored;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localOffset = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::string name;
    std::string extra;  // without a Zip64 block: that one is rebuilt whenever written
    std::string comment;

    std::uint32_t DosStamp() const { return (std::uint32_t{dosDate} << 16) | dosTime; }
};

void Put16(std::string& out, std::uint16_t value);
void Put32(std::string& out, std::uint32_t value);
void Put64(std::string& out, std::uint64_t value);
std::uint16_t Get16(const unsigned char* p);
std::uint32_t Get32(const unsigned char* p);
std::uint64_t Get64(const unsigned char* p);

// The DOS date and time of a file time, in local time, clamped to 1980..2107.
void DosDateTime(std::int64_t unixSeconds, std::uint16_t& dosDate, std::uint16_t& dosTime);

// The central directory header of `entry`, with a Zip64 block for every field that
// needs one (every field with `forceZip64`). Empty when the name or extra field cannot
// be represented (over 65,535 bytes).
std::string EncodeCentralHeader(const CentralEntry& entry, bool forceZip64);
// The end of the archive: Zip64 end record and locator when needed, then the classic
// end record with `comment`.
std::string EncodeEnd(std::uint64_t entryCount, std::uint64_t centralOffset,
                      std::uint64_t centralSize, const std::string& comment, bool forceZip64);
// `extra` without its Zip64 blocks; `zip64` receives the body of the last one.
std::string SplitZip64Extra(const std::string& extra, std::string* zip64 = nullptr);

// The central directory of an archive already on disk, with where each entry's bytes
// (local header, data, descriptor) end, so that they can be copied whole.
struct ExistingArchive {
    std::vector<CentralEntry> entries;
    std::vector<std::uint64_t> spanEnds;
};
// Reads the archive open at `fd`; false (EBADMSG with a detail) for anything that is
// not a sound single-part ZIP archive.
bool ReadExistingArchive(int fd, const std::string& path, ExistingArchive& archive,
                         ZipError& error);

// The archive file being written: buffered writes, the offset reached, and patches
// of bytes already written (the sizes of a local header).
class ZipOutput {
  public:
    explicit ZipOutput(int fd);
    bool Write(const void* data, std::size_t size);
    bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
    bool PatchAt(std::uint64_t offset, const std::string& bytes);
    bool Flush();
    std::uint64_t Offset() const { return offset_; }
    int ErrorCode() const { return errorCode_; }

  private:
    bool WriteAllAt(const char* data, std::size_t size, std::int64_t position);

    int fd_;
    std::string buffer_;
    std::uint64_t offset_ = 0;
    std::uint64_t flushed_ = 0;
    int errorCode_ = 0;
};

// The share of the bytes to store done so far, told through the events when it moves.
class ZipProgress {
  public:
    ZipProgress(const ZipWriterEvents& events, std::uint64_t total)
        : events_(events), total_(total) {}
    // False when the listener cancelled.
    bool Add(std::uint64_t bytes);
    bool Finish();

  private:
    bool Tell(int percent);

    const ZipWriterEvents& events_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    int told_ = -1;
};

// How new entries are made.
struct EntryOptions {
    int level = 0;
    const std::string* password = nullptr;  // null or empty: no encryption
    bool aes = true;                        // AES-256 (AE-2), else the traditional cipher
    bool forceZip64 = false;
};

// The CRC-32 of entry data, continued from `crc` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, const unsigned char* data, std::size_t size);

// Deflates a whole buffer in one piece (libdeflate), and tells data not worth deflating.
class WholeDeflater {
  public:
    explicit WholeDeflater(int level);
    ~WholeDeflater();
    WholeDeflater(const WholeDeflater&) = delete;
    WholeDeflater& operator=(const WholeDeflater&) = delete;
    // False when the compressors could not be allocated.
    bool Ok() const { return compressor_ && probe_; }

    // True when slices of the data (start, middle, end) do not shrink under the fastest
    // deflate: compressed or random data, better stored. Small data is never judged so.
    bool LooksIncompressible(const unsigned char* data, std::size_t size);
    // The raw deflate of `data` into `out` (grown as needed) and its size; 0 when that
    // would not be smaller than `size`, so the data is better stored.
    std::size_t Compress(const unsigned char* data, std::size_t size,
                         std::vector<unsigned char>& out);

  private:
    libdeflate_compressor* compressor_;
    libdeflate_compressor* probe_;
};

// The buffers and compressors of one archive, made once rather than for every entry (an
// archive may hold tens of thousands of small files).
struct ZipScratch {
    std::vector<unsigned char> input;         // a whole file, or the blocks of a large one
    std::vector<unsigned char> output;        // a whole file deflated
    std::vector<unsigned char> streamOutput;  // zlib's output for a large file
    std::unique_ptr<WholeDeflater> deflater;  // for levels 1 to 9
};

// Writes the local record of one input (header, data, descriptor) at the output's
// offset and fills `entry` for the central directory.
bool WriteNewEntry(ZipOutput& out, const ZipInput& input, const EntryOptions& options,
                   ZipScratch& scratch, ZipProgress& progress, CentralEntry& entry,
                   ZipError& error);

}  // namespace qb::zipfmt
