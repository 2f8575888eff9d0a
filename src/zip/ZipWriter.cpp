// Writing an archive: which inputs go in and which old entries stay, the temporary
// file beside the archive, and its rename into place once complete.

#include "zip/ZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/FileDescriptor.h"
#include "platform/files/FileUtils.h"
#include "zip/ZipWriterInternal.h"

namespace qb {

using namespace zipfmt;

namespace {

// Returns false so that a caller can end with `return Fail(...)`. It sets all three fields, so an
// earlier detail is cleared when none is given.
bool Fail(ZipError& error, int code, const std::string& path, std::string detail = {}) {
    error.code = code;
    error.path = path;
    error.detail = std::move(detail);
    return false;
}

// A name an extractor can put below its target folder and nowhere else.
bool SafeEntryName(const std::string& name) {
    // A name longer than kMax16 could not go into the 16-bit length fields of the headers.
    if (name.empty() || name.size() > kMax16 || name.front() == '/' ||
        name.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    // Splits at each '/' and rejects empty, "." and ".." components: "a//b" and "a/../b" fail. A
    // trailing slash passes, as in "docs/", because the loop ends once start reaches the size.
    while (start < name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        const std::string part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = slash + 1;
    }
    return true;
}

// The temporary file an archive is written to: beside it, so the rename stays on one
// file system; removed unless it was renamed into place.
class TemporaryArchive {
  public:
    // The temporary name is hidden in the archive's folder: "/x/a.zip" gives "/x/.a.zip.XXXXXX",
    // and "a.zip" gives "./.a.zip.XXXXXX".
    explicit TemporaryArchive(const std::string& archivePath) {
        const std::size_t slash = archivePath.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : archivePath.substr(0, slash);
        const std::string base =
            slash == std::string::npos ? archivePath : archivePath.substr(slash + 1);
        path_ = folder + "/." + base + ".XXXXXX";
        // mkostemp fills in the X's in path_ itself. On failure path_ is cleared so the destructor
        // unlinks nothing, and errno is left for Write to report.
        fd_.Reset(::mkostemp(path_.data(), O_CLOEXEC));
        if (!fd_) path_.clear();
    }
    ~TemporaryArchive() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryArchive(const TemporaryArchive&) = delete;
    TemporaryArchive& operator=(const TemporaryArchive&) = delete;

    int Fd() const { return fd_.Get(); }
    bool Valid() const { return fd_.Valid(); }

    // Makes the file durable and puts it at `archivePath`; errno on failure.
    bool Commit(const std::string& archivePath, mode_t mode) {
        // Mode and fsync come before close and rename, so the file that appears at archivePath
        // already has its final mode and contents on disk. path_ is cleared only after the rename
        // succeeds; on any earlier failure the destructor removes the temporary file.
        if (::fchmod(fd_.Get(), mode) != 0 || ::fsync(fd_.Get()) != 0 || !fd_.Close() ||
            ::rename(path_.c_str(), archivePath.c_str()) != 0)
            return false;
        path_.clear();
        return true;
    }

  private:
    UniqueFd fd_;
    std::string path_;
};

// Copies the bytes of an old entry (local header, data, descriptor) unchanged.
bool CopyOldEntry(int oldFd, const std::string& oldPath, std::uint64_t begin, std::uint64_t end,
                  ZipOutput& out, ZipError& error) {
    // The buffer is at most 1 MiB, or the entry's size if that is smaller: a 300-byte entry gets
    // 300 bytes. When end equals begin nothing is read and the copy succeeds.
    std::string block(std::min<std::uint64_t>(end - begin, 1 << 20), '\0');
    bool first = true;
    while (begin < end) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - begin));
        ssize_t got = ::pread(oldFd, block.data(), want, static_cast<off_t>(begin));
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 means the old file ends before the span its central directory gave.
        if (got <= 0) return Fail(error, got == 0 ? EBADMSG : errno, oldPath);
        const auto n = static_cast<std::size_t>(got);
        // The first bytes must be a local header signature, which checks that the recorded offset
        // really points at an entry.
        if (first && (n < 4 || Get32(reinterpret_cast<const unsigned char*>(block.data())) !=
                                   kLocalHeaderSignature))
            return Fail(error, EBADMSG, oldPath,
                        "The existing archive cannot be updated: an entry has no local header");
        first = false;
        if (!out.Write(block.data(), n)) return Fail(error, out.ErrorCode(), oldPath);
        begin += n;
    }
    return true;
}

// inputsToWrite holds indexes into the inputs, in input order. keepOld runs parallel to the old
// entries. bytesToWrite sums the regular files' sizes for progress.
struct Plan {
    std::vector<std::size_t> inputsToWrite;
    std::vector<bool> keepOld;
    std::uint64_t bytesToWrite = 0;
};

