#include "platform/Trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "common/FileDescriptor.h"
#include "platform/Mounts.h"

namespace qb {

namespace {

constexpr const char* kInfoSuffix = ".trashinfo";
// A name in the trash gets ".trashinfo" and perhaps ".NNNN" added; the file system's
// name limit must still hold.
constexpr std::size_t kLongestTrashName = NAME_MAX - 10 - 8;
constexpr int kMostNameAttempts = 10000;

// The two folders of one trash, open and checked.
struct TrashFolders {
    UniqueFd files;
    UniqueFd info;
    std::string filesPath;
    // Where the recorded path starts from: "" for the home trash (absolute paths), else
    // the volume's top folder (paths relative to it).
    std::string topDir;
};

bool Fail(int* error, int code) {
    if (error) *error = code;
    return false;
}

bool MakeFolders(const std::string& path, mode_t mode) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Opens `name` below `parentFd` as a folder of ours, creating it (0700) when missing.
// Never follows a symbolic link: a trash planted as a link elsewhere is refused.
UniqueFd OpenOwnFolder(int parentFd, const char* name, int* error) {
    if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST) {
        Fail(error, errno);
        return {};
    }
    UniqueFd fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        Fail(error, errno);
        return {};
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
        Fail(error, errno);
        return {};
    }
    if (st.st_uid != ::geteuid()) {
        Fail(error, EPERM);
        return {};
    }
    return fd;
}

bool OpenTrashFolders(UniqueFd trash, const std::string& trashPath, TrashFolders& folders,
                      int* error) {
    folders.files = OpenOwnFolder(trash.Get(), "files", error);
    if (!folders.files) return false;
    folders.info = OpenOwnFolder(trash.Get(), "info", error);
    if (!folders.info) return false;
    folders.filesPath = trashPath + "/files";
    return true;
}

bool OpenHomeTrash(TrashFolders& folders, int* error) {
    std::string home = HomeTrashFolder();
    if (home.empty()) return Fail(error, ENOENT);
    if (!MakeFolders(home, 0700)) return Fail(error, errno);
    UniqueFd trash(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!trash) return Fail(error, errno);
    folders.topDir.clear();
    return OpenTrashFolders(std::move(trash), home, folders, error);
}

