// The file copy of a run: a kernel copy when the rate is free, a throttled block copy
// through one buffer per thread when it is limited.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "common/FileDescriptor.h"
#include "platform/files/FileIoBuffer.h"
#include "platform/files/FileUtils.h"
#include "platform/files/TransferRateLimit.h"

namespace qb {

namespace {

// Bytes per copy_file_range call: large enough that the kernel copies efficiently,
// small enough that a stop request is seen within a fraction of a second.
constexpr std::int64_t kKernelChunk = 8 << 20;
// The longest single wait of the rate limit, so that a stop is noticed promptly.
constexpr std::int64_t kLongestWaitMs = 100;

class SteadyCopyClock final : public CopyClock {
  public:
    std::int64_t NowMilliseconds() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void Wait(std::int64_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

// Which file a failure concerns.
enum class Side { Source, Destination };

struct Failure {
    int code = 0;
    Side side = Side::Source;
};

class CopyJob {
  public:
    CopyJob(const CopyOptions& options, CopyClock& clock, std::int64_t size)
        : options_(options), clock_(clock), size_(size), startMs_(clock.NowMilliseconds()) {}

    void Add(std::int64_t bytes) { copied_ += bytes; }
    std::int64_t Copied() const { return copied_; }
    // More than the file held when the copy began: it is being written to, and a copy
    // that followed it could go on for ever. (Files of /proc report no size at all.)
    bool Outgrown() const { return size_ > 0 && copied_ > size_; }
    // All the file held when the copy began: the check after the copy sees any change of
    // its size, so asking the kernel once more only to hear of the end is spared.
    bool Complete() const { return size_ > 0 && copied_ == size_; }

    bool StopAsked() const {
        return (options_.progress && !options_.progress(size_, copied_)) ||
               (options_.stopRequested && options_.stopRequested());
    }

    // Waits until the bytes copied so far, divided by the whole seconds since the start
    // (at least 1), are within the limit. False when a stop came while waiting.
    bool KeepToRate() {
        if (options_.sharedRate) {
            const std::int64_t fresh = copied_ - accounted_;
            accounted_ = copied_;
            return options_.sharedRate->Take(fresh, [this] { return StopAsked(); });
        }
        const std::int64_t limit = options_.rateLimit;
        if (limit < 0 || copied_ <= limit) return true;
        const std::int64_t seconds = (copied_ + limit - 1) / limit;
        for (;;) {
            std::int64_t elapsedMs = clock_.NowMilliseconds() - startMs_;
            if (elapsedMs / 1000 >= seconds) return true;
            if (StopAsked()) return false;
            clock_.Wait(std::min(kLongestWaitMs, seconds * 1000 - elapsedMs));
        }
    }

  private:
    const CopyOptions& options_;
    CopyClock& clock_;
    std::int64_t size_;
    std::int64_t copied_ = 0;
    std::int64_t accounted_ = 0;  // the part of copied_ the shared limit was told of
    std::int64_t startMs_;
};

// Reads until `size` bytes or the end of the file; a short read in between (a signal,
// a network file system) must not pass for the end of the file.
ssize_t ReadFull(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Failure CopyBlocks(int in, int out, std::size_t block, CopyJob& job) {
    char* buffer = FileIoBuffer();
    if (!buffer) return {ENOMEM, Side::Source};
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    for (;;) {
        ssize_t got = ReadFull(in, buffer, block);
        if (got < 0) return {errno, Side::Source};
        job.Add(got);
        if (job.Outgrown()) return {kSourceChanged, Side::Source};
        if (job.StopAsked()) return {kCopyStopped, Side::Source};
        if (!WriteAll(out, buffer, static_cast<std::size_t>(got))) {
            return {errno, Side::Destination};
        }
        if (!job.KeepToRate()) return {kCopyStopped, Side::Source};
        if (static_cast<std::size_t>(got) < block) return {};
    }
}

// The errors of copy_file_range that mean "not here" rather than "failed": the caller
// then copies through user space.
bool KernelCopyUnsupported(int err) {
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
           err == EPERM || err == ETXTBSY;
}

bool IsWriteSideError(int err) {
    return err == ENOSPC || err == EDQUOT || err == EFBIG || err == EROFS;
}

// Copies in the kernel. `unsupported` is set when it could not start, with nothing
// copied, so that the block copy takes over.
Failure CopyInKernel(int in, int out, CopyJob& job, bool& unsupported) {
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kKernelChunk, 0);
        if (n < 0) {
            int err = errno;
            if (err == EINTR) continue;
            if (job.Copied() == 0 && KernelCopyUnsupported(err)) {
                unsupported = true;
                return {};
            }
            return {err, IsWriteSideError(err) ? Side::Destination : Side::Source};
        }
        if (n == 0) {
            // Files of /proc and /sys report no size and give nothing to a kernel copy;
            // reading them does. For a truly empty file the read finds the end at once.
            if (job.Copied() == 0) unsupported = true;
            return {};
        }
        job.Add(n);
        if (job.Outgrown()) return {kSourceChanged, Side::Source};
        if (job.StopAsked()) return {kCopyStopped, Side::Source};
        if (job.Complete()) return {};
    }
}

// Of the flags F_SETFL can change, the source is opened with O_NONBLOCK alone: reads
// of the copy block as usual once it is known to be a regular file.
int ClearNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, 0);
    return 0;
}

// Opens the source: a regular file, never through a link, without hanging on a fifo.
int OpenSource(const std::string& source, struct stat& st, UniqueFd& in) {
    in.Reset(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in) return errno;
    if (::fstat(in.Get(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    return ClearNonBlocking(in.Get());
}

// Clears the way for the new file: whatever file or link is at `destination` goes
// (never written through); the source itself under another name is refused.
int ClearDestination(const std::string& destination, const struct stat& source) {
    struct stat st;
    if (::lstat(destination.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (st.st_dev == source.st_dev && st.st_ino == source.st_ino) return EINVAL;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return ::unlink(destination.c_str()) == 0 ? 0 : errno;
}

}  // namespace

namespace {

// The new file of a copy: where it lies, to take it away again after a failure.
struct NewFile {
    int folderFd;  // AT_FDCWD for a full path
    const std::string& name;
    const std::string& path;  // for the error

    void Remove() const { ::unlinkat(folderFd, name.c_str(), 0); }
};

bool Refused(const std::string& source, const CopyOptions& options, FileError& error) {
    if (options.rateLimit == 0 && !options.sharedRate) {
        error.Set(EINVAL, source);
        return true;
    }
    return false;
}

// Copies the open source `in` (as `st` describes it when opened) into `out`, just made
// at `target`, and gives it the source's owner, permissions and times.
bool CopyOpenFile(const std::string& source, UniqueFd& in, const struct stat& st, UniqueFd& out,
                  const NewFile& target, const CopyOptions& options, FileError& error) {
    // From here on a failure takes the new file away again.
    auto fail = [&](int code, Side side) {
        out.Reset();
        target.Remove();
        ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_DONTNEED);
        error.Set(code, side == Side::Source ? source : target.path);
        return false;
    };

    SteadyCopyClock steady;
    CopyJob job(options, options.clock ? *options.clock : steady, st.st_size);
    Failure failure;
    if (options.sharedRate) {
        failure =
            CopyBlocks(in.Get(), out.Get(), options.sharedRate->BlockSize(kFileIoBlockSize), job);
    } else if (options.rateLimit < 0) {
        // A file that was empty when opened is read once to be sure (files of /proc report
        // no size); any other goes through the kernel.
        bool unsupported = st.st_size == 0;
        if (!unsupported) failure = CopyInKernel(in.Get(), out.Get(), job, unsupported);
        if (unsupported) failure = CopyBlocks(in.Get(), out.Get(), kFileIoBlockSize, job);
    } else {
        std::size_t block = static_cast<std::size_t>(
            std::min<std::int64_t>(options.rateLimit, static_cast<std::int64_t>(kFileIoBlockSize)));
        failure = CopyBlocks(in.Get(), out.Get(), block, job);
    }
    if (failure.code != 0) return fail(failure.code, failure.side);
    // A file written to meanwhile gives a copy of neither its old nor its new content.
    struct stat after;
    if (::fstat(in.Get(), &after) == 0 &&
        (after.st_size != st.st_size || after.st_mtim.tv_sec != st.st_mtim.tv_sec ||
         after.st_mtim.tv_nsec != st.st_mtim.tv_nsec))
        return fail(kSourceChanged, Side::Source);

    // The owner first: changing it clears the set-user-ID bit that fchmod then restores.
    // Only root may give a file away; elsewhere the copy belongs to the user running.
    // A refusal (a file system without owners) leaves the copy with ours, which is fine.
    static const bool root = ::geteuid() == 0;
    if (root && ::fchown(out.Get(), st.st_uid, st.st_gid) != 0) {
    }
    if (::fchmod(out.Get(), st.st_mode & 07777) != 0) return fail(errno, Side::Destination);
    // A file system that keeps no times (or coarser ones) still holds a good copy.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.Get(), times);
    if (!out.Close()) {
        int err = errno;
        target.Remove();
        error.Set(err, target.path);
        return false;
    }
    if (options.clearArchive) {
        // Stamped with the time and size the file had when the copy began: a change made
        // while copying leaves the archive bit set, so the file is taken again next time.
        int err = 0;
        if (!ClearArchiveAttribute(source, FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
                                   st.st_size, &err)) {
            target.Remove();
            error.Set(err, source);
            return false;
        }
    }
    ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_DONTNEED);
    return true;
}

}  // namespace

bool CopyFileThrottled(const std::string& source, const std::string& destination,
                       const CopyOptions& options, FileError& error) {
    error.Clear();
    if (source == destination) {
        error.Set(EINVAL, destination);
        return false;
    }
    if (Refused(source, options, error)) return false;
    struct stat st;
    UniqueFd in;
    if (int err = OpenSource(source, st, in); err != 0) {
        error.Set(err, source);
        return false;
    }
    if (int err = ClearDestination(destination, st); err != 0) {
        error.Set(err, destination);
        return false;
    }
    // Private while it is written; the source's permissions come with the last step.
    UniqueFd out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
        error.Set(errno, destination);
        return false;
    }
    return CopyOpenFile(source, in, st, out, NewFile{AT_FDCWD, destination, destination}, options,
                        error);
}

bool CopyFileIntoFolder(const std::string& source, UniqueFd opened, int folderFd,
                        const std::string& name, const std::string& destination,
                        const CopyOptions& options, FileError& error) {
    error.Clear();
    if (Refused(source, options, error)) return false;
    struct stat st;
    UniqueFd in = std::move(opened);
    int err = 0;
    if (!in) {
        err = OpenSource(source, st, in);
    } else if (::fstat(in.Get(), &st) != 0) {
        err = errno;
    } else {
        err = S_ISDIR(st.st_mode)    ? EISDIR
              : !S_ISREG(st.st_mode) ? EINVAL
                                     : ClearNonBlocking(in.Get());
    }
    if (err != 0) {
        error.Set(err, source);
        return false;
    }
    // A new name: nothing is replaced, so the source cannot be the file written over.
    UniqueFd out(::openat(folderFd, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
        error.Set(errno, destination);
        return false;
    }
    return CopyOpenFile(source, in, st, out, NewFile{folderFd, name, destination}, options, error);
}

}  // namespace qb
