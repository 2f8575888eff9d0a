/*
 * Turns a task's folder-monitor settings into inotify watches, and their events into task starts.
 * ChangeFilterOf and InotifyMaskOf map the settings to a change filter and the filter to watch
 * masks, and IsWatchedChange tests each event against that filter again. InotifyWatchSet holds one
 * inotify descriptor, a table from watch descriptors to paths that it shares under a mutex with
 * its reader thread, and an eventfd that wakes the reader so it can end. TTaskFoldersMonitor
 * creates the set on its first AddWatch and posts each batch of changes to the main thread. There
 * it either starts the task or arms its start timer, and a generation number turns posted work
 * that has outlived its watches into a no-op.
 */
#include "schedule/FoldersMonitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/FileDescriptor.h"
#include "common/Format.h"
#include "common/language.h"
#include "engine/log/LogLevels.h"
#include "engine/run/MainThread.h"
#include "engine/run/TaskRunner.h"
#include "model/task/Task.h"
#include "schedule/StartupRuns.h"

namespace qb {

namespace {

// Name events serve both file-name and folder-name changes; IsWatchedChange tells the two apart by
// IN_ISDIR.
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// A lone "/" is kept so the root stays watchable; "/a//" becomes "/a".
std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Reported at most once per watch set; `folder` is the top of the walk that met the limit.
std::string WatchLimitText(const std::string& folder) {
    return Format(
        GetLangString(
            "Folder monitor: the system's limit of watched folders is reached; changes in "
            "\"%s\" and below are not noticed. Raise fs.inotify.max_user_watches to watch "
            "every folder.",
            "strFolderMonitorWatchLimit"),
        {folder});
}

std::string CannotWatchText(int error) {
    return Format(GetLangString("Folder monitor: folder changes cannot be watched (%s).",
                                "strFolderMonitorNoInotify"),
                  {std::string(std::strerror(error))});
}

}  // namespace

// Each setting maps to one filter bit; a task with no kind enabled gets 0, and AddWatch then does
// nothing.
std::uint32_t ChangeFilterOf(const TFoldersMonitorSettings& settings) {
    std::uint32_t filter = 0;
    if (settings.MonitorFileName) filter |= kChangeFileName;
    if (settings.MonitorFolderName) filter |= kChangeFolderName;
    if (settings.MonitorAttributes) filter |= kChangeAttributes;
    if (settings.MonitorSize) filter |= kChangeSize;
    if (settings.MonitorLastWrite) filter |= kChangeLastWrite;
    if (settings.MonitorSecurity) filter |= kChangeSecurity;
    return filter;
}

// Sizes change only by writing or truncating (IN_MODIFY). The last-write time changes by
// writing and by setting it (touch, a restore: IN_ATTRIB). Permissions, owners and ACLs
// are attributes to inotify (IN_ATTRIB), as are the mode bits that stand for read-only.
std::uint32_t InotifyMaskOf(std::uint32_t filter) {
    std::uint32_t mask = 0;
    // Example: a filter of only kChangeSize (0x008) gives IN_MODIFY alone, and adding
    // kChangeLastWrite (0x010) adds IN_ATTRIB as well.
    if (filter & (kChangeFileName | kChangeFolderName)) mask |= kNameEvents;
    if (filter & (kChangeAttributes | kChangeSecurity)) mask |= IN_ATTRIB;
    if (filter & kChangeSize) mask |= IN_MODIFY;
    if (filter & kChangeLastWrite) mask |= IN_MODIFY | IN_ATTRIB;
    return mask;
}

bool IsWatchedChange(std::uint32_t filter, std::uint32_t eventMask) {
    // An overflow means events were lost, so any kind of change may have gone unseen.
    if (eventMask & IN_Q_OVERFLOW) return true;
    if (eventMask & kNameEvents) {
        // A name event on a folder counts only when folder names are watched, and on a file only
        // when file names are; IN_CREATE|IN_ISDIR with only kChangeFileName set returns false.
        if (filter & ((eventMask & IN_ISDIR) ? kChangeFolderName : kChangeFileName)) return true;
    }
    if ((eventMask & IN_MODIFY) && (filter & (kChangeSize | kChangeLastWrite))) return true;
    if ((eventMask & IN_ATTRIB) &&
        (filter & (kChangeAttributes | kChangeLastWrite | kChangeSecurity)))
        return true;
    return false;
}

// The watches of one monitor on one inotify descriptor, and the thread that reads it.
// Add runs on the main thread, the reader on its own; the table of watches is shared.
class InotifyWatchSet {
  public:
    using Notify = std::function<void()>;
    using Problem = std::function<void(const std::string&)>;

