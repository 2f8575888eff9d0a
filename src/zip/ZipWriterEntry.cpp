// One new entry: its local header, its data deflated (or stored) and encrypted, and
// its sizes and CRC.
//
// Most files fit one buffer: they are read whole, deflated in one piece by libdeflate
// and written with CRC and sizes already in the header. A larger file is streamed
// block by block through zlib, and its header is patched (or followed by a data
// descriptor when encrypted) once the data is written. Data that does not shrink
// (photos, videos, archives, random data) is stored rather than deflated: deflating it
// costs time and makes it a little larger.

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
#include "platform/files/FileUtils.h"
#include "zip/ZipAes.h"
#include "zip/ZipCrypto.h"
#include "zip/ZipWriterInternal.h"

namespace qb::zipfmt {

namespace {

constexpr std::size_t kBlockSize = 256 * 1024;
// Files up to this size are read whole and deflated in one piece; the buffers for it
// are allocated once per archive.
constexpr std::size_t kWholeBufferSize = 8 * 1024 * 1024;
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
// (the target of a link). The holes of a sparse file (a disk image, a database) are
// handed out as zeros without reading them: the kernel would otherwise fill page after
// page of cache with zeros only to copy them out again.
class EntrySource {
  public:
    EntrySource(int fd, bool sparse) : fd_(fd), sparse_(sparse) {}
    explicit EntrySource(std::string bytes) : bytes_(std::move(bytes)) {}
    // Bytes read into `buffer`; 0 at the end; -1 with errno on failure.
    ssize_t Read(unsigned char* buffer, std::size_t size) {
        if (fd_ < 0) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - pos_));
            std::copy_n(bytes_.data() + pos_, n, buffer);
            pos_ += n;
            return static_cast<ssize_t>(n);
        }
        if (sparse_) return ReadSparse(buffer, size);
        for (;;) {
            ssize_t got = ::read(fd_, buffer, size);
            if (got >= 0 || errno != EINTR) return got;
        }
    }

  private:
    ssize_t ReadSparse(unsigned char* buffer, std::size_t size) {
        if (pos_ >= zerosUntil_ && pos_ >= dataUntil_ && !FindRegion()) return -1;
        if (pos_ < zerosUntil_) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(size, zerosUntil_ - pos_));
            std::fill_n(buffer, n, 0);
            pos_ += n;
            return static_cast<ssize_t>(n);
        }
        if (pos_ >= dataUntil_) return 0;  // the end of the file
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, dataUntil_ - pos_));
        for (;;) {
            ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(pos_));
            if (got < 0 && errno == EINTR) continue;
            // A file cut short while it is read ends where its data ends.
            if (got == 0) dataUntil_ = pos_;
            if (got > 0) pos_ += static_cast<std::uint64_t>(got);
            return got;
        }
    }

    // Whether a hole or data starts at the position, and where it ends.
    bool FindRegion() {
        const off_t data = ::lseek(fd_, static_cast<off_t>(pos_), SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO) return false;
            // No data after the position: a hole up to the end of the file, if any.
            struct stat st {};
            if (::fstat(fd_, &st) != 0) return false;
            zerosUntil_ = static_cast<std::uint64_t>(st.st_size);
            return true;
        }
        if (static_cast<std::uint64_t>(data) > pos_) {
            zerosUntil_ = static_cast<std::uint64_t>(data);
            return true;
        }
        const off_t hole = ::lseek(fd_, static_cast<off_t>(pos_), SEEK_HOLE);
        if (hole < 0) return false;
        // Data at the position but a hole there too: the file changed in between, so
        // read on plainly and let the next block ask again.
        const auto holeAt = static_cast<std::uint64_t>(hole);
        dataUntil_ = holeAt > pos_ ? holeAt : pos_ + kBlockSize;
        return true;
    }

    int fd_ = -1;
    bool sparse_ = false;
    std::string bytes_;
    std::uint64_t pos_ = 0;
    std::uint64_t zerosUntil_ = 0;  // a hole runs from the position to here
    std::uint64_t dataUntil_ = 0;   // data runs from the position to here
};

