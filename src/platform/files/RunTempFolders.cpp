#include "platform/files/RunTempFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "common/Utils.h"
#include "platform/files/FileUtils.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

// Held shared while a run makes and locks its folder, exclusive while a sweep picks
// its victims. Lives in the user's private state folder: a lock file in a shared
// temporary folder could be held by anyone.
UniqueFd LockCreation(int how) {
    const std::string folder = StateDir() + "locks";
    ::mkdir(StateDir().c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    UniqueFd fd(::open((folder + "/run-temp-folders.lock").c_str(),
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd) {
        while (::flock(fd.Get(), how) != 0 && errno == EINTR) {
        }
    }
    return fd;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The listing of the open folder `fd`, which it takes over (closed on failure too);
// null when `fd` is not open or not a folder.
std::unique_ptr<DIR, DirCloser> ListingOf(int fd) {
    if (fd < 0) return nullptr;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) ::close(fd);
    return dir;
}

constexpr std::string_view kNotePrefix = ".partial-";

// Removes the partial copy `partial`, a full path, when its name has the exact shape of a
// temporary name whose writer is gone: never a user's file.
void RemoveLeftoverPartial(const std::string& partial, std::vector<std::string>* removed) {
    if (!IsLeftoverTemporaryName(partial.substr(partial.rfind('/') + 1))) return;
    struct stat st {};
    if (::lstat(partial.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    if (::unlink(partial.c_str()) == 0 && removed) removed->push_back(partial);
}

// Removes every partial copy of a dead writer in the folder `folder` (ending in "/"),
// which a note named for all the copies made there.
void RemoveLeftoverPartialsIn(const std::string& folder, std::vector<std::string>* removed) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const std::unique_ptr<DIR, DirCloser> dir = ListingOf(fd);
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (!IsLeftoverTemporaryName(name)) continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0 && removed)
            removed->push_back(folder + std::string(name));
    }
}

// Removes the partial copies the dead run in the open folder `folderFd` noted: one
// file, or, for a note ending in "/", every partial copy of the folder it names.
void RemoveNotedPartials(int folderFd, std::vector<std::string>* removed) {
    const std::unique_ptr<DIR, DirCloser> dir = ListingOf(::dup(folderFd));
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::string_view(entry->d_name).substr(0, kNotePrefix.size()) != kNotePrefix) continue;
        char target[4096];
        const ssize_t length = ::readlinkat(folderFd, entry->d_name, target, sizeof target);
        if (length <= 0 || std::size_t(length) >= sizeof target || target[0] != '/') continue;
        const std::string partial(target, std::size_t(length));
        if (partial.back() == '/')
            RemoveLeftoverPartialsIn(partial, removed);
        else
            RemoveLeftoverPartial(partial, removed);
    }
}

}  // namespace

bool MakeRunTempFolder(const std::string& base, std::string& folder, UniqueFd& lock, int& error) {
    const UniqueFd creation = LockCreation(LOCK_SH);
    std::string path = RunTempFolderTemplate(base);
    // mkdtemp picks a name nobody can guess and makes the folder private (0700); it
    // never takes over anything already there, a planted folder or link included.
    if (::mkdtemp(path.data()) == nullptr) {
        error = errno;
        return false;
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        ::rmdir(path.c_str());
        return false;
    }
    folder = path + "/";
    lock = std::move(fd);
    return true;
}

std::vector<std::string> RemoveDeadRunTempFolders(const std::string& base,
                                                  std::vector<std::string>* partialsRemoved) {
    std::vector<std::pair<std::string, UniqueFd>> dead;
    {
        const UniqueFd creation = LockCreation(LOCK_EX);
        std::unique_ptr<DIR, DirCloser> dir(::opendir(base.c_str()));
        if (!dir) return {};
        const int baseFd = ::dirfd(dir.get());
        while (const dirent* entry = ::readdir(dir.get())) {
            if (!IsRunTempFolderName(entry->d_name)) continue;
            UniqueFd fd(
                ::openat(baseFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (!fd || ::fstat(fd.Get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
            // Held by a live run (or by this very process): not ours to take.
            if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
            dead.emplace_back(base + entry->d_name, std::move(fd));
        }
    }
    // Deleted with their locks held, so no other sweep takes them for free ones; the
    // creation lock is already released, so new runs need not wait for this.
    std::vector<std::string> removed;
    for (auto& [path, lock] : dead) {
        RemoveNotedPartials(lock.Get(), partialsRemoved);
        if (DeleteFolder(path)) removed.push_back(path + "/");
    }
    return removed;
}

PartialCopyNote::PartialCopyNote(const std::string& runFolder, const std::string& partial) {
    if (runFolder.empty()) return;
    static std::atomic<unsigned> counter{0};
    std::string note = runFolder + std::string(kNotePrefix) + std::to_string(counter++);
    if (::symlink(partial.c_str(), note.c_str()) == 0) note_ = std::move(note);
}

PartialCopyNote::~PartialCopyNote() {
    if (!note_.empty()) ::unlink(note_.c_str());
}

}  // namespace qb
