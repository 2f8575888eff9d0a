#include "engine/run/TaskRunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Utils.h"

namespace qb {

namespace {

// Creates `path` (with a trailing "/") and its missing parents, private to the user.
bool MakePrivateFolders(const std::string& path, int& error) {
    for (std::size_t at = 1; at < path.size(); ++at) {
        if (path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    return true;
}

}  // namespace

std::string TaskStateFileName(const std::string& id) {
    static const char hex[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : id) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (plain) {
            name += static_cast<char>(c);
        } else {
            name += '_';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    return name.empty() ? std::string("_") : name;
}

TaskRunLock::~TaskRunLock() {
    Release();
}

TaskRunLock::TaskRunLock(TaskRunLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

TaskRunLock& TaskRunLock::operator=(TaskRunLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::string TaskRunLock::PathFor(const std::string& taskId) {
    return StateDir() + "locks/" + TaskStateFileName(taskId) + ".lock";
}

TaskRunLock::Outcome TaskRunLock::TryAcquire(const std::string& taskId, std::string& problem) {
    Release();
    const std::string path = PathFor(taskId);
    int error = 0;
    if (!MakePrivateFolders(path.substr(0, path.rfind('/') + 1), error)) {
        problem = path + ": " + std::strerror(error);
        return Outcome::Failed;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        problem = path + ": " + std::strerror(errno);
        return Outcome::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        ::close(fd);
        if (lockError == EWOULDBLOCK) return Outcome::Taken;
        problem = path + ": " + std::strerror(lockError);
        return Outcome::Failed;
    }
    fd_ = fd;
    return Outcome::Acquired;
}

bool TaskRunLock::IsTaken(const std::string& taskId) {
    const int fd = ::open(PathFor(taskId).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;  // never run, so never locked
    // A shared lock is refused only while a run holds its exclusive one.
    const bool taken = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return taken;
}

void TaskRunLock::Release() {
    if (fd_ < 0) return;
    // The file stays: removing it could let a second locker lock a deleted inode while a
    // third one creates a new file, and both would believe they hold the lock.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace qb
