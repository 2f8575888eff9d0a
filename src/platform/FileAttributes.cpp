#include "platform/FileAttributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qb {

const char* const kArchivedXattrName = "user.quillbarrow.archived";

namespace {

// statx may be missing below a sandbox that filters system calls; then fstatat serves,
// without birth times and the compressed/encrypted flags.
std::atomic<bool> statxUnavailable{false};

bool SetError(int* error, int code) {
    if (error) *error = code;
    return false;
}

FileTime ToFileTime(const statx_timestamp& t) {
    return {t.tv_sec, t.tv_nsec};
}
FileTime ToFileTime(const timespec& t) {
    return {t.tv_sec, t.tv_nsec};
}

std::int64_t Nanoseconds(const FileTime& t) {
    return t.sec * 1000000000LL + t.nsec;
}

// "." and ".." name no entry of their own, so they are not hidden entries.
bool IsHiddenName(std::string_view name) {
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

std::string_view LastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The stamp "<mtime_ns>:<size>" that marks a file as copied with its archive bit cleared.
int FormatStamp(char* buffer, std::size_t size, const FileTime& modified, std::int64_t length) {
    return std::snprintf(buffer, size, "%lld:%lld", static_cast<long long>(Nanoseconds(modified)),
                         static_cast<long long>(length));
}

bool StampMatches(const char* stamp, std::size_t length, const FileFacts& facts) {
    char expected[48];
    int n = FormatStamp(expected, sizeof expected, facts.modified, facts.size);
    return n > 0 && static_cast<std::size_t>(n) == length &&
           std::memcmp(stamp, expected, length) == 0;
}

// Reads the archive stamp of a regular file named relative to `dirFd`. A path through
// /proc/self/fd lets the lookup stay relative to the open folder in a single call.
bool ArchiveBitAt(int dirFd, const char* name, const FileFacts& facts) {
    char stamp[64];
    ssize_t length;
    if (dirFd == AT_FDCWD || name[0] == '/') {
        length = ::lgetxattr(name, kArchivedXattrName, stamp, sizeof stamp);
    } else {
        char path[4096];
        int n = std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirFd, name);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return true;
        length = ::lgetxattr(path, kArchivedXattrName, stamp, sizeof stamp);
        if (length < 0 && errno == ENOENT) {
            // No /proc: open the file itself (needs read permission).
            int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return true;
            length = ::fgetxattr(fd, kArchivedXattrName, stamp, sizeof stamp);
            ::close(fd);
        }
    }
    // No stamp, no xattr support or an unreadable one: the file counts as changed.
    return length < 0 || !StampMatches(stamp, static_cast<std::size_t>(length), facts);
}

bool StatAt(int dirFd, const char* name, FileFacts& facts, std::uint64_t& statxAttributes,
            int* error) {
    if (!statxUnavailable.load(std::memory_order_relaxed)) {
        struct statx stx;
        if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
            facts.mode = stx.stx_mode;
            facts.size = static_cast<std::int64_t>(stx.stx_size);
            facts.modified = ToFileTime(stx.stx_mtime);
            facts.accessed = ToFileTime(stx.stx_atime);
            facts.created =
                (stx.stx_mask & STATX_BTIME) ? ToFileTime(stx.stx_btime) : facts.modified;
            statxAttributes = stx.stx_attributes & stx.stx_attributes_mask;
            return true;
        }
        if (errno != ENOSYS) return SetError(error, errno);
        statxUnavailable.store(true, std::memory_order_relaxed);
    }
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return SetError(error, errno);
    facts.mode = st.st_mode;
    facts.size = st.st_size;
    facts.modified = ToFileTime(st.st_mtim);
    facts.accessed = ToFileTime(st.st_atim);
    facts.created = facts.modified;
    statxAttributes = 0;
    return true;
}

// Runs `change` on the file at `path`; when it is refused because the file is
// read-only and ours, lifts the owner write bit for the moment, runs it on an open
// descriptor of the same file and puts the bit back. Owners may change their files'
// stamps whatever the permission bits say, as they may on other systems.
template <class PathChange, class FdChange>
bool ChangeEvenIfReadOnly(const std::string& path, PathChange change, FdChange fdChange,
                          int* error) {
    if (change(path.c_str()) == 0) return true;
    int err = errno;
    if (err != EACCES && err != EPERM) return SetError(error, err);
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return SetError(error, err);
    struct stat st;
    bool ok = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0 &&
        st.st_uid == ::geteuid() && ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0) {
        ok = fdChange(fd) == 0;
        err = errno;
        ::fchmod(fd, st.st_mode & 07777);
    }
    ::close(fd);
    return ok || SetError(error, err);
}

}  // namespace

