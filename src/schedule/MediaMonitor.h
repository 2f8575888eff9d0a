#pragma once
// Media detection ("SmartDetect"): a task names its disk by up to three criteria (the
// mount point, the volume label, the 8-digit volume serial) and is started when such a
// disk arrives; with "SmartDetectNoMediaNoRun" it refuses to start while the disk is
// absent.
//
// Arrival is a new mount: MediaMonitor waits on /proc/self/mountinfo (the kernel marks
// it with POLLPRI whenever the mount table changes), reads the label and serial of each
// new volume on its own thread and hands the arrival to the main thread.
// MediaArrivalTrigger is the per-task side: whether an arrival starts the task.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/FileDescriptor.h"
#include "engine/run/TaskRunner.h"
#include "platform/Mounts.h"

namespace qb {

class MainThread;
class MainTimer;
class TMainData;
class TTask;

// What identifies the wanted disk; an empty criterion is not used.
struct DiskCriteria {
    std::string Drive;  // a mount point
    std::string Label;
    std::string Serial;  // 8 upper-case hex digits
};

// A mounted volume as the criteria see it.
struct VolumeFacts {
    std::string MountPoint;
    std::string Label;
    std::string Serial;  // empty when the volume has none
};

// The last non-empty criterion in the order drive, label, serial decides; with all three
// empty every volume matches. Comparisons are exact, letter case included (a trailing
// "/" of the drive criterion aside).
bool DiskMatches(const DiskCriteria& criteria, const VolumeFacts& volume);
DiskCriteria SmartDetectCriteriaOf(const TTask& task);

// The serial of a volume as 8 upper-case hex digits; empty when its file system has no
// UUID to take it from.
std::string VolumeSerialText(const VolumeIdentity& identity);
// Whether a mount is a volume a disk criterion can name (not proc, sysfs, cgroup ...).
bool IsVolumeMount(const MountEntry& mount);

// Media test mode: while the properties dialog tests the criteria it enters, arrivals
// are matched against these and report success instead of starting anything. Main
// thread only; never stored.
void SetMediaTestMode(bool on, const DiskCriteria& criteria = {});
bool MediaTestModeOn();
DiskCriteria MediaTestCriteria();

using VolumeIdentityReader = std::function<VolumeIdentity(const MountEntry&)>;
// True when the task asks for its disk ("SmartDetectUse" and "SmartDetectNoMediaNoRun")
// and no volume of `table` matches its criteria. A volume whose label and serial cannot
// be read counts with neither, so a mount-point criterion can still find it.
bool IsRequiredDiskMissing(const TTask& task, const std::vector<MountEntry>& table,
                           const VolumeIdentityReader& identify = ReadVolumeIdentity);
// The same over the mount table of this process. A table that cannot be read holds no
// disk.
bool IsRequiredDiskMissing(const TTask& task);

// Decides, per task, what a volume arrival does. Main thread only.
class MediaArrivalTrigger {
  public:
    struct Hooks {
        std::function<void(TTask&)> StartScheduled;           // the engine's trigger start
        std::function<void(const std::string&)> ShowMessage;  // media test success
    };

    MediaArrivalTrigger(MainThread& mainThread, TMainData& tasks, Hooks hooks);
    ~MediaArrivalTrigger();
    MediaArrivalTrigger(const MediaArrivalTrigger&) = delete;
    MediaArrivalTrigger& operator=(const MediaArrivalTrigger&) = delete;

    // An idle, unflagged task with "SmartDetectUse" whose criteria match is started
    // 100 ms later (the medium settles first); in media test mode the test criteria are
    // matched and success is shown instead.
    void OnMediaArrival(TTask& task, const std::string& mountPoint, const std::string& label,
                        const std::string& serial);

  private:
    struct Pending {
        TTask* task = nullptr;  // checked against the collection before use
        std::unique_ptr<MainTimer> timer;
    };
    void Fire(const std::string& id);
    void DropPendingOfRemovedTasks();
    bool Listed(const TTask* task, const std::string& id) const;

    MainThread& mainThread_;
    TMainData& tasks_;
    Hooks hooks_;
    std::map<std::string, Pending> pending_;  // by task ID
    int firing_ = 0;  // a start may handle events, and so arrivals, before it returns
};

// Watches the mount table for new volumes.
class MediaMonitor {
  public:
    // A volume with this label and serial appeared at `mountPoint`; runs on the main
    // thread (TMainData::MediaArrived in the program).
    using Arrived = std::function<void(const std::string& mountPoint, const std::string& label,
                                       const std::string& serial)>;

    MediaMonitor(MainThread& mainThread, Arrived arrived);
    // Ends the watching thread; arrivals not yet handled are dropped.
    ~MediaMonitor();
    MediaMonitor(const MediaMonitor&) = delete;
    MediaMonitor& operator=(const MediaMonitor&) = delete;

    // Takes the present mounts as known and starts watching. False with the reason when
    // the mount table cannot be watched.
    bool Start(std::string* error = nullptr);

  private:
    std::vector<MountEntry> ReadTable();
    void Watch();

    MainThread& mainThread_;
    Arrived arrived_;
    UniqueFd mountInfo_;
    UniqueFd wake_;
    std::thread watcher_;
    std::vector<int> knownIds_;  // watcher thread only, once started
    std::shared_ptr<int> alive_;
};

// Points the engine's media triggers at `trigger` (arrivals) and at the mount table of
// this process (the required-disk check); the other triggers are left as they are.
// `trigger` must outlive the engine's use of them.
void AttachMediaTriggers(TaskRunner::Triggers& triggers, MediaArrivalTrigger& trigger);

}  // namespace qb
