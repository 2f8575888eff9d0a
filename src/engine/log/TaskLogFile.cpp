#include "engine/log/TaskLogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"

namespace qb {

namespace {

namespace fs = std::filesystem;

// Entries by path; an entry nobody holds any more has closed its file.
std::mutex gTableMutex;
std::map<std::string, std::weak_ptr<SharedLogFile>>& Table() {
    static std::map<std::string, std::weak_ptr<SharedLogFile>> table;
    return table;
}
// Files given their start check in this program run.
std::set<std::string>& CheckedAtStart() {
    static std::set<std::string> checked;
    return checked;
}

std::shared_ptr<SharedLogFile> LiveEntryLocked(const std::string& path) {
    auto it = Table().find(path);
    return it == Table().end() ? nullptr : it->second.lock();
}

bool IsInStateFolder(const std::string& path) {
    return fs::path(path).parent_path() == fs::path(ExcludeTrailingSlash(StateDir()));
}

// Opened without blocking, so that a named pipe without a reader fails at once instead
// of stopping the program; appending afterwards blocks as a file does.
int OpenForAppend(const std::string& path, int extraFlags) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | extraFlags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

bool WriteWhole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string ResolveLogFileName(const std::string& configured) {
    if (configured.find('/') == std::string::npos) return StateDir() + configured;
    std::error_code ec;
    const fs::path absolute = fs::absolute(configured, ec);
    return ec ? configured : absolute.lexically_normal().string();
}

std::shared_ptr<SharedLogFile> SharedLogFile::Of(const std::string& path) {
    std::lock_guard<std::mutex> lock(gTableMutex);
    if (auto live = LiveEntryLocked(path)) return live;
    for (auto it = Table().begin(); it != Table().end();)
        it = it->second.expired() ? Table().erase(it) : std::next(it);
    std::shared_ptr<SharedLogFile> entry(new SharedLogFile(path));
    Table()[path] = entry;
    return entry;
}

SharedLogFile::SharedLogFile(std::string path) : path_(std::move(path)) {}

SharedLogFile::~SharedLogFile() {
    CloseLocked();
}

bool SharedLogFile::Append(const std::string& line, std::string& problem) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole += line;
    whole += '\n';
    return AppendLines(whole, problem);
}

bool SharedLogFile::AppendLines(const std::string& lines, std::string& problem) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0 && !OpenLocked(problem)) return false;
    if (!WriteWhole(fd_, lines.data(), lines.size()))
        return FailLocked(std::strerror(errno), problem);
    failing_ = false;
    return true;
}

bool SharedLogFile::Working() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_ >= 0 && !failing_;
}

void SharedLogFile::Check(std::int64_t maxBytes, std::int64_t rotateBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return;
    struct stat opened {
    }, named{};
    if (::fstat(fd_, &opened) != 0 || ::stat(path_.c_str(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        CloseLocked();
        return;
    }
    if (!sharedLockHeld_) TakeSharedLockLocked();
    // No rotation: the log is a record of recent runs, and the old lines go.
    if (maxBytes > 0 && S_ISREG(opened.st_mode) && opened.st_size >= maxBytes) {
        if (::ftruncate(fd_, 0) != 0) {
            // Left as it is; the next check tries again.
        }
    } else if (rotateBytes > 0 && S_ISREG(opened.st_mode) && opened.st_size >= rotateBytes) {
        RotateLocked();
    }
}

void SharedLogFile::RotateLocked() {
    // A record lock far beyond any size the file reaches serialises the programs that
    // would rotate this very file; it is separate from the shared flock every writer
    // holds, and it goes with the inode, so it never holds up the new file.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = std::numeric_limits<off_t>::max() - 1;
    range.l_len = 1;
    int locked;
    do {
        locked = ::fcntl(fd_, F_SETLKW, &range);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return;  // the next check tries again
    struct stat opened {
    }, named{};
    // Another program may have rotated it while this one waited: then the name leads to
    // the new file, which must stay.
    if (::fstat(fd_, &opened) == 0 && ::stat(path_.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        if (::rename(path_.c_str(), RotatedPath(path_).c_str()) != 0) {
            // Left as it is; the next check tries again.
        }
    }
    range.l_type = F_UNLCK;
    ::fcntl(fd_, F_SETLK, &range);
    // The next line opens the file the name now leads to.
    CloseLocked();
}

bool SharedLogFile::OpenLocked(std::string& problem) {
    fd_ = OpenForAppend(path_, O_CREAT);
    if (fd_ < 0 && errno == ENOENT && IsInStateFolder(path_)) {
        std::error_code ec;
        fs::create_directories(fs::path(path_).parent_path(), ec);
        if (!ec) {
            fs::permissions(fs::path(path_).parent_path(), fs::perms::owner_all,
                            fs::perm_options::replace, ec);
            fd_ = OpenForAppend(path_, O_CREAT);
        }
    }
    if (fd_ < 0) return FailLocked(std::strerror(errno), problem);
    TakeSharedLockLocked();
    return true;
}

void SharedLogFile::CloseLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    sharedLockHeld_ = false;
}

void SharedLogFile::TakeSharedLockLocked() {
    // Never waits: a program emptying the file holds its lock only for that moment,
    // and the next check tries again.
    sharedLockHeld_ = ::flock(fd_, LOCK_SH | LOCK_NB) == 0;
}

bool SharedLogFile::FailLocked(const std::string& reason, std::string& problem) {
    if (!failing_)
        problem =
            Format(GetLangString("Can't write to the log file \"%s\": %s", "strLogFileWriteError"),
                   {path_, reason});
    failing_ = true;
    return false;
}

void CheckLogFileAtStart(const std::string& path, std::int32_t maxKb) {
    if (maxKb < 0) return;
    const std::int64_t maxBytes = std::int64_t(maxKb) * 1024;
    {
        std::lock_guard<std::mutex> lock(gTableMutex);
        if (!CheckedAtStart().insert(path).second) return;
        // Already written to in this program run (by a task with its own settings):
        // its lines belong to this run and stay; only the size rule applies.
        if (auto live = LiveEntryLocked(path)) {
            if (maxBytes > 0) live->Check(maxBytes);
            return;
        }
    }
    const int fd = OpenForAppend(path, 0);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const bool empty =
            maxBytes == 0 ? ::flock(fd, LOCK_EX | LOCK_NB) == 0 : st.st_size >= maxBytes;
        if (empty && ::ftruncate(fd, 0) != 0) {
            // Left as it is: the log keeps the earlier lines.
        }
    }
    ::close(fd);
}

}  // namespace qb
