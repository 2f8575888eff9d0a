// Folder checks, creation and deletion.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/FileDescriptor.h"
#include "common/Utils.h"
#include "platform/files/FileUtils.h"

namespace qb {

namespace {

bool Fail(FileError* error, int code, const std::string& path) {
    if (error) error->Set(code, path);
    return false;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// A listing of the open folder `dirFd` through a descriptor of its own.
DirHandle ListFolder(int dirFd) {
    int duplicate = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return nullptr;
    DIR* dir = ::fdopendir(duplicate);
    if (!dir) {
        int err = errno;
        ::close(duplicate);
        errno = err;
    }
    return DirHandle(dir);
}

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// A folder that is being deleted may as well be opened up first when it is ours: a
// read-only folder (copied from a read-only source) could not be emptied otherwise.
void OpenUpOwnFolder(int dirFd, const struct stat& st) {
    if (st.st_uid == ::geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU) {
        ::fchmod(dirFd, (st.st_mode & 07777) | S_IRWXU);
    }
}

int RemoveEntry(int parentFd, const char* name, dev_t device, std::string& failedAt);

// Removes everything in the open folder; 0 or the first errno value, with `failedAt`
// naming that entry relative to the walk's start (`at` names this folder).
int EmptyFolder(int dirFd, dev_t device, const std::string& at, std::string& failedAt) {
    DirHandle dir = ListFolder(dirFd);
    if (!dir) {
        int err = errno;
        failedAt = at;
        return err;
    }
    int first = 0;
    errno = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        if (IsDotOrDotDot(entry->d_name)) continue;
        std::string inner;
        int err = 0;
        if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
            // RemoveEntry finds out itself when an unknown type is no folder.
            err = RemoveEntry(dirFd, entry->d_name, device, inner);
        } else if (::unlinkat(dirFd, entry->d_name, 0) != 0) {
            err = errno;
            inner = entry->d_name;
        }
        if (err != 0 && first == 0) {
            first = err;
            failedAt = at + "/" + inner;
        }
        errno = 0;
    }
    if (errno != 0 && first == 0) {
        first = errno;
        failedAt = at;
    }
    return first;
}

int RemoveEntry(int parentFd, const char* name, dev_t device, std::string& failedAt) {
    failedAt = name;
    UniqueFd folder(::openat(parentFd, name, kOpenFolder));
    if (!folder) {
        int err = errno;
        // A link or a file where a folder might have been: remove the entry itself.
        if (err == ENOTDIR || err == ELOOP) {
            return ::unlinkat(parentFd, name, 0) == 0 ? 0 : errno;
        }
        struct stat st;
        if (err != EACCES || ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_uid != ::geteuid() ||
            ::fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, 0) != 0) {
            return err;
        }
        folder.Reset(::openat(parentFd, name, kOpenFolder));
        if (!folder) return errno;
    }
    struct stat st;
    if (::fstat(folder.Get(), &st) != 0) return errno;
    // Another volume mounted inside is not part of the folder being deleted.
    if (st.st_dev != device) return EXDEV;
    OpenUpOwnFolder(folder.Get(), st);
    std::string inner;
    int err = EmptyFolder(folder.Get(), device, name, inner);
    folder.Reset();
    if (err != 0) {
        failedAt = inner;
        return err;
    }
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Whether every entry below the open folder is a plain folder, at any depth.
bool HoldsOnlyPlainFolders(int dirFd) {
    DirHandle dir = ListFolder(dirFd);
    if (!dir) return false;
    errno = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        if (IsDotOrDotDot(entry->d_name)) continue;
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (AttributesFromStat(st.st_mode, entry->d_name) != faDirectory) return false;
        UniqueFd inner(::openat(dirFd, entry->d_name, kOpenFolder));
        if (!inner || !HoldsOnlyPlainFolders(inner.Get())) return false;
        errno = 0;
    }
    return errno == 0;
}

bool IsWellFormedFolderPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (path.find('\0') != std::string::npos) return false;
    return path.find("//") == std::string::npos;
}

}  // namespace

bool DeleteFolder(const std::string& folder, FileError* error) {
    std::string path = ExcludeTrailingSlash(folder);
    if (path.empty() || path == "/") return Fail(error, EINVAL, folder);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return Fail(error, errno, path);
    if (S_ISLNK(st.st_mode)) {
        return ::unlink(path.c_str()) == 0 || Fail(error, errno, path);
    }
    if (!S_ISDIR(st.st_mode)) return Fail(error, ENOTDIR, path);
    auto slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd) return Fail(error, errno, parent);
    std::string failedAt;
    int err = RemoveEntry(parentFd.Get(), name.c_str(), st.st_dev, failedAt);
    if (err != 0)
        return Fail(error, err, slash == std::string::npos ? failedAt : parent + failedAt);
    return true;
}

bool FolderHasNoFiles(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    return dir && HoldsOnlyPlainFolders(dir.Get());
}

bool ValidFolder(const std::string& path, bool create, FileError* error) {
    if (!IsWellFormedFolderPath(path)) return Fail(error, path.empty() ? ENOENT : EINVAL, path);
    struct stat st;
    if (!create) {
        if (::stat(path.c_str(), &st) != 0) return Fail(error, errno, path);
        return S_ISDIR(st.st_mode) || Fail(error, ENOTDIR, path);
    }
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    // mkdir -p: each component in turn; an existing one must be a folder.
    std::string trimmed = ExcludeTrailingSlash(path);
    for (std::size_t at = 1; at <= trimmed.size(); ++at) {
        if (at != trimmed.size() && trimmed[at] != '/') continue;
        std::string part = trimmed.substr(0, at);
        if (::mkdir(part.c_str(), 0777) == 0) continue;
        int err = errno;
        if (err != EEXIST) {
            // A missing right to create a parent does not matter when it exists.
            if (::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            return Fail(error, err, part);
        }
        if (::stat(part.c_str(), &st) != 0) return Fail(error, errno, part);
        if (!S_ISDIR(st.st_mode)) return Fail(error, ENOTDIR, part);
    }
    return true;
}

}  // namespace qb
