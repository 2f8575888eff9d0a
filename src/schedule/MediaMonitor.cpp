/*
 * Decides whether a task's required disk is present, and starts tasks when removable media arrive.
 * DiskMatches and IsRequiredDiskMissing compare mount-table entries with a task's drive, label and
 * serial criteria, and read device identities only when a criterion needs them. MediaMonitor
 * watches /proc/self/mountinfo from its own thread, reads the identity of each newly seen volume
 * there, and posts the arrival to the main thread. MediaArrivalTrigger checks an arrival against
 * the task's criteria or the test criteria, then starts the task after a short one-shot timer once
 * it confirms the task is still listed.
 */
#include "schedule/MediaMonitor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/language.h"
#include "engine/run/MainThread.h"
#include "model/collection/TaskCollection.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// The medium is given a moment before its task opens it.
constexpr std::chrono::milliseconds kArrivalSettle{100};

// While test mode is on, the set criteria replace the task's own, and a match shows a message
// instead of starting the task.
struct MediaTestState {
    bool on = false;
    DiskCriteria criteria;
};
MediaTestState& TestState() {
    static MediaTestState state;
    return state;
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

bool DiskMatches(const DiskCriteria& criteria, const VolumeFacts& volume) {
    // Later criteria replace the result rather than combine with it: a matching drive with a
    // differing label gives false, and a serial, when set, decides alone.
    bool match = criteria.Drive.empty() ||
                 WithoutTrailingSlash(criteria.Drive) == WithoutTrailingSlash(volume.MountPoint);
    if (!criteria.Label.empty()) match = criteria.Label == volume.Label;
    if (!criteria.Serial.empty()) match = criteria.Serial == volume.Serial;
    return match;
}

DiskCriteria SmartDetectCriteriaOf(const TTask& task) {
    return {task.SmartDetectDriveLetter, task.SmartDetectVolumeInfo, task.SmartDetectSerialNumber};
}

std::string VolumeSerialText(const VolumeIdentity& identity) {
    // Volumes without a UUID or with a zero serial get "", so they never match a serial criterion;
    // a serial of 0x1A2B gives "00001A2B".
    if (identity.uuid.empty() || identity.serial == 0) return "";
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(identity.serial));
    return text;
}

bool IsVolumeMount(const MountEntry& mount) {
    return DriveTypeOf(mount) != kDriveUnknown;
}

void SetMediaTestMode(bool on, const DiskCriteria& criteria) {
    TestState().on = on;
    TestState().criteria = on ? criteria : DiskCriteria{};
}

bool MediaTestModeOn() {
    return TestState().on;
}

DiskCriteria MediaTestCriteria() {
    return TestState().criteria;
}

bool IsRequiredDiskMissing(const TTask& task, const std::vector<MountEntry>& table,
                           const VolumeIdentityReader& identify) {
    // Only tasks that use detection and refuse to run without the medium can ever be missing their
    // disk.
    if (!task.SmartDetectUse || !task.SmartDetectNoMediaNoRun) return false;
    const DiskCriteria criteria = SmartDetectCriteriaOf(task);
    // Reading a label means reading the device: only when a criterion needs it.
    const bool needIdentity = !criteria.Label.empty() || !criteria.Serial.empty();
    for (const MountEntry& mount : table) {
        if (!IsVolumeMount(mount)) continue;
        VolumeFacts volume{mount.mountPoint, "", ""};
        if (needIdentity) {
            const VolumeIdentity identity = identify(mount);
            volume.Label = identity.label;
            volume.Serial = VolumeSerialText(identity);
        }
        // Any single matching volume means the disk is present; an empty table reports it missing.
        if (DiskMatches(criteria, volume)) return false;
    }
    return true;
}

bool IsRequiredDiskMissing(const TTask& task) {
    if (!task.SmartDetectUse || !task.SmartDetectNoMediaNoRun) return false;
    return IsRequiredDiskMissing(task, ReadMountTable());
}

// ---- MediaArrivalTrigger ----

MediaArrivalTrigger::MediaArrivalTrigger(MainThread& mainThread, TMainData& tasks, Hooks hooks)
    : mainThread_(mainThread), tasks_(tasks), hooks_(std::move(hooks)) {}

MediaArrivalTrigger::~MediaArrivalTrigger() = default;

void MediaArrivalTrigger::OnMediaArrival(TTask& task, const std::string& mountPoint,
                                         const std::string& label, const std::string& serial) {
    // Pruning is skipped while Fire is starting a task, so a re-entrant arrival cannot erase the
    // entry whose timer is calling Fire.
    if (firing_ == 0) DropPendingOfRemovedTasks();
    // A task that is flagged with an error, already running, owning a thread, or not using
    // detection ignores arrivals.
    if (task.ErrorFlag || task.Running || task.Thread || !task.SmartDetectUse) return;
    const bool testing = MediaTestModeOn();
    const DiskCriteria criteria = testing ? MediaTestCriteria() : SmartDetectCriteriaOf(task);
    if (!DiskMatches(criteria, {mountPoint, label, serial})) return;
    if (testing) {
        if (hooks_.ShowMessage)
            hooks_.ShowMessage(
                GetLangString("SmartDetect: Removable media arrival successfully detected!",
                              "strTaskPropMediaDetectTestSuccess"));
        return;
    }
    // One entry per task ID: a second arrival within the settle time restarts the same timer, so
    // the task starts once.
    Pending& pending = pending_[task.ID];
    pending.task = &task;
    // The timer carries the ID rather than the pointer, so Fire can check that the task is still
    // listed.
    if (!pending.timer) pending.timer = mainThread_.newTimer([this, id = task.ID] { Fire(id); });
    pending.timer->start(kArrivalSettle, /*periodic=*/false);
}

