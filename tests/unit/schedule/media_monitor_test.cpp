// Media detection: the disk matching rule, the required-disk check over a mount table,
// what an arrival does to a task (and in media test mode), and a real mount noticed
// through the mount table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ScheduleHarness.h"
#include "host/ManualMainThread.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"
#include "schedule/MediaMonitor.h"
#include "scratch_mount.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- Matching ----

struct MatchCase {
    const char* name;
    DiskCriteria criteria;
    VolumeFacts volume;
    bool matches;
};

// Each row pairs criteria with volume facts as mount point, label and serial. The rows show that
// the last non-empty criterion decides alone: a label overrides a mount point, and a serial
// overrides a label. A trailing slash on the mount point is ignored, but letter case always
// counts.
TEST(DiskMatching, LastNonEmptyCriterionDecides) {
    const MatchCase cases[] = {
        {"no criteria: any volume", {}, {"/media/x", "", ""}, true},
        {"mount point matches", {"/media/usb", "", ""}, {"/media/usb", "A", "1"}, true},
        {"mount point differs", {"/media/usb", "", ""}, {"/media/usb2", "A", "1"}, false},
        {"mount point with trailing slash", {"/media/usb/", "", ""}, {"/media/usb", "", ""}, true},
        {"mount point case counts", {"/media/e", "", ""}, {"/media/E", "", ""}, false},
        {"label decides over another mount point",
         {"/media/e", "BACKUP", ""},
         {"/media/f", "BACKUP", ""},
         true},
        {"label differs at the mount point",
         {"/media/e", "BACKUP", ""},
         {"/media/e", "OTHER", ""},
         false},
        {"label case counts", {"", "backup", ""}, {"/m", "BACKUP", ""}, false},
        {"serial decides over a wrong label",
         {"", "BACKUP", "1A2B3C4D"},
         {"/m", "OTHER", "1A2B3C4D"},
         true},
        {"serial differs under the right label",
         {"", "BACKUP", "1A2B3C4D"},
         {"/m", "BACKUP", "00000000"},
         false},
        {"serial wanted, volume has none", {"", "", "1A2B3C4D"}, {"/m", "", ""}, false},
    };
    // The row name is streamed into each failure so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(DiskMatches(c.criteria, c.volume), c.matches) << c.name;
}

// The expected text is always the third field as eight zero-padded upper-case hex digits, so 0xAB
// gives 000000AB. A zero value with an empty identifier gives an empty string.
TEST(DiskMatching, SerialTextIsEightUpperCaseDigitsOrNothing) {
    EXPECT_EQ(VolumeSerialText({"L", "1a2b3c4d-0000-4000-8000-000000000001", 0x1A2B3C4D}),
              "1A2B3C4D");
    EXPECT_EQ(VolumeSerialText({"L", "0000-00ab", 0xAB}), "000000AB");
    EXPECT_EQ(VolumeSerialText({"L", "", 0}), "");
}

// Builds a mount-table entry by hand. A proc entry gets the source "proc", and any other type gets
// a fake device path numbered by id, so each entry has its own source.
MountEntry Mount(int id, const std::string& point, const std::string& type) {
    MountEntry mount;
    mount.id = id;
    mount.mountPoint = point;
    mount.fsType = type;
    mount.source = type == "proc" ? "proc" : "/dev/fake" + std::to_string(id);
    return mount;
}

struct MissingCase {
    const char* name;
    bool use, noMediaNoRun;
    DiskCriteria criteria;
    bool missing;
};