Plan MakePlan(const std::vector<ZipInput>& inputs, const ExistingArchive& old, ZipUpdateMode mode,
              const ZipWriterEvents& events) {
    Plan plan;
    plan.keepOld.assign(old.entries.size(), true);
    // One name may belong to several old entries; a replacing input drops all of them.
    std::unordered_map<std::string, std::vector<std::size_t>> oldByName;
    for (std::size_t j = 0; j < old.entries.size(); ++j)
        oldByName[old.entries[j].name].push_back(j);
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const ZipInput& input = inputs[i];
        if (!seen.insert(input.entryName).second) {
            if (events.message)
                events.message(input.sourcePath, "left out: an entry named \"" + input.entryName +
                                                     "\" is already in this archive");
            continue;
        }
        struct stat st {};
        // An input that cannot be stat'ed is still planned, so WriteNewEntry later reports its
        // error and the whole write fails.
        const bool known = ::lstat(input.sourcePath.c_str(), &st) == 0;
        auto same = oldByName.find(input.entryName);
        if (same != oldByName.end()) {
            bool replace = mode == ZipUpdateMode::Replace;
            // In Update mode a folder is never replaced. A file replaces the old entry only when
            // its DOS stamp is greater, comparing date in the high 16 bits and time in the low 16,
            // with 2-second steps; a change inside the same 2 seconds does not count. Only the
            // first old entry of that name is compared.
            if (!replace && known && !S_ISDIR(st.st_mode)) {
                std::uint16_t date = 0, time = 0;
                DosDateTime(st.st_mtime, date, time);
                const std::uint32_t stamp = (std::uint32_t{date} << 16) | time;
                replace = stamp > old.entries[same->second.front()].DosStamp();
            }
            if (!replace && known) continue;
            for (std::size_t j : same->second) plan.keepOld[j] = false;
        }
        plan.inputsToWrite.push_back(i);
        // Links and folders add no bytes to the progress total.
        if (known && S_ISREG(st.st_mode))
            plan.bytesToWrite += static_cast<std::uint64_t>(st.st_size);
    }
    return plan;
}

}  // namespace

ZipWriter::ZipWriter(ZipWriterSettings settings) : settings_(std::move(settings)) {}

bool ZipWriter::Write(const std::string& archivePath, const std::vector<ZipInput>& inputs,
                      const ZipWriterEvents& events, ZipWriteResult& result,
                      ZipError& error) const {
    result = {};
    error = {};
    if (settings_.level < 0 || settings_.level > 9)
        return Fail(error, EINVAL, archivePath, "The compression level must be 0 to 9");
    if (settings_.comment.size() > kMax16)
        return Fail(error, EINVAL, archivePath, "The archive comment is too long");
    // Every name is checked before any file is opened or created.
    for (const ZipInput& input : inputs)
        if (!SafeEntryName(input.entryName))
            return Fail(error, EINVAL, input.sourcePath,
                        "Unusable name in the archive: \"" + input.entryName + "\"");

    ExistingArchive old;
    mode_t mode = S_IRUSR | S_IWUSR;
    // With O_NOFOLLOW, an archive path that is a symbolic link fails here instead of being
    // followed. ENOENT means a new archive, which gets mode 0600.
    UniqueFd oldFd(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!oldFd && errno != ENOENT) return Fail(error, errno, archivePath);
    if (oldFd) {
        struct stat st {};
        // Kept permission bits go to the new file at Commit; if fstat fails, 0600 stays.
        if (::fstat(oldFd.Get(), &st) == 0) mode = st.st_mode & 07777;
        if (!ReadExistingArchive(oldFd.Get(), archivePath, old, error)) return false;
    }

    const Plan plan = MakePlan(inputs, old, settings_.updateMode, events);
    TemporaryArchive temporary(archivePath);
    if (!temporary.Valid()) return Fail(error, errno, archivePath);
    ZipOutput out(temporary.Fd());
    ZipProgress progress(events, plan.bytesToWrite);
    std::vector<CentralEntry> central;
    central.reserve(old.entries.size() + plan.inputsToWrite.size());

    // Kept entries come first, in their old order. Each gets a fresh offset, since dropped entries
    // before it shift everything down.
    for (std::size_t j = 0; j < old.entries.size(); ++j) {
        if (!plan.keepOld[j]) continue;
        CentralEntry entry = old.entries[j];
        entry.localOffset = out.Offset();
        if (!CopyOldEntry(oldFd.Get(), archivePath, old.entries[j].localOffset, old.spanEnds[j],
                          out, error))
            return false;
        central.push_back(std::move(entry));
        ++result.entriesKept;
    }

    EntryOptions options;
    options.level = settings_.level;
    options.password = &settings_.password;
    options.aes = settings_.encryption == ZipEncryption::Aes256;
    options.forceZip64 = settings_.forceZip64;
    ZipScratch scratch;
    // The index passed to aboutToStore is the input's position in `inputs`.
    for (std::size_t i : plan.inputsToWrite) {
        if (events.aboutToStore && !events.aboutToStore(i))
            return Fail(error, kCopyStopped, inputs[i].sourcePath);
        CentralEntry entry;
        if (!WriteNewEntry(out, inputs[i], options, scratch, progress, entry, error)) return false;
        central.push_back(std::move(entry));
        ++result.entriesWritten;
    }

    // The central directory follows all entry data: kept entries, then new ones.
    const std::uint64_t centralOffset = out.Offset();
    for (const CentralEntry& entry : central) {
        const std::string header = EncodeCentralHeader(entry, settings_.forceZip64);
        if (header.empty())
            return Fail(error, EOVERFLOW, archivePath,
                        "An entry's name or extra field is too long: \"" + entry.name + "\"");
        if (!out.Write(header)) return Fail(error, out.ErrorCode(), archivePath);
    }
    const std::uint64_t centralSize = out.Offset() - centralOffset;
    if (!out.Write(EncodeEnd(central.size(), centralOffset, centralSize, settings_.comment,
                             settings_.forceZip64)) ||
        !out.Flush())
        return Fail(error, out.ErrorCode(), archivePath);
    // A cancel at the last progress report still comes before Commit, so the old archive stays as
    // it was.
    if (!progress.Finish()) return Fail(error, kCopyStopped, archivePath);
    // errno comes from fchmod, fsync, close or rename; the destructor then removes the temporary
    // file.
    if (!temporary.Commit(archivePath, mode)) return Fail(error, errno, archivePath);
    return true;
}

}  // namespace qb