// The compressed (and encrypted) bytes of one entry on their way to the archive.
class EntrySink {
  public:
    EntrySink(ZipOutput& out, ZipCrypto* crypto, ZipAesEncryptor* aes)
        : out_(out), crypto_(crypto), aes_(aes) {}
    bool Put(unsigned char* data, std::size_t size) {
        if (crypto_) crypto_->Encrypt(data, size);
        if (aes_ && !aes_->Encrypt(data, size)) return false;
        written_ += size;
        return out_.Write(data, size);
    }
    std::uint64_t Written() const { return written_; }

  private:
    ZipOutput& out_;
    ZipCrypto* crypto_;
    ZipAesEncryptor* aes_;
    std::uint64_t written_ = 0;
};

// Raw deflate (no zlib wrapper), as ZIP's method 8 wants it, for data streamed in blocks.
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
    // A streamed entry's CRC and sizes are known only once its data is written: they
    // are patched here, or come in the data descriptor.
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

// Sets the method (and its flags) and writes the local header.
bool StartEntry(ZipOutput& out, std::uint16_t method, const EntryOptions& options, bool encrypted,
                bool streamed, bool zip64Local, CentralEntry& entry, const std::string& path,
                ZipError& error) {
    entry.method = method;
    if (method == kMethodDeflated) entry.flags |= DeflateSpeedFlags(options.level);
    entry.versionNeeded = zip64Local ? kVersionZip64 : kVersionDefault;
    if (encrypted && options.aes) {
        // The real method moves to the AES extra field; the CRC stays 0 (AE-2).
        entry.flags |= kFlagEncrypted;
        entry.method = ZipAesEncryptor::kMethod;
        entry.extra += ZipAesEncryptor::ExtraField(method);
        entry.crc = 0;
        entry.versionNeeded = kVersionAes;
    } else if (encrypted) {
        // Only a streamed entry needs the descriptor: its CRC, which the cipher's header
        // checks, is not known before its data is written.
        entry.flags |= kFlagEncrypted | (streamed ? kFlagDataDescriptor : 0);
    }
    return out.Write(LocalHeader(entry, zip64Local)) || Fail(error, out.ErrorCode(), path);
}

// The AES cipher of an entry, its salt and password check already written.
bool StartAes(ZipOutput& out, const std::string& password, std::unique_ptr<ZipAesEncryptor>& aes,
              const std::string& path, ZipError& error) {
    aes = std::make_unique<ZipAesEncryptor>();
    std::array<unsigned char, ZipAesEncryptor::kHeaderSize> header{};
    if (!aes->Start(password, header))
        return Fail(error, EIO, path, "AES encryption is not available");
    return out.Write(header.data(), header.size()) || Fail(error, out.ErrorCode(), path);
}

// The authentication code that closes an AES entry's data.
bool FinishAes(ZipOutput& out, ZipAesEncryptor& aes, const std::string& path, ZipError& error) {
    std::array<unsigned char, ZipAesEncryptor::kCodeSize> code{};
    if (!aes.Finish(code)) return Fail(error, EIO, path, "AES encryption failed");
    return out.Write(code.data(), code.size()) || Fail(error, out.ErrorCode(), path);
}

// What encryption adds to an entry's data.
std::uint64_t CipherOverhead(bool encrypted, const EntryOptions& options) {
    if (!encrypted) return 0;
    return options.aes ? ZipAesEncryptor::kOverhead : ZipCrypto::kHeaderSize;
}

// The cipher of an encrypted entry, its 12-byte header already written.
bool StartCipher(ZipOutput& out, const std::string& password, std::uint8_t checkByte,
                 std::unique_ptr<ZipCrypto>& crypto, const std::string& path, ZipError& error) {
    crypto = std::make_unique<ZipCrypto>(password);
    std::array<unsigned char, ZipCrypto::kHeaderSize> header{};
    if (!crypto->MakeHeader(checkByte, header)) return Fail(error, errno, path);
    return out.Write(header.data(), header.size()) || Fail(error, out.ErrorCode(), path);
}

