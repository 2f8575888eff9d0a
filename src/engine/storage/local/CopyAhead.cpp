// The workers that copy small new files ahead of the run's decisions (CopyAhead.h).

#include "engine/storage/local/CopyAhead.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/files/FileUtils.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

// Compares the identity and the times of two stat records. Copy uses it on the lstat taken before
// and after copying, and Take uses it against the caller's lstat of this moment. A rewrite that
// keeps the size and mtime still changes st_ctim, so it fails the test.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Looks at the name without following a link, so a dangling link counts as present. Any fstatat
// failure, not only ENOENT, reads as absent.
bool ExistsIn(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

// Any `workers` below 1 becomes 1 and any above kMaxWorkers becomes kMaxWorkers; for example, 5
// gives 2.
CopyAhead::CopyAhead(const std::atomic<bool>& stop, std::vector<std::string> roots,
                     std::string runFolder, int workers)
    : stop_(stop),
      roots_(std::move(roots)),
      runFolder_(std::move(runFolder)),
      workerCount_(std::clamp(workers, 1, kMaxWorkers)) {}

// For example, 4 cores give 2, 3 give 1, and 2 or fewer give 0. A hardware_concurrency of 0 gives
// -2, which is clamped to 0.
int CopyAhead::WorkersFor(unsigned cores) {
    return std::clamp(int(cores) - 2, 0, kMaxWorkers);
}

// DropAll runs while the workers still live, so it can wait for running copies and remove their
// files. Only then does ending_ wake the idle workers so they return and can be joined.
CopyAhead::~CopyAhead() {
    DropAll();
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void CopyAhead::Offer(const std::string& source, const std::string& destination) {
    {
        std::lock_guard lock(mutex_);
        // A full queue or a stop drops the offer silently; the run then copies that file itself.
        if (jobs_.size() >= kQueueLimit || stop_.load()) return;
        auto job = std::make_shared<Job>();
        job->source = source;
        job->destination = destination;
        jobs_.push_back(std::move(job));
        // Started on the first offer: a run that never copies ahead has no workers.
        if (workers_.empty())
            for (int i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { Work(); });
    }
    // Notified after the lock is released, so a woken worker can take the lock at once.
    changed_.notify_all();
}

// Each pass takes the first Queued job from the front, so copies start in offer order. Copy runs
// without the lock; Done plus notify_all wakes a Take or DropAll waiting in WaitFor.
void CopyAhead::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        std::shared_ptr<Job> next;
        changed_.wait(lock, [&] {
            if (ending_) return true;
            for (const auto& job : jobs_)
                if (job->state == Job::State::Queued) {
                    next = job;
                    return true;
                }
            return false;
        });
        // next stays empty only when the predicate returned because of ending_.
        if (!next) return;  // ending
        next->state = Job::State::Running;
        lock.unlock();
        Copy(*next);
        lock.lock();
        next->state = Job::State::Done;
        changed_.notify_all();
    }
}

// Every early return leaves Ready false. Whatever Folder, Note and TemporaryName hold by then is
// later removed by Discard.
void CopyAhead::Copy(Job& job) {
    AheadCopy& out = job.result;
    try {
        if (stop_.load() || job.cancelled.load()) return;
        struct stat before {};
        // lstat, not stat, so a source that is a link is never copied ahead.
        if (::lstat(job.source.c_str(), &before) != 0 || !S_ISREG(before.st_mode) ||
            before.st_size > kMaxSize)
            return;
        int code = 0;
        out.Folder = BeneathFolder::OpenParent(roots_, job.destination, false, code);
        if (!out.Folder.Valid()) return;
        // Only new files: replacing one means keeping its version first, which is the
        // run's decision to take.
        if (ExistsIn(out.Folder.Fd(), out.Folder.Name())) return;
        struct statvfs volume {};
        // This needs kFreeFloor + kMaxSize (257 MiB) available to unprivileged writers.
        if (::fstatvfs(out.Folder.Fd(), &volume) != 0 ||
            std::int64_t(volume.f_bavail) * std::int64_t(volume.f_frsize) < kFreeFloor + kMaxSize)
            return;
        std::string name;
        do name = TemporaryNameFor(out.Folder.Name());
        while (ExistsIn(out.Folder.Fd(), name));
        out.Note = std::make_unique<PartialCopyNote>(
            runFolder_, job.destination.substr(0, job.destination.rfind('/') + 1) + name);
        CopyOptions options;
        // This lets the throttled copy end in the middle of a file on a stop or cancel.
        options.stopRequested = [&] { return stop_.load() || job.cancelled.load(); };
        FileError error;
        if (!CopyFileThrottled(job.source, out.Folder.Path() + name, options, error)) {
            out.Note.reset();  // nothing is left at the temporary name
            return;
        }
        // TemporaryName is set before the second lstat, so a copy whose source changed still has a
        // name for Discard to unlink.
        out.TemporaryName = name;
        struct stat after {};
        if (::lstat(job.source.c_str(), &after) != 0 || !SameFile(before, after)) return;
        out.Source = before;
        out.Ready = true;
    } catch (...) {
        // Out of memory or threads: the run copies the file itself.
    }
}

void CopyAhead::WaitFor(std::unique_lock<std::mutex>& lock, Job& job) {
    // Callers handle Queued jobs first, so here this waits for Done.
    changed_.wait(lock, [&] { return job.state != Job::State::Running; });
}

void CopyAhead::Discard(Job& job) {
    AheadCopy& copy = job.result;
    // unlinkat works relative to the held folder's descriptor, so only the file beside the
    // destination can go.
    if (!copy.TemporaryName.empty() && copy.Folder.Valid())
        ::unlinkat(copy.Folder.Fd(), copy.TemporaryName.c_str(), 0);
    copy.TemporaryName.clear();
    copy.Note.reset();
    copy.Folder = BeneathFolder();
}

std::unique_ptr<AheadCopy> CopyAhead::Take(const std::string& source,
                                           const std::string& destination,
                                           const struct stat& sourceNow) {
    std::unique_lock lock(mutex_);
    std::size_t at = 0;
    while (at < jobs_.size() && jobs_[at]->source != source) ++at;
    if (at == jobs_.size()) return nullptr;
    // The files queued before this one were passed over by the run.
    for (std::size_t i = 0; i <= at; ++i) {
        const std::shared_ptr<Job> job = jobs_.front();
        jobs_.pop_front();
        if (job->state == Job::State::Queued) {
            job->state = Job::State::Done;  // never started: nothing to remove
            continue;
        }
        if (i < at) job->cancelled = true;
        WaitFor(lock, *job);
        if (i < at) {
            Discard(*job);
            continue;
        }
        AheadCopy& copy = job->result;
        // A finished copy made for another destination, or from a source that has changed since,
        // is thrown away.
        if (!copy.Ready || job->destination != destination || !SameFile(copy.Source, sourceNow)) {
            Discard(*job);
            return nullptr;
        }
        ++taken_;
        return std::make_unique<AheadCopy>(std::move(copy));
    }
    return nullptr;
}

void CopyAhead::DropAll() {
    std::unique_lock lock(mutex_);
    // Every job is cancelled before any wait, so later running copies stop while earlier ones are
    // awaited.
    for (const auto& job : jobs_) job->cancelled = true;
    while (!jobs_.empty()) {
        const std::shared_ptr<Job> job = jobs_.front();
        jobs_.pop_front();
        if (job->state == Job::State::Queued) {
            job->state = Job::State::Done;
            continue;
        }
        WaitFor(lock, *job);
        Discard(*job);
    }
}

}  // namespace qb
