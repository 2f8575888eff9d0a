// One new entry: its local header, its data streamed block by block through deflate
// and the cipher, and its sizes and CRC afterwards.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/FileDescriptor.h"
#include "common/FileUtils.h"
#include "engine/ZipCrypto.h"
#include "engine/ZipWriterInternal.h"

namespace qb::zipfmt {

namespace {

constexpr std::size_t kBlockSize = 256 * 1024;
// A file this close to 4 GiB may need more than 32 bits once compressed or encrypted
// (deflate can grow data a little), so its local header gets Zip64 fields from the start.
constexpr std::uint64_t kZip64LocalThreshold = kMax32 - (16u << 20);
// The Unix file-type bits and the MS-DOS folder bit of the external attributes.
constexpr std::uint32_t kDosDirectoryAttribute = 0x10;
constexpr std::uint16_t kExtendedTimestampId = 0x5455;
constexpr std::uint64_t kDropCacheSize = 1u << 20;

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint16_t DeflateSpeedFlags(int level) {
    if (level >= 8) return 0x2;  // maximum
    if (level == 2) return 0x4;  // fast
    if (level == 1) return 0x6;  // super fast
    return 0;
}

// Where the data of one entry comes from: a file read in blocks, or bytes in memory
// (the target of a link).
class EntrySource {
  public:
    explicit EntrySource(int fd) : fd_(fd) {}
    explicit EntrySource(std::string bytes) : bytes_(std::move(bytes)) {}
    // Bytes read into `buffer`; 0 at the end; -1 with errno on failure.
    ssize_t Read(unsigned char* buffer, std::size_t size) {
        if (fd_ < 0) {
            std::size_t n = std::min(size, bytes_.size() - pos_);
            std::copy_n(bytes_.data() + pos_, n, buffer);
            pos_ += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            ssize_t got = ::read(fd_, buffer, size);
            if (got >= 0 || errno != EINTR) return got;
        }
    }

  private:
    int fd_ = -1;
    std::string bytes_;
    std::size_t pos_ = 0;
};

// The compressed (and encrypted) bytes of one entry on their way to the archive.
class EntrySink {
  public:
    EntrySink(ZipOutput& out, ZipCrypto* crypto) : out_(out), crypto_(crypto) {}
    bool Put(unsigned char* data, std::size_t size) {
        if (crypto_) crypto_->Encrypt(data, size);
        written_ += size;
        return out_.Write(data, size);
    }
    std::uint64_t Written() const { return written_; }