    // No descriptors exist until Open succeeds.
    InotifyWatchSet(std::uint32_t filter, std::size_t limit, Notify onChange, Problem onProblem)
        : filter_(filter),
          limit_(limit),
          onChange_(std::move(onChange)),
          onProblem_(std::move(onProblem)) {}

    // The eventfd write wakes the reader's poll so that it returns; after the join, the reader can
    // call no callback.
    ~InotifyWatchSet() {
        if (reader_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wake_.Get(), &one, sizeof one);
            reader_.join();
        }
    }

    // Errno when the descriptors cannot be made (too many inotify instances), else 0.
    int Open() {
        // IN_NONBLOCK lets the reader drain the descriptor until read fails, instead of blocking
        // on the last read.
        inotify_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!inotify_) return errno;
        wake_.Reset(::eventfd(0, EFD_CLOEXEC));
        if (!wake_) return errno;
        return 0;
    }

    // Watches `folder` and, when `recursive`, every real folder below it (links are not
    // followed). The reader starts with the first watch.
    void Add(const std::string& folder, bool recursive) {
        // The reader is started only when at least one folder was added, and only once per set; a
        // set that never gets a watch has no thread to wake.
        if (AddTree(folder, recursive, /*followTop=*/true) > 0 && !reader_.joinable())
            reader_ = std::thread([this] { Read(); });
    }

    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return folders_.size();
    }

  private:
    struct Folder {
        std::string path;
        bool recursive = false;
    };
    enum class Added { Yes, No, LimitReached };

    Added AddOne(const std::string& path, bool recursive, bool followLinks) {
        // IN_MASK_ADD merges with an existing watch on the same folder instead of replacing its
        // mask. IN_EXCL_UNLINK stops events for entries already unlinked.
        std::uint32_t mask = InotifyMaskOf(filter_) | IN_ONLYDIR | IN_MASK_ADD | IN_EXCL_UNLINK;
        if (recursive) mask |= IN_CREATE | IN_MOVED_TO;  // to watch new folders
        if (!followLinks) mask |= IN_DONT_FOLLOW;
        std::lock_guard lock(mutex_);
        // The limit check and the add share one lock, so the main thread and the reader cannot
        // both pass the check for the last slot.
        if (folders_.size() >= limit_) return Added::LimitReached;
        const int wd = ::inotify_add_watch(inotify_.Get(), path.c_str(), mask);
        // ENOSPC (the system's watch limit) and ENOMEM end the walk; any other failure, such as a
        // folder that is gone or unreadable, only skips this folder.
        if (wd < 0) return (errno == ENOSPC || errno == ENOMEM) ? Added::LimitReached : Added::No;
        // inotify returns the same descriptor for a folder that is already watched, so a repeated
        // add updates that entry, and recursive stays set once any add asked for it.
        Folder& folder = folders_[wd];
        folder.path = path;  // a folder moved within the tree comes back under its new path
        folder.recursive = folder.recursive || recursive;
        return Added::Yes;
    }

    // Returns how many folders were added. A folder that vanished or is not readable is
    // passed over; the limit ends the walk with a message (once per set).
    std::size_t AddTree(const std::string& top, bool recursive, bool followTop) {
        std::size_t added = 0;
        // A depth-first walk on an explicit stack. Only the top folder may be reached through a
        // symbolic link.
        std::vector<std::string> pending{top};
        bool first = true;
        while (!pending.empty()) {
            const std::string path = std::move(pending.back());
            pending.pop_back();
            const Added outcome = AddOne(path, recursive, first && followTop);
            first = false;
            // The limit stops the whole walk, and folders still pending stay unwatched.
            if (outcome == Added::LimitReached) {
                ReportLimit(top);
                break;
            }
            if (outcome == Added::No) continue;
            ++added;
            if (!recursive) continue;
            namespace fs = std::filesystem;
            std::error_code ec;
            // An error while opening or stepping through a folder quietly ends its listing;
            // subfolders already found are still walked.
            for (fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, ec),
                 end;
                 !ec && it != end; it.increment(ec)) {
                std::error_code statEc;
                // symlink_status keeps links to folders out, so a link loop cannot make the walk
                // endless.
                if (it->symlink_status(statEc).type() == fs::file_type::directory)
                    pending.push_back(it->path().string());
            }
        }
        return added;
    }

    void ReportLimit(const std::string& folder) {
        // exchange makes the report happen once, even when the main thread and the reader reach
        // the limit together.
        if (limitReported_.exchange(true)) return;
        onProblem_(WatchLimitText(folder));
    }

    void Read() {
        // Aligned for inotify_event because the events are read in place through a cast.
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{inotify_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
        for (;;) {
            // poll waits with no timeout; only the eventfd, or an error other than EINTR, ends the
            // thread.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Activity on the eventfd means the set is being destroyed, so the thread ends even
            // with events pending.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            bool changed = false;
            // Reads until the descriptor is empty, so a single onChange covers every event of the
            // batch.
            for (;;) {
                const ssize_t got = ::read(inotify_.Get(), buffer, sizeof buffer);
                if (got <= 0) break;
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    // Each record is the fixed header plus `len` bytes of name, which gives the
                    // offset of the next record.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    // Handle runs before the ||, so every event is processed, including new-folder
                    // watches, even after a change has been found.
                    changed = Handle(*event) || changed;
                }
            }
            if (changed) onChange_();
        }
    }

    // Whether the event is a change the task cares for.
    bool Handle(const inotify_event& event) {
        // IN_IGNORED arrives when a watch has ended (the folder was deleted or unmounted), so its
        // entry is dropped from the table.
        if (event.mask & IN_IGNORED) {
            std::lock_guard lock(mutex_);
            folders_.erase(event.wd);
            return false;
        }
        bool changed = IsWatchedChange(filter_, event.mask);
        // A folder created or moved in under a recursive watch is watched together with its whole
        // subtree; len > 0 makes sure the event carries a name.
        if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) && event.len > 0) {
            std::string path;
            {
                std::lock_guard lock(mutex_);
                auto found = folders_.find(event.wd);
                // The watch may already be gone from the table, or may not be recursive; then only
                // the filter decides.
                if (found == folders_.end() || !found->second.recursive) return changed;
                path = found->second.path + "/" + event.name;
            }
            // followTop is false, so the new folder's path is watched with IN_DONT_FOLLOW.
            AddTree(path, true, /*followTop=*/false);
            // Entries made in the new folder before its watch existed went unseen: a
            // folder that already holds something counts as a change of its names.
            std::error_code ec;
            if ((filter_ & (kChangeFileName | kChangeFolderName)) &&
                std::filesystem::directory_iterator(path, ec) !=
                    std::filesystem::directory_iterator())
                changed = true;
        }
        return changed;
    }

    const std::uint32_t filter_;
    const std::size_t limit_;
    Notify onChange_;
    Problem onProblem_;
    UniqueFd inotify_;
    UniqueFd wake_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::unordered_map<int, Folder> folders_;
    std::atomic<bool> limitReported_{false};
};