// Reads the start of the data into the scratch buffer: all of it when it fits (`whole`).
bool ReadFirstPart(EntrySource& source, std::uint64_t expectedSize, ZipScratch& scratch,
                   ZipProgress& progress, std::size_t& filled, bool& whole, const std::string& path,
                   ZipError& error) {
    // One byte more than expected, so that the end is seen without a further buffer.
    const auto capacity =
        static_cast<std::size_t>(std::min<std::uint64_t>(kWholeBufferSize, expectedSize + 1));
    if (scratch.input.size() < capacity) scratch.input.resize(capacity);
    filled = 0;
    whole = false;
    while (filled < capacity) {
        ssize_t got =
            source.Read(scratch.input.data() + filled, std::min(kBlockSize, capacity - filled));
        if (got < 0) return Fail(error, errno, path);
        if (got == 0) {
            whole = true;
            return true;
        }
        filled += static_cast<std::size_t>(got);
        if (!progress.Add(static_cast<std::uint64_t>(got))) return Fail(error, kCopyStopped, path);
    }
    return true;
}

// An entry whose data is all in `data`: CRC, method and sizes are settled before the
// header is written.
bool WriteWholeEntry(ZipOutput& out, unsigned char* data, std::size_t size,
                     const EntryOptions& options, ZipScratch& scratch, CentralEntry& entry,
                     const std::string& path, ZipError& error) {
    const bool encrypted = options.password && !options.password->empty();
    entry.crc = Crc32(0, data, size);
    entry.uncompressedSize = size;
    unsigned char* payload = data;
    std::size_t payloadSize = size;
    std::uint16_t method = kMethodStored;
    if (scratch.deflater && !scratch.deflater->LooksIncompressible(data, size)) {
        const std::size_t compressed = scratch.deflater->Compress(data, size, scratch.output);
        if (compressed > 0) {
            method = kMethodDeflated;
            payload = scratch.output.data();
            payloadSize = compressed;
        }
    }
    entry.compressedSize = payloadSize + CipherOverhead(encrypted, options);
    if (!StartEntry(out, method, options, encrypted, false, options.forceZip64, entry, path, error))
        return false;
    if (encrypted && options.aes) {
        std::unique_ptr<ZipAesEncryptor> aes;
        if (!StartAes(out, *options.password, aes, path, error)) return false;
        if (!aes->Encrypt(payload, payloadSize))
            return Fail(error, EIO, path, "AES encryption failed");
        return (out.Write(payload, payloadSize) || Fail(error, out.ErrorCode(), path)) &&
               FinishAes(out, *aes, path, error);
    }
    if (encrypted) {
        std::unique_ptr<ZipCrypto> crypto;
        if (!StartCipher(out, *options.password, static_cast<std::uint8_t>(entry.crc >> 24), crypto,
                         path, error))
            return false;
        crypto->Encrypt(payload, payloadSize);
    }
    return out.Write(payload, payloadSize) || Fail(error, out.ErrorCode(), path);
}

