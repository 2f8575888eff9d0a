// The folder monitor: the change kinds as inotify events, real watches on temporary
// folders (recursive, folders created later, the watch limit), and the start after a
// burst of changes on the task's start timer.
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ScheduleHarness.h"
#include "host/ManualMainThread.h"
#include "model/collection/TaskCollection.h"
#include "schedule/FoldersMonitor.h"
#include "schedule/StartupRuns.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness::Gate;

// ---- Change kinds ----

struct KindCase {
    const char* name;
    // Points at one change kind's flag, so the same loop can set it on fresh settings and on
    // combined ones.
    bool TFoldersMonitorSettings::*kind;
    // The bit that ChangeFilterOf must give for that kind alone.
    std::uint32_t filter;
};

TEST(FolderChangeFilter, EachKindGivesItsFilterBit) {
    // Each kind alone must give its own bit, and all kinds together give the OR of the bits.
    // Default settings give 0, and InotifyMaskOf(0) asks the kernel for nothing.
    const KindCase cases[] = {
        {"file name", &TFoldersMonitorSettings::MonitorFileName, 0x001},
        {"folder name", &TFoldersMonitorSettings::MonitorFolderName, 0x002},
        {"attributes", &TFoldersMonitorSettings::MonitorAttributes, 0x004},
        {"size", &TFoldersMonitorSettings::MonitorSize, 0x008},
        {"last write", &TFoldersMonitorSettings::MonitorLastWrite, 0x010},
        {"security", &TFoldersMonitorSettings::MonitorSecurity, 0x100},
    };
    TFoldersMonitorSettings all;
    std::uint32_t allBits = 0;
    for (const auto& c : cases) {
        TFoldersMonitorSettings one;
        one.*(c.kind) = true;
        EXPECT_EQ(ChangeFilterOf(one), c.filter) << c.name;
        all.*(c.kind) = true;
        allBits |= c.filter;
    }
    EXPECT_EQ(ChangeFilterOf(all), allBits);
    EXPECT_EQ(ChangeFilterOf(TFoldersMonitorSettings{}), 0u);
    EXPECT_EQ(InotifyMaskOf(0), 0u);
}

struct EventCase {
    const char* name;
    std::uint32_t filter;
    std::uint32_t event;
    // Whether IsWatchedChange counts this event for this filter.
    bool counts;
};

TEST(FolderChangeFilter, EventsCountOnlyForTheKindsAskedFor) {
    // Folder events carry IN_ISDIR and count only for folder names. IN_MODIFY counts for size or
    // last write. IN_ATTRIB counts for attributes, security or last write but not for size. A
    // queue overflow counts for any filter, and the IN_IGNORED case does not count.
    const EventCase cases[] = {
        {"file created, file names", kChangeFileName, IN_CREATE, true},
        {"file deleted, file names", kChangeFileName, IN_DELETE, true},
        {"file renamed away, file names", kChangeFileName, IN_MOVED_FROM, true},
        {"file renamed here, file names", kChangeFileName, IN_MOVED_TO, true},
        {"folder created, file names only", kChangeFileName, IN_CREATE | IN_ISDIR, false},
        {"folder created, folder names", kChangeFolderName, IN_CREATE | IN_ISDIR, true},
        {"file created, folder names only", kChangeFolderName, IN_CREATE, false},
        {"written, size", kChangeSize, IN_MODIFY, true},
        {"written, last write", kChangeLastWrite, IN_MODIFY, true},
        {"written, names only", kChangeFileName | kChangeFolderName, IN_MODIFY, false},
        {"mode changed, attributes", kChangeAttributes, IN_ATTRIB, true},
        {"owner changed, security", kChangeSecurity, IN_ATTRIB, true},
        {"time set, last write", kChangeLastWrite, IN_ATTRIB, true},
        {"mode changed, size only", kChangeSize, IN_ATTRIB, false},
        {"events lost, any kind", kChangeSecurity, IN_Q_OVERFLOW, true},
        {"watch removed", kChangeFileName, IN_IGNORED, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWatchedChange(c.filter, c.event), c.counts) << c.name;
        // The kernel is asked for every event the filter counts.
        if (c.counts && !(c.event & IN_Q_OVERFLOW)) {
            EXPECT_EQ(InotifyMaskOf(c.filter) & c.event & ~IN_ISDIR, c.event & ~IN_ISDIR) << c.name;
        }
    }
}