// ---- TTaskFoldersMonitor ----

TTaskFoldersMonitor::TTaskFoldersMonitor(TTask& task, MainThread& mainThread,
                                         TaskStartTimers& startTimers, Hooks hooks)
    : task_(task),
      mainThread_(mainThread),
      hooks_(std::move(hooks)),
      startTimers_(startTimers),
      generation_(std::make_shared<std::uint64_t>(0)) {}

TTaskFoldersMonitor::~TTaskFoldersMonitor() {
    StopWatches();
}

void TTaskFoldersMonitor::StopWatches() {
    // Bumping the generation turns notifications already posted for the old watches into no-ops.
    ++*generation_;
    watches_.reset();  // ends the reader thread
}

void TTaskFoldersMonitor::AddWatch(const std::string& folder, bool includeSubfolders) {
    const std::uint32_t filter = ChangeFilterOf(task_.FoldersMonitor);
    // With no change kind selected, no descriptor or thread is made.
    if (filter == 0) return;
    // The first watch after StopWatches creates the set; later folders share its descriptor and
    // thread.
    if (!watches_) {
        // Notifications reach the main thread as posted work; a batch still queued there
        // when the next one arrives stands for both.
        auto pending = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<std::uint64_t> generation = generation_;
        const std::uint64_t current = *generation_;
        auto onChange = [this, pending, generation, current] {
            // Returns at once while a batch is still waiting on the main thread, so a burst posts
            // only one piece of work.
            if (pending->exchange(true)) return;
            mainThread_.post([this, pending, generation, current] {
                // Cleared before the generation check, so changes from this point on post anew.
                pending->store(false);
                auto alive = generation.lock();
                // Runs only under the generation it was made for: after StopWatches the number
                // differs, and once the monitor is destroyed the weak pointer cannot be locked.
                if (alive && *alive == current) OnFolderChange();
            });
        };
        auto onProblem = [this, generation, current](const std::string& text) {
            // A limit met inside AddWatch is already on the main thread and is logged at once; one
            // met by the reader is posted and guarded like changes.
            if (mainThread_.isCurrent()) {
                ReportProblem(text);
                return;
            }
            mainThread_.post([this, generation, current, text] {
                auto alive = generation.lock();
                if (alive && *alive == current) ReportProblem(text);
            });
        };
        auto watches =
            std::make_unique<InotifyWatchSet>(filter, hooks_.WatchLimit, onChange, onProblem);
        // On failure the set is dropped and watches_ stays null, so the next AddWatch tries to
        // open the descriptors again.
        if (const int error = watches->Open()) {
            ReportProblem(CannotWatchText(error));
            return;
        }
        watches_ = std::move(watches);
    }
    // Trailing slashes are stripped so that subfolder paths built as path + "/" + name get exactly
    // one separator.
    watches_->Add(WithoutTrailingSlash(folder), includeSubfolders);
}