TEST(RequiredDisk, MissingOnlyWhenAskedForAndNoVolumeMatches) {
    // The table holds a root file system, a proc pseudo file system and one ext4 volume that the
    // criteria can hit.
    const std::vector<MountEntry> table = {Mount(1, "/", "ext4"), Mount(2, "/proc", "proc"),
                                           Mount(3, "/media/backup", "ext4")};
    // Takes the place of reading a device. Only /media/backup yields a label and serial, and every
    // other mount yields an empty identity.
    auto identify = [](const MountEntry& mount) {
        if (mount.mountPoint == "/media/backup")
            return VolumeIdentity{"BACKUP", "1a2b3c4d-0000", 0x1A2B3C4D};
        return VolumeIdentity{};
    };
    // The disk is missing only when both SmartDetect switches are on and no entry matches. A proc
    // mount at the named point still leaves the disk missing.
    const MissingCase cases[] = {
        {"SmartDetect off", false, true, {"/nowhere", "", ""}, false},
        {"no-media-no-run off", true, false, {"/nowhere", "", ""}, false},
        {"mount point present", true, true, {"/media/backup", "", ""}, false},
        {"mount point absent", true, true, {"/media/other", "", ""}, true},
        {"pseudo file system is no disk", true, true, {"/proc", "", ""}, true},
        {"label present", true, true, {"", "BACKUP", ""}, false},
        {"label absent", true, true, {"", "ARCHIVE", ""}, true},
        {"serial present", true, true, {"", "", "1A2B3C4D"}, false},
        {"serial absent", true, true, {"", "", "DEADBEEF"}, true},
    };
    // Each row's criteria go into the task fields that IsRequiredDiskMissing reads: the drive
    // letter field holds the mount point, the volume info field holds the label.
    for (const auto& c : cases) {
        TTask task;
        task.SmartDetectUse = c.use;
        task.SmartDetectNoMediaNoRun = c.noMediaNoRun;
        task.SmartDetectDriveLetter = c.criteria.Drive;
        task.SmartDetectVolumeInfo = c.criteria.Label;
        task.SmartDetectSerialNumber = c.criteria.Serial;
        EXPECT_EQ(IsRequiredDiskMissing(task, table, identify), c.missing) << c.name;
    }
}

TEST(RequiredDisk, MountPointCriterionReadsNoDevice) {
    TTask task;
    task.SmartDetectUse = task.SmartDetectNoMediaNoRun = true;
    task.SmartDetectDriveLetter = "/";
    int reads = 0;
    // The counter records every identity read. With only a mount-point criterion, the match must
    // be decided without one.
    auto identify = [&](const MountEntry&) {
        ++reads;
        return VolumeIdentity{};
    };
    EXPECT_FALSE(IsRequiredDiskMissing(task, {Mount(1, "/", "ext4")}, identify));
    EXPECT_EQ(reads, 0);
}

// ---- Arrival ----

class MediaArrivalTest : public ::testing::Test {
  protected:
    // The fixture task wants the label BACKUP. Its hooks only record started task IDs and shown
    // messages, so nothing really runs.
    void SetUp() override {
        auto owned = std::make_unique<TTask>();
        owned->SmartDetectUse = true;
        owned->SmartDetectVolumeInfo = "BACKUP";
        // data_ takes ownership of the task, and task_ points at it there.
        task_ = &data_.AddTask(std::move(owned));
        MediaArrivalTrigger::Hooks hooks;
        hooks.StartScheduled = [this](TTask& task) { started_.push_back(task.ID); };
        hooks.ShowMessage = [this](const std::string& text) { messages_.push_back(text); };
        trigger_ = std::make_unique<MediaArrivalTrigger>(loop_, data_, hooks);
    }
    // Media test mode is switched by a free function rather than held by the fixture, so it is
    // turned off after every test to keep one test's setting out of the next.
    void TearDown() override { SetMediaTestMode(false); }
    // Moves the manual loop's clock and then runs whatever became due, so the trigger's timers
    // fire only inside this call.
    void Wait(std::chrono::milliseconds by) {
        loop_.advanceClock(by);
        loop_.pump();
    }
    // Every arrival uses the same mount point and serial. Only the label changes between calls.
    void Arrive(const std::string& label) {
        trigger_->OnMediaArrival(*task_, "/media/usb", label, "1A2B3C4D");
    }

    ManualMainThread loop_;
    TMainData data_;
    TTask* task_ = nullptr;
    std::unique_ptr<MediaArrivalTrigger> trigger_;
    std::vector<std::string> started_;
    std::vector<std::string> messages_;
};