// ---- The monitor ----

class FoldersMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The root joins the process id and the test's name, so parallel runs and separate tests
        // do not share a folder. Any leftover from an earlier run is removed first.
        root_ = fs::temp_directory_path() /
                ("qb-monitor-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        // The task watches file names and starts at once, because DoWait is false unless a test
        // changes it. data_ owns the task and task_ points into it.
        auto owned = std::make_unique<TTask>();
        owned->FoldersMonitor.Use = true;
        owned->FoldersMonitor.MonitorFileName = true;
        owned->FoldersMonitor.DoWait = false;
        task_ = &data_.AddTask(std::move(owned));
    }
    void TearDown() override {
        monitor_.reset();
        fs::remove_all(root_);
    }

    // Builds a fresh monitor in place of any earlier one. The hooks count starts for this task
    // only and collect warnings, and watchLimit caps how many folders may be watched.
    TTaskFoldersMonitor& Monitor(std::size_t watchLimit = SIZE_MAX) {
        TTaskFoldersMonitor::Hooks hooks;
        hooks.StartScheduled = [this](TTask& task) {
            EXPECT_EQ(&task, task_);
            ++starts_;
        };
        hooks.LogWarning = [this](TTask&, const std::string& text) { warnings_.push_back(text); };
        hooks.WatchLimit = watchLimit;
        // Replacing monitor_ destroys the previous monitor, which the limit test relies on when it
        // re-arms.
        monitor_ = std::make_unique<TTaskFoldersMonitor>(*task_, loop_, timers_, hooks);
        return *monitor_;
    }
    std::string Folder(const std::string& relative = "") const {
        return relative.empty() ? root_.string() : (root_ / relative).string();
    }
    static void Touch(const std::string& path) { std::ofstream(path) << "x"; }
    // Handles the main loop's work until `done` holds; false after five seconds.
    bool PumpUntil(const std::function<bool()>& done) {
        // The loop sleeps 5 ms only when a pump found no work, so queued notifications are handled
        // without delay.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (loop_.pump() == 0) std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Moves the timers' clock on and runs what became due.
    void Wait(std::chrono::milliseconds by) {
        // The loop's clock is manual, so delayed starts fire only when a test moves it on.
        loop_.advanceClock(by);
        loop_.pump();
    }

    ManualMainThread loop_;
    TMainData data_;
    // timers_ uses loop_ and data_, and is declared after them so it is built after them.
    TaskStartTimers timers_{loop_, data_};
    TTask* task_ = nullptr;
    std::unique_ptr<TTaskFoldersMonitor> monitor_;
    int starts_ = 0;
    std::vector<std::string> warnings_;
    fs::path root_;
};