  private:
    ZipOutput& out_;
    ZipCrypto* crypto_;
    std::uint64_t written_ = 0;
};

// Raw deflate (no zlib wrapper), as ZIP's method 8 wants it.
class Deflater {
  public:
    Deflater(int level, std::vector<unsigned char>& out) : out_(out) {
        out_.resize(kBlockSize);
        ok_ = deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (ok_) deflateEnd(&stream_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool Ok() const { return ok_; }

    // Feeds `size` bytes (none with `finish`) and hands all output to the sink.
    bool Feed(unsigned char* data, std::size_t size, bool finish, EntrySink& sink) {
        stream_.next_in = data;
        stream_.avail_in = static_cast<uInt>(size);
        for (;;) {
            stream_.next_out = out_.data();
            stream_.avail_out = static_cast<uInt>(out_.size());
            int rc = deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) return false;
            std::size_t produced = out_.size() - stream_.avail_out;
            if (produced > 0 && !sink.Put(out_.data(), produced)) return false;
            if (finish ? rc == Z_STREAM_END : stream_.avail_out != 0) return true;
        }
    }

  private:
    z_stream stream_{};
    std::vector<unsigned char>& out_;
    bool ok_ = false;
};

std::string LocalHeader(const CentralEntry& entry, bool zip64) {
    std::string out;
    Put32(out, kLocalHeaderSignature);
    Put16(out, entry.versionNeeded);
    Put16(out, entry.flags);
    Put16(out, entry.method);
    Put16(out, entry.dosTime);
    Put16(out, entry.dosDate);
    // CRC and sizes: known only once the data is written; patched or in the descriptor.
    Put32(out, entry.crc);
    Put32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(entry.compressedSize));
    Put32(out, zip64 ? kMax32 : static_cast<std::uint32_t>(entry.uncompressedSize));
    Put16(out, static_cast<std::uint16_t>(entry.name.size()));
    Put16(out, static_cast<std::uint16_t>((zip64 ? 20 : 0) + entry.extra.size()));
    out += entry.name;
    // The Zip64 block comes first: its sizes are patched at a fixed place.
    if (zip64) {
        Put16(out, kZip64ExtraId);
        Put16(out, 16);
        Put64(out, entry.uncompressedSize);
        Put64(out, entry.compressedSize);
    }
    out += entry.extra;
    return out;
}

bool Fail(ZipError& error, int code, const std::string& path, std::string detail = {}) {
    error.code = code;
    error.path = path;
    error.detail = std::move(detail);
    return false;
}

// Streams the data of `source` into the archive after the local header and settles
// CRC and sizes (patched into the header, or in a data descriptor when encrypted).
bool WriteEntryData(ZipOutput& out, EntrySource& source, const EntryOptions& options,
                    ZipScratch& scratch, bool zip64Local, ZipProgress& progress, CentralEntry& entry,
                    const std::string& path, ZipError& error) {
    const bool encrypted = options.password && !options.password->empty();
    std::unique_ptr<ZipCrypto> crypto;
    if (encrypted) crypto = std::make_unique<ZipCrypto>(*options.password);
    EntrySink sink(out, crypto.get());
    if (crypto) {
        // With a data descriptor the CRC is not known yet when the header is made, so
        // the check byte is the high byte of the DOS time, as readers then expect.
        std::array<unsigned char, ZipCrypto::kHeaderSize> header{};
        if (!crypto->MakeHeader(static_cast<std::uint8_t>(entry.dosTime >> 8), header))
            return Fail(error, errno, path);
        if (!out.Write(header.data(), header.size())) return Fail(error, out.ErrorCode(), path);
    }
    std::unique_ptr<Deflater> deflater;
    if (entry.method == kMethodDeflated) {
        deflater = std::make_unique<Deflater>(options.level, scratch.output);
        if (!deflater->Ok()) return Fail(error, ENOMEM, path);
    }
    std::vector<unsigned char>& block = scratch.input;
    block.resize(kBlockSize);
    std::uint32_t crc = crc32(0, nullptr, 0);
    std::uint64_t size = 0;
    for (;;) {
        ssize_t got = source.Read(block.data(), block.size());
        if (got < 0) return Fail(error, errno, path);
        if (got == 0) break;
        const auto n = static_cast<std::size_t>(got);
        crc = crc32(crc, block.data(), static_cast<uInt>(n));
        size += n;
        bool written = deflater ? deflater->Feed(block.data(), n, false, sink)
                                : sink.Put(block.data(), n);
        if (!written) return Fail(error, out.ErrorCode() ? out.ErrorCode() : EIO, path);
        if (!progress.Add(n)) return Fail(error, kCopyStopped, path);
    }
    if (deflater && !deflater->Feed(nullptr, 0, true, sink))
        return Fail(error, out.ErrorCode() ? out.ErrorCode() : EIO, path);

    entry.crc = crc;
    entry.uncompressedSize = size;
    entry.compressedSize = sink.Written() + (encrypted ? ZipCrypto::kHeaderSize : 0);
    if (!zip64Local && (entry.uncompressedSize >= kMax32 || entry.compressedSize >= kMax32))
        return Fail(error, EOVERFLOW, path,
                    "The file grew past 4 GiB while it was being stored");

    if (encrypted) {
        std::string descriptor;
        Put32(descriptor, kDataDescriptorSignature);
        Put32(descriptor, entry.crc);
        if (zip64Local) {
            Put64(descriptor, entry.compressedSize);
            Put64(descriptor, entry.uncompressedSize);
        } else {
            Put32(descriptor, static_cast<std::uint32_t>(entry.compressedSize));
            Put32(descriptor, static_cast<std::uint32_t>(entry.uncompressedSize));
        }
        if (!out.Write(descriptor)) return Fail(error, out.ErrorCode(), path);
        return true;
    }
    std::string crcAndSizes;
    Put32(crcAndSizes, entry.crc);
    if (!zip64Local) {
        Put32(crcAndSizes, static_cast<std::uint32_t>(entry.compressedSize));
        Put32(crcAndSizes, static_cast<std::uint32_t>(entry.uncompressedSize));
    }
    bool patched = out.PatchAt(entry.localOffset + 14, crcAndSizes);
    if (patched && zip64Local) {
        std::string sizes;
        Put64(sizes, entry.uncompressedSize);
        Put64(sizes, entry.compressedSize);
        patched = out.PatchAt(entry.localOffset + kLocalHeaderSize + entry.name.size() + 4, sizes);
    }
    return patched || Fail(error, out.ErrorCode(), path);
}

}  // namespace

bool WriteNewEntry(ZipOutput& out, const ZipInput& input, const EntryOptions& options,
                   ZipScratch& scratch, ZipProgress& progress, CentralEntry& entry,
                   ZipError& error) {
    const std::string& path = input.sourcePath;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Fail(error, errno, path);
    const bool folderName = !input.entryName.empty() && input.entryName.back() == '/';
    if (folderName != S_ISDIR(st.st_mode))
        return Fail(error, folderName ? ENOTDIR : EISDIR, path);
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return Fail(error, EINVAL, path, "Not a file, folder or link, so it cannot be archived");

    entry = CentralEntry{};
    entry.name = input.entryName;
    if (!IsAscii(entry.name)) entry.flags |= kFlagUtf8;
    DosDateTime(st.st_mtime, entry.dosDate, entry.dosTime);
    // The DOS time is local and without a zone, so readers in another zone or season
    // shift it; the extended timestamp block carries the exact UTC time beside it.
    if (st.st_mtime >= 0 && st.st_mtime <= INT32_MAX) {
        Put16(entry.extra, kExtendedTimestampId);
        Put16(entry.extra, 5);
        entry.extra.push_back(1);  // modification time present
        Put32(entry.extra, static_cast<std::uint32_t>(st.st_mtime));
    }
    entry.localOffset = out.Offset();
    entry.externalAttributes = (static_cast<std::uint32_t>(st.st_mode) & 0xFFFF) << 16;

    if (S_ISDIR(st.st_mode)) {
        entry.externalAttributes |= kDosDirectoryAttribute;
        if (options.forceZip64) entry.versionNeeded = kVersionZip64;
        if (!out.Write(LocalHeader(entry, options.forceZip64)))
            return Fail(error, out.ErrorCode(), path);
        return true;
    }

    UniqueFd fd;
    std::unique_ptr<EntrySource> source;
    std::uint64_t expectedSize = 0;
    if (S_ISLNK(st.st_mode)) {
        // Some file systems report no size for a link: never trust it to fit the target.
        std::string target(std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, PATH_MAX),
                           '\0');
        ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return Fail(error, errno, path);
        target.resize(static_cast<std::size_t>(length));
        expectedSize = target.size();
        source = std::make_unique<EntrySource>(std::move(target));
    } else {
        fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) return Fail(error, errno, path);
        expectedSize = static_cast<std::uint64_t>(st.st_size);
        source = std::make_unique<EntrySource>(fd.Get());
    }

    const bool encrypted = options.password && !options.password->empty();
    const bool zip64Local = options.forceZip64 || expectedSize >= kZip64LocalThreshold;
    entry.method = options.level > 0 ? kMethodDeflated : kMethodStored;
    if (entry.method == kMethodDeflated) entry.flags |= DeflateSpeedFlags(options.level);
    if (encrypted) entry.flags |= kFlagEncrypted | kFlagDataDescriptor;
    entry.versionNeeded = zip64Local ? kVersionZip64 : kVersionDefault;
    if (!out.Write(LocalHeader(entry, zip64Local))) return Fail(error, out.ErrorCode(), path);

    bool ok = WriteEntryData(out, *source, options, scratch, zip64Local, progress, entry, path, error);
    // A large file archived need not stay in the page cache at the cost of the user's
    // working set; small ones cost little there and are often read again (a check).
    if (fd && expectedSize >= kDropCacheSize) ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_DONTNEED);
    return ok;
}

}  // namespace qb::zipfmt