// The wrong label does nothing. The matching arrival starts the task only after a full 100 ms: at
// 99 ms nothing has started, at 100 ms it starts once.
TEST_F(MediaArrivalTest, MatchingDiskStartsTheTaskAfterASettlingPause) {
    Arrive("OTHER");
    Arrive("BACKUP");
    Wait(99ms);
    EXPECT_TRUE(started_.empty());
    Wait(1ms);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0], task_->ID);
    // A further second brings no second start from either arrival.
    Wait(1s);
    EXPECT_EQ(started_.size(), 1u);
}

TEST_F(MediaArrivalTest, BusyFlaggedOrUnconcernedTasksIgnoreArrivals) {
    const std::vector<std::pair<const char*, std::function<void(TTask&)>>> cases = {
        {"error flag", [](TTask& t) { t.ErrorFlag = true; }},
        {"running", [](TTask& t) { t.Running = true; }},
        {"SmartDetect off", [](TTask& t) { t.SmartDetectUse = false; }},
    };
    // Each case first resets all three fields so only its own change is in effect. started_ is
    // never cleared between cases, so a start in an earlier case also fails the later ones.
    for (const auto& [name, arrange] : cases) {
        task_->ErrorFlag = task_->Running = false;
        task_->SmartDetectUse = true;
        arrange(*task_);
        Arrive("BACKUP");
        Wait(1s);
        EXPECT_TRUE(started_.empty()) << name;
    }
}

TEST_F(MediaArrivalTest, TaskDeletedDuringThePauseIsNotStarted) {
    Arrive("BACKUP");
    // The task is removed while its start is still pending, and the pending start must then do
    // nothing.
    data_.Tasks.clear();
    Wait(1s);
    EXPECT_TRUE(started_.empty());
}

TEST_F(MediaArrivalTest, TestModeMatchesTheTestCriteriaAndStartsNothing) {
    // In test mode only the test criteria decide (here the label TESTDISK). A match shows exactly
    // one message and starts no task.
    SetMediaTestMode(true, {"", "TESTDISK", ""});
    Arrive("BACKUP");  // the task's own criteria do not count now
    Arrive("TESTDISK");
    Wait(1s);
    EXPECT_TRUE(started_.empty());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "SmartDetect: Removable media arrival successfully detected!");

    // Once test mode is off, the task's own criteria apply again and BACKUP starts it.
    SetMediaTestMode(false);
    Arrive("BACKUP");
    Wait(1s);
    EXPECT_EQ(started_.size(), 1u);
}

// ---- Through the run engine ----

class MediaTriggerRunTest : public harness::ScheduleHarness {
  protected:
    // Connects the trigger to the real runner, so a matching arrival becomes a scheduled start.
    // Then the runner gets both the schedule triggers and the media triggers.
    void SetUp() override {
        ScheduleHarness::SetUp();
        MediaArrivalTrigger::Hooks hooks;
        hooks.StartScheduled = [this](TTask& task) { Runner->StartScheduled(task); };
        Trigger = std::make_unique<MediaArrivalTrigger>(Loop, Data, hooks);
        TaskRunner::Triggers triggers;
        AttachScheduleTriggers(triggers, *Sched, *Startup);
        AttachMediaTriggers(triggers, *Trigger);
        Runner->SetTriggers(triggers);
    }
    // NewTask leaves the task in the harness's own Tasks list. It is moved into Data, the
    // collection the trigger was built with, so an arrival can find it.
    TTask& DiskTask(const std::string& name) {
        NewTask(name);
        Data.Tasks.push_back(std::move(Tasks.back()));
        Tasks.pop_back();
        TTask& task = *Data.Tasks.back();
        task.SmartDetectUse = true;
        task.SmartDetectVolumeInfo = "BACKUP";
        return task;
    }
    // Reports the arrival through Data instead of calling the trigger directly, waits out the 100
    // ms settling pause, then lets any started run finish.
    void ArriveAndSettle(const std::string& label) {
        Data.MediaArrived("/media/usb", label, "1A2B3C4D");
        Loop.advanceClock(100ms);
        Loop.pump();
        FinishRuns();
    }
    std::unique_ptr<MediaArrivalTrigger> Trigger;
};