TEST_F(FoldersMonitorTest, RecursiveWatchSeesFilesAndFoldersCreatedLater) {
    fs::create_directories(Folder("old/inner"));
    TTaskFoldersMonitor& monitor = Monitor();
    // A trailing slash is accepted. With subfolders, the root, old and old/inner make three
    // watches.
    monitor.AddWatch(Folder() + "/", true);
    EXPECT_EQ(monitor.WatchCount(), 3u);

    Touch(Folder("top.txt"));
    ASSERT_TRUE(PumpUntil([&] { return starts_ > 0; }));

    // A folder tree made later is watched as it appears.
    fs::create_directories(Folder("new/deeper"));
    // new and new/deeper are added as they appear, taking the count from 3 to 5.
    ASSERT_TRUE(PumpUntil([&] { return monitor.WatchCount() == 5; }));
    // One more pump handles anything left from making the folders before starts_ is reset, so only
    // the new file's event is counted.
    loop_.pump();
    starts_ = 0;
    Touch(Folder("new/deeper/file.txt"));
    ASSERT_TRUE(PumpUntil([&] { return starts_ > 0; }));
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(FoldersMonitorTest, WatchWithoutSubfoldersWatchesTheFolderAlone) {
    fs::create_directories(Folder("sub"));
    TTaskFoldersMonitor& monitor = Monitor();
    monitor.AddWatch(Folder(), false);
    // Without subfolders only the given folder is watched, and a folder made later is not added.
    EXPECT_EQ(monitor.WatchCount(), 1u);
    fs::create_directories(Folder("later"));
    Touch(Folder("file.txt"));
    ASSERT_TRUE(PumpUntil([&] { return starts_ > 0; }));
    EXPECT_EQ(monitor.WatchCount(), 1u);
}

TEST_F(FoldersMonitorTest, NothingIsWatchedWithoutChangeKindsOrFolder) {
    // With no change kind chosen the filter is empty, so no watch is placed.
    task_->FoldersMonitor.MonitorFileName = false;
    TTaskFoldersMonitor& monitor = Monitor();
    monitor.AddWatch(Folder(), true);
    EXPECT_EQ(monitor.WatchCount(), 0u);

    task_->FoldersMonitor.MonitorSize = true;
    monitor.AddWatch(Folder("missing"), true);  // left unwatched, without a message
    EXPECT_EQ(monitor.WatchCount(), 0u);
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(FoldersMonitorTest, WatchLimitIsReportedOnceAtArmingAndForNewFolders) {
    fs::create_directories(Folder("a"));
    fs::create_directories(Folder("b"));
    fs::create_directories(Folder("c"));
    // The root plus a, b and c would need four watches. The limit stops at two and warns once,
    // naming the folder given to AddWatch.
    TTaskFoldersMonitor& monitor = Monitor(/*watchLimit=*/2);
    monitor.AddWatch(Folder(), true);
    EXPECT_EQ(monitor.WatchCount(), 2u);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("limit of watched folders"), std::string::npos) << warnings_[0];
    EXPECT_NE(warnings_[0].find(Folder()), std::string::npos) << warnings_[0];

    // After re-arming with room for one more, the next folder made meets the limit.
    monitor.StopWatches();
    // With b and c gone, the fresh monitor fits the root and a exactly within the limit of two.
    fs::remove_all(Folder("b"));
    fs::remove_all(Folder("c"));
    // This call replaces monitor_, so from here the test reads monitor_ instead of the earlier
    // reference.
    Monitor(/*watchLimit=*/2).AddWatch(Folder(), true);
    warnings_.clear();
    // A new folder would be a third watch, so the warning names it and the count stays at two.
    fs::create_directories(Folder("d"));
    ASSERT_TRUE(PumpUntil([&] { return !warnings_.empty(); }));
    EXPECT_NE(warnings_[0].find(Folder("d")), std::string::npos) << warnings_[0];
    EXPECT_EQ(monitor_->WatchCount(), 2u);
}

TEST_F(FoldersMonitorTest, StoppedWatchesStartNothing) {
    TTaskFoldersMonitor& monitor = Monitor();
    monitor.AddWatch(Folder(), true);
    Touch(Folder("one.txt"));
    // Give the notification time to be queued, then stop before it is handled.
    std::this_thread::sleep_for(100ms);
    // Stopping drops the queued notification along with the watches, so the pump after it starts
    // nothing.
    monitor.StopWatches();
    EXPECT_EQ(monitor.WatchCount(), 0u);
    loop_.pump();
    EXPECT_EQ(starts_, 0);
}

// ---- Starting the task ----

TEST_F(FoldersMonitorTest, BurstStartsTheTaskOnceAfterItsLastChange) {
    task_->FoldersMonitor.DoWait = true;
    task_->FoldersMonitor.WaitSeconds = 30;
    TTaskFoldersMonitor& monitor = Monitor();
    // Changes every 20 seconds for two minutes.
    for (int i = 0; i <= 6; ++i) {
        // Seven changes 20 s apart. Each comes before the 30 s wait runs out and restarts it, so
        // nothing starts.
        monitor.OnFolderChange();
        Wait(20s);
        EXPECT_EQ(starts_, 0) << "after change " << i;
    }
    // The last change was 20 s ago. Another 9 s makes 29 s, still short of 30, and the next second
    // reaches 30 for exactly one start.
    Wait(9s);
    EXPECT_EQ(starts_, 0);
    Wait(1s);
    EXPECT_EQ(starts_, 1);
    // The timer is spent once it fires, so a further minute brings no second start.
    Wait(60s);
    EXPECT_EQ(starts_, 1);
}

TEST_F(FoldersMonitorTest, WithoutWaitEveryNotificationStartsAndUnusedMonitorNone) {
    TTaskFoldersMonitor& monitor = Monitor();
    // Without DoWait each change starts the task at once, and no timer is left pending.
    monitor.OnFolderChange();
    monitor.OnFolderChange();
    EXPECT_EQ(starts_, 2);
    EXPECT_FALSE(timers_.IsPending(*task_));

    // With Use off the change is ignored even though DoWait is on, so nothing fires after a
    // minute.
    task_->FoldersMonitor.Use = false;
    task_->FoldersMonitor.DoWait = true;
    monitor.OnFolderChange();
    Wait(60s);
    EXPECT_EQ(starts_, 2);
}

TEST_F(FoldersMonitorTest, FolderChangeReplacesAnotherPendingDelayedStart) {
    task_->FoldersMonitor.DoWait = true;
    task_->FoldersMonitor.WaitSeconds = 5;
    TTaskFoldersMonitor& monitor = Monitor();
    int startupStarts = 0;
    // A 60 s start for the same task is armed first. The folder change's 5 s start replaces it, so
    // the earlier callback never runs.
    timers_.Arm(*task_, 60s, [&](TTask&) { ++startupStarts; });
    monitor.OnFolderChange();
    Wait(5s);
    EXPECT_EQ(starts_, 1);
    Wait(60s);
    EXPECT_EQ(startupStarts, 0);
}

// ---- Through the run engine ----

class FolderMonitorRunTest : public harness::ScheduleHarness {
  protected:
    void TearDown() override {
        // Watches go before the start timers they arm.
        for (auto& task : Data.Tasks) task->SetFolderWatcher(nullptr);
        ScheduleHarness::TearDown();
    }
    TTask& WatchedTask(const std::string& name) {
        // NewTask leaves the task in the harness's own list. It is moved into Data.Tasks, the list
        // TearDown walks to clear watchers.
        NewTask(name);
        Data.Tasks.push_back(std::move(Tasks.back()));
        Tasks.pop_back();
        TTask& task = *Data.Tasks.back();
        task.FoldersMonitor.Use = true;
        task.FoldersMonitor.MonitorFileName = true;
        task.FoldersMonitor.DoWait = true;
        task.FoldersMonitor.WaitSeconds = 30;
        // The monitor's starts go through the runner's StartScheduled, and its delayed starts use
        // the startup timers shared with the run engine.
        task.SetFolderWatcher(MakeFoldersMonitor(task, Loop, Startup->StartTimers(),
                                                 [this](TTask& t) { Runner->StartScheduled(t); }));
        // Arms the watches once the watcher is attached to the task.
        task.RestartFoldersMonitor();
        return task;
    }
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (Loop.pump() == 0) std::this_thread::sleep_for(5ms);
        }
        return true;
    }
};

