#pragma once
// The folder monitor of a task: starts the task when its folders change. The task owns
// one (TTask::SetFolderWatcher) and tells it which folders to watch through
// RestartFoldersMonitor.
//
// One inotify descriptor per monitor holds the watches of all the task's folders; one
// reader thread waits on it and hands each batch of changes to the main thread, where
// OnFolderChange decides whether and when the task starts. A folder that includes its
// subfolders is watched folder by folder, and folders created later are added as they
// appear. When the system's limit of watches is reached the monitor says so in the
// task's log rather than quietly watching less.
//
// The delayed start after a burst of changes uses the task's one start timer, which the
// delayed start-up and shut-down starts share: arming it for one purpose replaces a
// pending action of another.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "model/collection/TaskRunView.h"
#include "model/task/TaskSettingGroups.h"

namespace qb {

class MainThread;
class TTask;
class TaskStartTimers;
class InotifyWatchSet;

// The change kinds as a notification filter, one bit per kind (file names 0x001, folder
// names 0x002, attributes 0x004, size 0x008, last write 0x010, security 0x100): the
// values stored settings and texts know them by.
enum FolderChangeFilter : std::uint32_t {
    kChangeFileName = 0x001,
    kChangeFolderName = 0x002,
    kChangeAttributes = 0x004,
    kChangeSize = 0x008,
    kChangeLastWrite = 0x010,
    kChangeSecurity = 0x100,
};

std::uint32_t ChangeFilterOf(const TFoldersMonitorSettings& settings);
// The inotify events that can carry a change of the kinds in `filter`; 0 for 0.
std::uint32_t InotifyMaskOf(std::uint32_t filter);
// Whether one inotify event (its mask, IN_ISDIR included) is a change of a kind in
// `filter`. Watches may ask for more events than the filter wants (new folders must be
// seen to be watched), so every event is tested. A lost-events overflow always counts.
bool IsWatchedChange(std::uint32_t filter, std::uint32_t eventMask);

class TTaskFoldersMonitor final : public TaskFolderWatcher {
  public:
    struct Hooks {
        // The start of an automatic trigger (the run control's StartScheduled).
        std::function<void(TTask&)> StartScheduled;
        // Writes a warning line to the task's log.
        std::function<void(TTask&, const std::string&)> LogWarning;
        // At most this many watches per monitor; the system's own limit applies anyway.
        // Lets tests meet the limit without exhausting the machine's.
        std::size_t WatchLimit = std::numeric_limits<std::size_t>::max();
    };

    // `startTimers` holds the task's start timer and must outlive the monitor.
    TTaskFoldersMonitor(TTask& task, MainThread& mainThread, TaskStartTimers& startTimers,
                        Hooks hooks);
    ~TTaskFoldersMonitor() override;
    TTaskFoldersMonitor(const TTaskFoldersMonitor&) = delete;
    TTaskFoldersMonitor& operator=(const TTaskFoldersMonitor&) = delete;

    // ---- TaskFolderWatcher (main thread) ----
    void StopWatches() override;
    // Watches `folder` (and, with `includeSubfolders`, every folder below it) for the
    // change kinds the task's settings name. Nothing when they name none; a folder that
    // cannot be watched stays unwatched until the next arming.
    void AddWatch(const std::string& folder, bool includeSubfolders) override;

    // One change notification (one batch of changes) of any watch: starts the task at
    // once, or WaitSeconds after the last notification of a burst.
    void OnFolderChange();

    // How many folders are watched now (the reader thread adds folders created later).
    std::size_t WatchCount() const;

  private:
    void ReportProblem(const std::string& text);

    TTask& task_;
    MainThread& mainThread_;
    Hooks hooks_;
    TaskStartTimers& startTimers_;
    std::unique_ptr<InotifyWatchSet> watches_;
    // Guards the notifications already posted to the main thread against a monitor that
    // has gone, or whose watches were replaced, by the time they run.
    std::shared_ptr<std::uint64_t> generation_;
};

// A monitor for `task` that starts it through `startScheduled` and logs in its log.
std::unique_ptr<TTaskFoldersMonitor> MakeFoldersMonitor(TTask& task, MainThread& mainThread,
                                                        TaskStartTimers& startTimers,
                                                        std::function<void(TTask&)> startScheduled);

}  // namespace qb
