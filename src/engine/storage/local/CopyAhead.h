#pragma once
// Copies of small new files made ahead of the run's decisions, by a few worker threads.
//
// The scan tells the local storage which files come next; while the run decides on one
// file (dates, in-use test, free space, its log lines and index record), the workers
// copy the following ones to temporary names beside their destinations. When the run
// then decides to copy such a file, it takes the finished copy and only renames it
// into place: every decision, line, question and index update still happens on the
// run's thread, file by file, in scan order, exactly as without the workers.
//
// A copy made ahead is used only when nothing about it could differ from a copy made
// at that moment: the source is still the very file it was (device, inode, size, times
// and mode unchanged since before the copy began) and the copy completed. Anything
// else (a failure, a changed source, a destination that was there already, a file
// passed over) throws the copy away and the run copies the file itself as before, so
// errors are reported by the run's own copy exactly as they always were. Until it is
// renamed, a copy made ahead is a hidden temporary name with a partial-copy note in
// the run's folder, like any copy in progress.

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/local/BeneathFolder.h"
#include "platform/files/RunTempFolders.h"

namespace qb {

// A finished copy handed to the run: the temporary file `TemporaryName` in `Folder`,
// whose Name() is the destination's name.
struct AheadCopy {
    BeneathFolder Folder;
    std::string TemporaryName;
    std::unique_ptr<PartialCopyNote> Note;
    struct stat Source {};  // the source as it was before and after the copy
    bool Ready = false;     // the copy completed and the source did not change
};

class CopyAhead {
  public:
    // Copies in flight at once, at most. The run's own thread keeps deciding, logging
    // and renaming while they copy, and the program's main thread writes the log: the
    // workers only gain where two more cores are free (WorkersFor). On a page-cache or
    // tmpfs destination a copy is work for a core, not a wait, and measured on a
    // two-core machine two workers made a first copy of 20,000 small files about a
    // quarter slower in both CPU and wall time.
    static constexpr int kMaxWorkers = 2;
    // The workers worth starting on a machine of `cores` cores: those beyond the two
    // the run's thread and the main thread need.
    static int WorkersFor(unsigned cores);
    // Files queued ahead of the run at most: enough to keep the workers busy while the
    // run handles a file, few enough that a stop or a change of plan wastes little.
    static constexpr std::size_t kQueueLimit = 16;
    // Only files up to this size are copied ahead: a larger copy takes long enough on
    // its own, and a small one cannot hold up a stop or a suspension noticeably.
    static constexpr std::int64_t kMaxSize = 1 << 20;
    // Nothing is copied ahead onto a volume with less room than this: there the copies
    // waiting for their turn could take space a copy of the run needs.
    static constexpr std::int64_t kFreeFloor = std::int64_t(256) << 20;

    // `stop` is the run's stop flag: a stop ends the copies in flight. Copies go only
    // below one of `roots` (see BeneathFolder); their partial-copy notes go to
    // `runFolder`. `workers` threads copy (1 to kMaxWorkers).
    CopyAhead(const std::atomic<bool>& stop, std::vector<std::string> roots, std::string runFolder,
              int workers);
    // Drops every copy not taken and ends the workers.
    ~CopyAhead();
    CopyAhead(const CopyAhead&) = delete;
    CopyAhead& operator=(const CopyAhead&) = delete;

    // Queues a copy of `source` to a temporary name beside `destination`, when that is
    // a new file. Ignored when the queue is full.
    void Offer(const std::string& source, const std::string& destination);
    // The copy of `source` to `destination`, waiting for it when it is still being
    // made; null when there is none to use (none was queued, it failed, or the source
    // is no longer as it was: `sourceNow` is the source's lstat of this moment). The
    // copies queued before it were passed over by the run and are dropped.
    std::unique_ptr<AheadCopy> Take(const std::string& source, const std::string& destination,
                                    const struct stat& sourceNow);
    // Drops every copy not taken (their temporary files and notes go).
    void DropAll();
    // How many copies Take handed out so far.
    std::size_t Taken() const { return taken_.load(); }

  private:
    struct Job {
        std::string source;
        std::string destination;
        enum class State { Queued, Running, Done } state = State::Queued;
        std::atomic<bool> cancelled{false};
        AheadCopy result;
    };
    void Work();
    void Copy(Job& job);
    // Waits until `job` is no longer being copied (the lock is held on entry and exit).
    void WaitFor(std::unique_lock<std::mutex>& lock, Job& job);
    static void Discard(Job& job);

    const std::atomic<bool>& stop_;
    const std::vector<std::string> roots_;
    const std::string runFolder_;
    const int workerCount_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> jobs_;
    bool ending_ = false;
    std::atomic<std::size_t> taken_{0};
    std::vector<std::thread> workers_;
};

}  // namespace qb