TEST_F(FolderMonitorRunTest, NewSourceFileRunsTheTaskAfterTheWait) {
    TTask& task = WatchedTask("Watched");
    harness::WriteFile(Source(task) + "new.txt", "fresh");
    // A new file in the source folder arms the 30 s start. After 29 s nothing has run, and the
    // last second starts the run.
    ASSERT_TRUE(PumpUntil([&] { return Startup->StartTimers().IsPending(task); }));
    Loop.advanceClock(29s);
    Loop.pump();
    EXPECT_TRUE(Finished.empty());
    Loop.advanceClock(1s);
    Loop.pump();
    // Lets the started run complete, so Finished and the log can be checked.
    FinishRuns();
    EXPECT_EQ(Finished, std::vector<std::string>{"Watched"});
    EXPECT_TRUE(Logged(task, "Task finished."));
}

TEST_F(FolderMonitorRunTest, ChangeDuringARunIsRefusedAsAlreadyRunning) {
    TTask& task = WatchedTask("Watched");
    // DoWait is switched off after the watcher was set up, and the change then starts the task at
    // once.
    task.FoldersMonitor.DoWait = false;
    Gate gate;
    // The gate holds the manual run open, so the folder change arrives while it is still running.
    Hooks->OnOpen = [&gate](TaskRunServices&) { gate.Wait(); };
    ASSERT_TRUE(Runner->Start(task, /*manual=*/true));
    harness::WriteFile(Source(task) + "during.txt", "x");
    EXPECT_TRUE(PumpUntil(
        [&] { return Logged(task, "WARNING: Already running."); }));  // the gate must open
    gate.Open();
    FinishRuns();
    // Only the manual run finishes; the refused start adds none.
    EXPECT_EQ(Finished.size(), 1u);
}

}  // namespace
}  // namespace qb