std::size_t TTaskFoldersMonitor::WatchCount() const {
    // 0 before the first successful AddWatch and after StopWatches.
    return watches_ ? watches_->Count() : 0;
}

void TTaskFoldersMonitor::OnFolderChange() {
    const TFoldersMonitorSettings& settings = task_.FoldersMonitor;
    // A change that arrives after monitoring was turned off starts nothing.
    if (!settings.Use) return;
    if (settings.DoWait) {
        // Re-arming restarts the countdown: the task starts WaitSeconds after the last
        // change of a burst.
        const auto delay =
            std::chrono::milliseconds(std::int64_t{std::max(0, settings.WaitSeconds)} * 1000);
        // The hook is captured by copy; when it is empty, the timer fires with no effect.
        startTimers_.Arm(task_, delay, [start = hooks_.StartScheduled](TTask& task) {
            if (start) start(task);
        });
        return;
    }
    if (hooks_.StartScheduled) hooks_.StartScheduled(task_);
}

void TTaskFoldersMonitor::ReportProblem(const std::string& text) {
    if (hooks_.LogWarning) hooks_.LogWarning(task_, text);
}

std::unique_ptr<TTaskFoldersMonitor> MakeFoldersMonitor(
    TTask& task, MainThread& mainThread, TaskStartTimers& startTimers,
    std::function<void(TTask&)> startScheduled) {
    TTaskFoldersMonitor::Hooks hooks;
    hooks.StartScheduled = std::move(startScheduled);
    // Warnings go to the task's own log at warning level.
    hooks.LogWarning = [](TTask& owner, const std::string& text) {
        WriteTaskLog(owner, llWarning, text);
    };
    return std::make_unique<TTaskFoldersMonitor>(task, mainThread, startTimers, std::move(hooks));
}

}  // namespace qb