bool FileFacts::IsRegularFile() const {
    return S_ISREG(mode);
}

FileAttributes AttributesFromStat(std::uint32_t mode, std::string_view name,
                                  std::uint64_t statxAttributes) {
    FileAttributes attributes = 0;
    if (S_ISDIR(mode)) {
        attributes |= faDirectory;
    } else if (!S_ISREG(mode)) {
        attributes |= faSystem;
    }
    // A symbolic link's own permission bits mean nothing; it is never read-only.
    if (!S_ISLNK(mode) && (mode & S_IWUSR) == 0) attributes |= faReadOnly;
    if (IsHiddenName(name)) attributes |= faHidden;
    if (statxAttributes & STATX_ATTR_COMPRESSED) attributes |= faCompressed;
    if (statxAttributes & STATX_ATTR_ENCRYPTED) attributes |= faEncrypted;
    return attributes;
}

bool ReadFileFactsAt(int dirFd, const char* name, FileFacts& facts, int* error,
                     ReadArchive archive) {
    std::uint64_t statxAttributes = 0;
    if (!StatAt(dirFd, name, facts, statxAttributes, error)) return false;
    facts.attributes = AttributesFromStat(facts.mode, LastComponent(name), statxAttributes);
    facts.archiveKnown = true;
    if (S_ISREG(facts.mode)) {
        if (archive == ReadArchive::Skip) {
            facts.archiveKnown = false;
            facts.attributes |= faArchive;
        } else if (ArchiveBitAt(dirFd, name, facts)) {
            facts.attributes |= faArchive;
        }
    }
    return true;
}

bool ReadFileFacts(const std::string& path, FileFacts& facts, int* error, ReadArchive archive) {
    if (path.empty()) return SetError(error, ENOENT);
    return ReadFileFactsAt(AT_FDCWD, path.c_str(), facts, error, archive);
}

FileAttributes ReadFileAttributes(const std::string& path, bool* ok) {
    FileFacts facts;
    bool read = ReadFileFacts(path, facts);
    if (ok) *ok = read;
    return read ? facts.attributes : 0;
}

bool HasArchiveAttribute(const std::string& path) {
    FileFacts facts;
    if (!ReadFileFacts(path, facts)) return true;
    return (facts.attributes & faArchive) != 0;
}

bool ClearArchiveAttribute(const std::string& path, const FileTime& copiedModified,
                           std::int64_t copiedSize, int* error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return SetError(error, errno);
    // Only regular files carry the bit; for anything else there is nothing to clear.
    if (!S_ISREG(st.st_mode)) return true;
    char stamp[48];
    int length = FormatStamp(stamp, sizeof stamp, copiedModified, copiedSize);
    int err = 0;
    bool ok = ChangeEvenIfReadOnly(
        path, [&](const char* p) { return ::lsetxattr(p, kArchivedXattrName, stamp, length, 0); },
        [&](int fd) { return ::fsetxattr(fd, kArchivedXattrName, stamp, length, 0); }, &err);
    // A file system without user extended attributes cannot record the copy: the file
    // keeps its archive bit, which errs towards copying it again.
    if (!ok && err == ENOTSUP) return true;
    return ok || SetError(error, err);
}

bool ClearArchiveAttribute(const std::string& path, int* error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return SetError(error, errno);
    return ClearArchiveAttribute(path, ToFileTime(st.st_mtim), st.st_size, error);
}

bool SetArchiveAttribute(const std::string& path, int* error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return SetError(error, errno);
    if (!S_ISREG(st.st_mode)) return true;
    int err = 0;
    bool ok = ChangeEvenIfReadOnly(
        path, [&](const char* p) { return ::lremovexattr(p, kArchivedXattrName); },
        [&](int fd) { return ::fremovexattr(fd, kArchivedXattrName); }, &err);
    if (!ok && (err == ENODATA || err == ENOTSUP)) return true;
    return ok || SetError(error, err);
}

bool SetReadOnlyAttribute(const std::string& path, bool readOnly, int* error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return SetError(error, errno);
    if (S_ISLNK(st.st_mode)) return SetError(error, EINVAL);
    mode_t mode = st.st_mode & 07777;
    // Read-only means nobody may write, so every write bit goes; lifting it gives the
    // owner back the right to write and leaves group and others as they were.
    mode_t wanted = readOnly ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (wanted == mode) return true;
    if (::chmod(path.c_str(), wanted) != 0) return SetError(error, errno);
    return true;
}

}  // namespace qb