// An entry too large for one buffer: `prefix` bytes of it are in the scratch buffer,
// the rest is read from `source` block by block.
bool WriteStreamedEntry(ZipOutput& out, EntrySource& source, std::size_t prefix,
                        const EntryOptions& options, ZipScratch& scratch, bool zip64Local,
                        ZipProgress& progress, CentralEntry& entry, const std::string& path,
                        ZipError& error) {
    const bool encrypted = options.password && !options.password->empty();
    // The first part stands for the whole file: a file that starts out incompressible
    // (a video, an archive) rarely turns compressible later.
    const bool deflate =
        scratch.deflater && !scratch.deflater->LooksIncompressible(scratch.input.data(), prefix);
    if (!StartEntry(out, deflate ? kMethodDeflated : kMethodStored, options, encrypted, true,
                    zip64Local, entry, path, error))
        return false;
    std::unique_ptr<ZipCrypto> crypto;
    std::unique_ptr<ZipAesEncryptor> aes;
    // With a data descriptor the CRC is not known yet when the header is made, so the
    // check byte is the high byte of the DOS time, as readers then expect.
    if (encrypted && options.aes) {
        if (!StartAes(out, *options.password, aes, path, error)) return false;
    } else if (encrypted &&
               !StartCipher(out, *options.password, static_cast<std::uint8_t>(entry.dosTime >> 8),
                            crypto, path, error)) {
        return false;
    }
    EntrySink sink(out, crypto.get(), aes.get());
    std::unique_ptr<Deflater> deflater;
    if (deflate) {
        deflater = std::make_unique<Deflater>(options.level, scratch.streamOutput);
        if (!deflater->Ok()) return Fail(error, ENOMEM, path);
    }
    auto put = [&](unsigned char* data, std::size_t n) {
        const bool written = deflater ? deflater->Feed(data, n, false, sink) : sink.Put(data, n);
        return written || Fail(error, out.ErrorCode() ? out.ErrorCode() : EIO, path);
    };

    std::uint32_t crc = Crc32(0, scratch.input.data(), prefix);
    std::uint64_t size = prefix;
    if (!put(scratch.input.data(), prefix)) return false;
    unsigned char* block = scratch.input.data();
    for (;;) {
        ssize_t got = source.Read(block, kBlockSize);
        if (got < 0) return Fail(error, errno, path);
        if (got == 0) break;
        const auto n = static_cast<std::size_t>(got);
        crc = Crc32(crc, block, n);
        size += n;
        if (!put(block, n)) return false;
        if (!progress.Add(n)) return Fail(error, kCopyStopped, path);
    }
    if (deflater && !deflater->Feed(nullptr, 0, true, sink))
        return Fail(error, out.ErrorCode() ? out.ErrorCode() : EIO, path);

    if (aes && !FinishAes(out, *aes, path, error)) return false;
    entry.crc = aes ? 0 : crc;
    entry.uncompressedSize = size;
    entry.compressedSize = sink.Written() + CipherOverhead(encrypted, options);
    if (!zip64Local && (entry.uncompressedSize >= kMax32 || entry.compressedSize >= kMax32))
        return Fail(error, EOVERFLOW, path, "The file grew past 4 GiB while it was being stored");

    if (crypto) {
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
    if (folderName != S_ISDIR(st.st_mode)) return Fail(error, folderName ? ENOTDIR : EISDIR, path);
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
        std::string target(
            std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, PATH_MAX), '\0');
        ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return Fail(error, errno, path);
        target.resize(static_cast<std::size_t>(length));
        expectedSize = target.size();
        source = std::make_unique<EntrySource>(std::move(target));
    } else {
        fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) return Fail(error, errno, path);
        expectedSize = static_cast<std::uint64_t>(st.st_size);
        // Fewer blocks than bytes: the file has holes.
        const bool sparse = static_cast<std::uint64_t>(st.st_blocks) * 512 < expectedSize;
        source = std::make_unique<EntrySource>(fd.Get(), sparse);
    }

    if (options.level > 0 && !scratch.deflater) {
        scratch.deflater = std::make_unique<WholeDeflater>(options.level);
        if (!scratch.deflater->Ok()) {
            scratch.deflater.reset();
            return Fail(error, ENOMEM, path);
        }
    }
    std::size_t prefix = 0;
    bool whole = false;
    bool ok = ReadFirstPart(*source, expectedSize, scratch, progress, prefix, whole, path, error);
    if (ok && whole) {
        ok = WriteWholeEntry(out, scratch.input.data(), prefix, options, scratch, entry, path,
                             error);
    } else if (ok) {
        const bool zip64Local = options.forceZip64 || expectedSize >= kZip64LocalThreshold;
        ok = WriteStreamedEntry(out, *source, prefix, options, scratch, zip64Local, progress, entry,
                                path, error);
    }
    // A large file archived need not stay in the page cache at the cost of the user's
    // working set; small ones cost little there and are often read again (a check).
    if (fd && expectedSize >= kDropCacheSize) ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_DONTNEED);
    return ok;
}

}  // namespace qb::zipfmt