TEST_F(MediaTriggerRunTest, ArrivalRunsTheMatchingTaskOnly) {
    TTask& wanted = DiskTask("Wanted");
    TTask& other = DiskTask("Other");
    // Only the task whose label matches runs, because the other now wants ARCHIVE.
    other.SmartDetectVolumeInfo = "ARCHIVE";
    ArriveAndSettle("BACKUP");
    EXPECT_EQ(Finished, std::vector<std::string>{"Wanted"});
    EXPECT_TRUE(Logged(wanted, "Task finished."));
}

TEST_F(MediaTriggerRunTest, DisabledSchedulerKeepsArrivalsFromStarting) {
    TOptions options;
    options.Main.DisableScheduler = true;
    SetOptions(options);
    TTask& task = DiskTask("Wanted");
    ArriveAndSettle("BACKUP");
    EXPECT_TRUE(Finished.empty());
    // Nothing runs, yet LastRun is set, so the arrival was still handled as a start time.
    EXPECT_NE(task.LastRun, 0);
}

// With no-media-no-run on and only a mount-point criterion, even a manual start is refused while
// that point is not mounted. The refusal is written to the task's log.
TEST_F(MediaTriggerRunTest, AbsentRequiredDiskRefusesEvenAManualStart) {
    TTask& task = DiskTask("Wanted");
    task.SmartDetectNoMediaNoRun = true;
    task.SmartDetectVolumeInfo = "";
    task.SmartDetectDriveLetter = "/no/such/mount/point";
    EXPECT_FALSE(Runner->Start(task, /*manual=*/true));
    EXPECT_TRUE(Logged(task,
                       "WARNING: Task not started - required disk not present (as per settings in "
                       "\"Task Properties -> "
                       "Media SmartDetect\")"));
    task.SmartDetectDriveLetter = "/";  // the root file system is always there
    // The same task now runs to the end.
    EXPECT_TRUE(RunToEnd(task));
}

// ---- A real mount ----

TEST(MediaMonitorMount, NewVolumeArrivesWithLabelAndSerial) {
    // why receives the reason a setup step failed. The test is skipped, not failed, when a private
    // mount namespace or the image mount cannot be had.
    std::string why;
    if (!testing_support::PrivateMountNamespace(why)) GTEST_SKIP() << why;
    // The process id in the directory name keeps concurrent test processes apart.
    const fs::path base = fs::temp_directory_path() / ("qb-media-" + std::to_string(::getpid()));
    fs::create_directories(base);
    const std::string point = (base / "disk").string();

    ManualMainThread loop;
    struct Arrival {
        std::string mountPoint, label, serial;
    };
    std::vector<Arrival> arrivals;
    // The callback only records each arrival the monitor reports through the loop.
    MediaMonitor monitor(loop,
                         [&](const std::string& m, const std::string& l, const std::string& s) {
                             arrivals.push_back({m, l, s});
                         });
    // The monitor is started before the mount so the mount appears as a new volume.
    ASSERT_TRUE(monitor.Start(&why)) << why;

    // The label and UUID given here are what the arrival is expected to carry. The UUID's first
    // eight hex digits come back upper-cased as the serial.
    if (!testing_support::MountExt4Image((base / "disk.img").string(), point, "QBDISK",
                                         "1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d", why)) {
        // The scratch directory is removed before skipping.
        fs::remove_all(base);
        GTEST_SKIP() << why;
    }
    // Polls for up to five seconds. When the loop had nothing to run, it sleeps 5 ms instead of
    // spinning.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (arrivals.empty() && std::chrono::steady_clock::now() < deadline) {
        if (loop.pump() == 0) std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].mountPoint, point);
    EXPECT_EQ(arrivals[0].label, "QBDISK");
    EXPECT_EQ(arrivals[0].serial, "1A2B3C4D");

    // This overload takes no table, so it reads the live mounts. The volume is present now and
    // missing once it is unmounted.
    TTask task;
    task.SmartDetectUse = task.SmartDetectNoMediaNoRun = true;
    task.SmartDetectVolumeInfo = "QBDISK";
    EXPECT_FALSE(IsRequiredDiskMissing(task));
    testing_support::Unmount(point);
    EXPECT_TRUE(IsRequiredDiskMissing(task));
    fs::remove_all(base);
}

}  // namespace
}  // namespace qb
