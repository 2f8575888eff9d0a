/*
 * Opens a folder that must lie below one of several roots as an O_PATH descriptor, so later work
 * reaches it through the descriptor rather than by name. Open picks the longest root holding the
 * path and opens that root. It then walks the rest either in one openat2 call that refuses links
 * and escapes, or one name at a time with O_NOFOLLOW, making missing folders when asked.
 * OpenParent does this for a path's parent and keeps the last name; the movable object owns and
 * closes the descriptor.
 */
#include "engine/storage/local/BeneathFolder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/Utils.h"
#include "engine/storage/StorageContainment.h"
#include "platform/files/FileUtils.h"

namespace qb {
namespace {

// The longest of `roots` that `path` lies in (or is); empty when none.
std::string RootHolding(const std::vector<std::string>& roots, const std::string& path) {
    std::string best;
    for (const auto& root : roots) {
        // Skipping roots no longer than the best keeps the longest match: with roots /data/ and
        // /data/backup/, the path /data/backup/x/ is held by /data/backup/.
        if (root.empty() || root.size() <= best.size()) continue;
        if (IncludeTrailingSlash(path) == root || ContainedRelative(path, root)) best = root;
    }
    return best;
}

// Opens `relative` below the open folder `fd` in one step where the kernel can refuse
// links and escapes itself (openat2); -1 with `unsupported` set where it cannot.
int OpenInOneStep(int fd, const std::string& relative, int& error, bool& unsupported) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // An empty relative part means the root itself, opened again as ".".
    const std::string path = relative.empty() ? std::string(".") : relative;
    const long opened = ::syscall(SYS_openat2, fd, path.c_str(), &how, sizeof how);
    if (opened >= 0) return int(opened);
    // These errors mean the call is missing or forbidden, so the caller walks by hand instead; any
    // other error, such as a missing folder, is final.
    unsupported = errno == ENOSYS || errno == EINVAL || errno == E2BIG || errno == EPERM;
    error = errno;
    return -1;
#else
    (void)fd, (void)relative, (void)error;
    unsupported = true;
    return -1;
#endif
}

// Walks `relative` ("a/b/" or "a/b") from the open folder `fd`, which it takes over.
int WalkDown(int fd, const std::string& relative, bool create, int& error) {
    // openat2 cannot make folders, so a walk that creates always goes one name at a time.
    if (!create) {
        bool unsupported = false;
        const int opened = OpenInOneStep(fd, relative, error, unsupported);
        if (opened >= 0 || !unsupported) {
            ::close(fd);
            return opened;
        }
        error = 0;  // an older kernel, or one that forbids the call: walk by hand
    }
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        const std::string name = relative.substr(start, slash - start);
        start = slash + 1;
        int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A missing name is made and then opened again; EEXIST is accepted because the folder may
        // appear in between.
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
                error = errno;
                ::close(fd);
                return -1;
            }
            next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            error = errno;
            ::close(fd);
            return -1;
        }
        ::close(fd);
        fd = next;
    }
    return fd;
}

int OpenRoot(const std::string& root, bool create, int& error) {
    if (create) {
        FileError made;
        if (!ValidFolder(root, true, &made)) {
            error = made.code != 0 ? made.code : ENOENT;
            return -1;
        }
    }
    // The root is the user's own choice and may be reached through a link; only what
    // lies below it is held to the rule.
    const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) error = errno;
    return fd;
}

}  // namespace

BeneathFolder::~BeneathFolder() {
    if (fd_ >= 0) ::close(fd_);
}

BeneathFolder::BeneathFolder(BeneathFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

BeneathFolder& BeneathFolder::operator=(BeneathFolder&& other) noexcept {
    if (this != &other) {
        // The held descriptor is closed before the other's is taken over.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

// The path reaches the held folder through its descriptor, even if the folder's name changes, and
// only while this object lives.
std::string BeneathFolder::Path() const {
    return "/proc/self/fd/" + std::to_string(fd_) + "/";
}

BeneathFolder BeneathFolder::Open(const std::vector<std::string>& roots, const std::string& folder,
                                  bool create, int& error) {
    error = 0;
    BeneathFolder result;
    const std::string path = IncludeTrailingSlash(folder);
    const std::string root = RootHolding(roots, path);
    if (root.empty()) {
        error = EPERM;
        return result;
    }
    const int rootFd = OpenRoot(root, create, error);
    if (rootFd < 0) return result;
    // The walk starts past the root: /data/backup/x/y/ below /data/backup/ walks x/y/.
    result.fd_ = WalkDown(rootFd, path.substr(root.size()), create, error);
    return result;
}

BeneathFolder BeneathFolder::OpenParent(const std::vector<std::string>& roots,
                                        const std::string& path, bool create, int& error) {
    error = 0;
    // Trimming first lets a folder name its parent too: /data/backup/x/ gives parent /data/backup/
    // and name x.
    const std::string trimmed = ExcludeTrailingSlash(path);
    const std::string root = RootHolding(roots, trimmed);
    // A root has no parent inside any root, so it is refused like a path outside them all.
    if (root.empty() || IncludeTrailingSlash(trimmed) == root) {
        error = EPERM;
        return {};
    }
    const auto slash = trimmed.rfind('/');
    BeneathFolder result = Open(roots, trimmed.substr(0, slash + 1), create, error);
    if (result.Valid()) result.name_ = trimmed.substr(slash + 1);
    return result;
}

}  // namespace qb