void MediaArrivalTrigger::Fire(const std::string& id) {
    auto found = pending_.find(id);
    if (found == pending_.end()) return;
    // The entry is kept after the timer stops, so a later arrival reuses its timer.
    found->second.timer->stop();
    // The task may have been deleted (or another given its place) meanwhile.
    TTask* task = found->second.task;
    // The pointer and the ID must both match a listed task, so a different task at a reused
    // address, or under the old ID, is not started.
    if (!Listed(task, id) || !hooks_.StartScheduled) return;
    ++firing_;
    hooks_.StartScheduled(*task);
    --firing_;
}

bool MediaArrivalTrigger::Listed(const TTask* task, const std::string& id) const {
    return std::any_of(tasks_.Tasks.begin(), tasks_.Tasks.end(), [&](const auto& listed) {
        return listed.get() == task && listed->ID == id;
    });
}

void MediaArrivalTrigger::DropPendingOfRemovedTasks() {
    // Entries of tasks no longer listed are erased together with their timers.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (Listed(it->second.task, it->first))
            ++it;
        else
            it = pending_.erase(it);
    }
}

void AttachMediaTriggers(TaskRunner::Triggers& triggers, MediaArrivalTrigger& trigger) {
    // The disk check reads the live mount table each time it is asked.
    triggers.RequiredDiskMissing = [](TTask& task) { return IsRequiredDiskMissing(task); };
    triggers.MediaArrival = [&trigger](TTask& task, const std::string& mountPoint,
                                       const std::string& label, const std::string& serial) {
        trigger.OnMediaArrival(task, mountPoint, label, serial);
    };
}

// ---- MediaMonitor ----

MediaMonitor::MediaMonitor(MainThread& mainThread, Arrived arrived)
    : mainThread_(mainThread), arrived_(std::move(arrived)), alive_(std::make_shared<int>(0)) {}

MediaMonitor::~MediaMonitor() {
    // The eventfd write wakes the watcher's poll so that it returns before the join.
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_.Get(), &one, sizeof one);
        watcher_.join();
    }
}

bool MediaMonitor::Start(std::string* error) {
    // Already watching: Start changes nothing and keeps the known mounts.
    if (watcher_.joinable()) return true;
    auto fail = [error](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    mountInfo_.Reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!mountInfo_) return fail("cannot open /proc/self/mountinfo");
    wake_.Reset(::eventfd(0, EFD_CLOEXEC));
    if (!wake_) return fail("cannot make an event descriptor");
    // The current mounts are recorded first, so only mounts made after Start count as arrivals.
    knownIds_.clear();
    for (const MountEntry& mount : ReadTable()) knownIds_.push_back(mount.id);
    watcher_ = std::thread([this] { Watch(); });
    return true;
}

std::vector<MountEntry> MediaMonitor::ReadTable() {
    std::string text;
    // The one descriptor is rewound and read whole each time; a failed seek gives an empty table.
    if (::lseek(mountInfo_.Get(), 0, SEEK_SET) != 0) return {};
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(mountInfo_.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return ParseMountInfo(text);
}

void MediaMonitor::Watch() {
    // A change of the mount table shows on mountinfo as POLLPRI (with POLLERR), not as POLLIN.
    pollfd fds[2] = {{mountInfo_.Get(), POLLPRI, 0}, {wake_.Get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & (POLLPRI | POLLERR))) continue;

        const std::vector<MountEntry> table = ReadTable();
        if (table.empty()) continue;  // a failed read: keep what is known for the next change
        std::vector<int> ids;
        ids.reserve(table.size());
        for (const MountEntry& mount : table) {
            ids.push_back(mount.id);
            // A mount ID already in the previous table is not an arrival.
            if (std::find(knownIds_.begin(), knownIds_.end(), mount.id) != knownIds_.end())
                continue;
            if (!IsVolumeMount(mount)) continue;
            // Reading the device may take a while: here, not on the main thread.
            const VolumeIdentity identity = ReadVolumeIdentity(mount);
            // alive_ ends with the monitor, so an arrival posted before destruction does nothing
            // when it runs later.
            std::weak_ptr<int> alive = alive_;
            mainThread_.post([this, alive, mountPoint = mount.mountPoint, label = identity.label,
                              serial = VolumeSerialText(identity)] {
                if (alive.lock() && arrived_) arrived_(mountPoint, label, serial);
            });
        }
        // The new IDs replace the known ones, so a medium that is unmounted and mounted again
        // counts as a new arrival.
        knownIds_ = std::move(ids);
    }
}

}  // namespace qb