bool OpenVolumeTrash(const std::string& topDir, TrashFolders& folders, int* error) {
    UniqueFd top(::open(topDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top) return Fail(error, errno);
    std::string uid = std::to_string(::geteuid());
    std::string base = topDir == "/" ? std::string() : topDir;
    folders.topDir = topDir;
    // An administrator's shared .Trash counts only when it is a real sticky folder;
    // otherwise another user could read or swap what is put there.
    struct stat st;
    if (::fstatat(top.Get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISVTX) != 0) {
        UniqueFd shared(
            ::openat(top.Get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (shared) {
            UniqueFd own = OpenOwnFolder(shared.Get(), uid.c_str(), nullptr);
            if (own &&
                OpenTrashFolders(std::move(own), base + "/.Trash/" + uid, folders, nullptr)) {
                return true;
            }
        }
    }
    UniqueFd own = OpenOwnFolder(top.Get(), (".Trash-" + uid).c_str(), error);
    if (!own) return false;
    return OpenTrashFolders(std::move(own), base + "/.Trash-" + uid, folders, error);
}

// Unreserved characters and "/" stay; every other byte becomes %XX.
std::string PercentEncode(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string LocalTimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Keeps a name within the limit without cutting a UTF-8 character in two.
std::string Shortened(std::string name) {
    if (name.size() <= kLongestTrashName) return name;
    std::size_t cut = kLongestTrashName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

// "report.txt" -> "report.2.txt"; a leading dot starts no extension (".bashrc.2").
std::string NumberedName(const std::string& name, int number) {
    auto dot = name.rfind('.');
    std::string n = "." + std::to_string(number);
    if (dot == std::string::npos || dot == 0) return name + n;
    return name.substr(0, dot) + n + name.substr(dot);
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Renames without replacing; file systems that cannot promise that (NFS) get a look
// before the rename.
int RenameNoReplace(const char* from, int toFd, const char* to) {
    if (::renameat2(AT_FDCWD, from, toFd, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st;
    if (::fstatat(toFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(AT_FDCWD, from, toFd, to) == 0 ? 0 : errno;
}

// The absolute path of `path` with its folder resolved and its last component kept
// as it is (it may be a symbolic link, which is trashed itself). 0 or an errno value.
int AbsoluteEntryPath(const std::string& path, std::string& absolute, std::string& name) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    std::string folder = slash == std::string::npos ? "." : trimmed.substr(0, slash + 1);
    name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return EINVAL;
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved)) return errno;
    absolute = resolved;
    if (absolute != "/") absolute += '/';
    absolute += name;
    return 0;
}

// The path the record keeps: absolute for the home trash, else relative to the top
// folder of the volume. False when the entry is not below that folder.
bool RecordedPath(const std::string& absolute, const std::string& topDir, std::string& recorded) {
    if (topDir.empty()) {
        recorded = absolute;
        return true;
    }
    std::string prefix = topDir == "/" ? "/" : topDir + "/";
    if (absolute.size() <= prefix.size() || absolute.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    recorded = absolute.substr(prefix.size());
    return true;
}

}  // namespace

std::string HomeTrashFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') return std::string(dataHome) + "/Trash";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
            found->pw_dir && found->pw_dir[0] == '/') {
            home = found->pw_dir;
        }
    }
    if (home.empty()) return {};
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return (home == "/" ? std::string() : home) + "/.local/share/Trash";
}

TrashStatus MoveToTrash(const std::string& path, int* error, std::string* trashedAs) {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        Fail(error, path.empty() ? ENOENT : errno);
        return TrashStatus::Failed;
    }
    std::string absolute, name;
    int code = AbsoluteEntryPath(path, absolute, name);
    if (code != 0) {
        Fail(error, code);
        return TrashStatus::Failed;
    }

    auto table = ReadMountTable(&code);
    const MountEntry* volume = FindMountOfPath(table, absolute, &code);
    if (!volume) {
        // Not knowing the volume is no proof that it lacks a trash.
        Fail(error, code ? code : ENOENT);
        return TrashStatus::Failed;
    }
    std::string home = HomeTrashFolder();
    const MountEntry* homeVolume = home.empty() ? nullptr : FindMountOfPath(table, home);

    TrashFolders folders;
    bool opened = homeVolume && homeVolume->id == volume->id
                      ? OpenHomeTrash(folders, &code)
                      : OpenVolumeTrash(volume->mountPoint, folders, &code);
    if (!opened) {
        Fail(error, code);
        return TrashStatus::NoTrash;
    }

    std::string recorded;
    if (!RecordedPath(absolute, folders.topDir, recorded)) {
        // The entry is the volume's top folder itself, which cannot be moved.
        Fail(error, EBUSY);
        return TrashStatus::Failed;
    }
    std::string info = "[Trash Info]\nPath=" + PercentEncode(recorded) +
                       "\nDeletionDate=" + LocalTimeStamp() + "\n";

    std::string base = Shortened(name);
    for (int attempt = 1; attempt <= kMostNameAttempts; ++attempt) {
        std::string trashName = attempt == 1 ? base : NumberedName(base, attempt);
        std::string infoName = trashName + kInfoSuffix;
        // The exclusive creation of the record reserves the name against other programs
        // trashing at the same moment.
        UniqueFd record(::openat(folders.info.Get(), infoName.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!record) {
            if (errno == EEXIST) continue;
            Fail(error, errno);
            return TrashStatus::Failed;
        }
        if (!WriteAll(record.Get(), info) || !record.Close()) {
            code = errno;
            ::unlinkat(folders.info.Get(), infoName.c_str(), 0);
            Fail(error, code);
            return TrashStatus::Failed;
        }
        code = RenameNoReplace(path.c_str(), folders.files.Get(), trashName.c_str());
        if (code == 0) {
            if (trashedAs) *trashedAs = folders.filesPath + "/" + trashName;
            return TrashStatus::Trashed;
        }
        ::unlinkat(folders.info.Get(), infoName.c_str(), 0);
        // A stray entry in files/ without its record: take the next name.
        if (code == EEXIST || code == ENOTEMPTY) continue;
        Fail(error, code);
        return TrashStatus::Failed;
    }
    Fail(error, EEXIST);
    return TrashStatus::Failed;
}

}  // namespace qb
