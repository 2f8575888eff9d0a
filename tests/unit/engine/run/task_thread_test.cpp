// Run control: the start and its refusals, the run queue, stop and suspension, the run
// lock, the worker's services, and the main loop the engine runs on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "RunHarness.h"
#include "common/Utils.h"
#include "engine/run/TaskRunLock.h"

namespace qb {
namespace {

using harness::Gate;
using harness::RunHarness;
using harness::WriteFile;

// Uses RunHarness unchanged; the tests reach the runner, main loop, hooks, host and recorded
// outcomes through it.
class TaskRunControlTest : public RunHarness {};

TEST_F(TaskRunControlTest, ManualRunLogsStartAndFinishAndReleasesEverything) {
    TTask& task = NewTask("Plain");
    // A source file gives the run something to process, so its log ends with the plain finish
    // line.
    WriteFile(Source(task) + "a.txt", "alpha");
    ASSERT_TRUE(RunToEnd(task));

    const auto log = Log(task);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Task started.");
    EXPECT_EQ(log.back(), "Task finished.");
    EXPECT_FALSE(task.Running);
    EXPECT_EQ(task.Thread, nullptr);
    EXPECT_EQ(Runner->RunningCount(), 0);
    EXPECT_GT(task.LastRun, 0.0);
    EXPECT_FALSE(Outcomes[&task].Aborted);
    // The run lock is free again: another program could run the task now.
    TaskRunLock lock;
    std::string problem;
    // Acquired here shows the finished run no longer holds the task's lock file.
    EXPECT_EQ(lock.TryAcquire(task.ID, problem), TaskRunLock::Outcome::Acquired);
}

TEST_F(TaskRunControlTest, StartOfARunningTaskIsRefusedAndLeavesTheRunAlone) {
    TTask& task = NewTask("Busy");
    WriteFile(Source(task) + "a.txt", "alpha");
    Gate gate;
    // The hook parks the worker on the gate, keeping the run alive while a second start is tried;
    // AwaitArrival waits until the worker is parked.
    Hooks->OnOpen = [&](TaskRunServices&) { gate.Wait(); };
    ASSERT_TRUE(Runner->Start(task, true));
    gate.AwaitArrival();

    // A refused second start logs a warning but leaves the running state and thread untouched.
    EXPECT_FALSE(Runner->Start(task, true));
    EXPECT_EQ(Log(task).back(), "WARNING: Already running.");
    EXPECT_TRUE(task.Running);
    EXPECT_NE(task.Thread, nullptr);

    gate.Open();
    // Pumps the main loop until an outcome for this task has been recorded.
    Loop.processUntil([&] { return Outcomes.count(&task) != 0; });
    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(Log(task).back(), "Task finished.");
}

TEST_F(TaskRunControlTest, RunLockHeldElsewhereRefusesTheStart) {
    // Another program running the task holds its lock file.
    TTask& task = NewTask("Elsewhere");
    TaskRunLock other;
    std::string problem;
    // Holding the lock from the test makes the task look as if another program were running it.
    ASSERT_EQ(other.TryAcquire(task.ID, problem), TaskRunLock::Outcome::Acquired);

    EXPECT_FALSE(Runner->Start(task, true));
    // Only the warning is logged: the refusal comes before "Task started.".
    EXPECT_EQ(Log(task), std::vector<std::string>{"WARNING: Already running."});
    EXPECT_FALSE(task.Running);
}

TEST_F(TaskRunControlTest, RunLockPathCannotLeaveTheLockFolder) {
    // An ID with "../" parts must still give a path that begins with the locks folder.
    const std::string path = TaskRunLock::PathFor("../../etc/x");
    EXPECT_EQ(path.rfind(StateDir() + "locks/", 0), 0u);
    // The search starts after the state folder, so only a ".." added by the task ID would count.
    EXPECT_EQ(path.find("/..", StateDir().size()), std::string::npos);
}

TEST_F(TaskRunControlTest, ErrorFlagBlocksTriggeredStartsUntilAManualStart) {
    TTask& task = NewTask("Flagged");
    task.ErrorFlag = true;
    task.ErrorFlagTime = Now();

    // With the error flag set, a scheduled start and a non-manual Start are both refused, without
    // any log line.
    EXPECT_FALSE(Runner->StartScheduled(task));
    EXPECT_FALSE(Runner->Start(task, false));
    EXPECT_TRUE(Log(task).empty());

    // A manual start runs despite the flag and clears it.
    ASSERT_TRUE(RunToEnd(task, true));
    EXPECT_FALSE(task.ErrorFlag);
    EXPECT_EQ(Log(task).back(), "Task finished.");
}

TEST_F(TaskRunControlTest, DisabledSchedulerSkipsTriggeredStartsOnly) {
    UpdateOptions([](TOptions& o) { o.Main.DisableScheduler = true; });
    TTask& task = NewTask("Paused");
    EXPECT_FALSE(Runner->StartScheduled(task));
    // A skipped scheduled start still sets LastRun, though the task never ran.
    EXPECT_GT(task.LastRun, 0.0);
    EXPECT_EQ(Log(task),
              std::vector<std::string>{
                  "WARNING: Task start time skipped because of disabled scheduler! Click "
                  "\"Disable Scheduler\" on the toolbar to resume scheduling in future."});
    // Manual starts are not affected by the disabled scheduler.
    EXPECT_TRUE(RunToEnd(task, true));
}

// One refused configuration: its name labels the case, and arrange breaks an otherwise valid task.
struct ValidationCase {
    const char* name;
    std::function<void(TTask&, const std::string& root)> arrange;
    std::string expected;  // the whole level-7 line after "ERROR: "
};

class ValidationTest : public RunHarness, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(ValidationTest, RefusedStartFlagsTheTaskAndLogsEveryProblem) {
    TTask& task = NewTask("Invalid");
    // The root is passed so cases can build paths inside the test tree.
    GetParam().arrange(task, Root);
    const std::string expected = GetParam().expected;
    EXPECT_FALSE(Runner->Start(task, true));
    EXPECT_TRUE(task.ErrorFlag);
    EXPECT_FALSE(task.Running);
    // LastRun stays 0 after a refused validation, unlike after a scheduler skip.
    EXPECT_EQ(task.LastRun, 0.0);
    // Every problem goes into one ERROR line, between the start and abort lines.
    EXPECT_EQ(Log(task),
              (std::vector<std::string>{"Task started.", "ERROR: " + expected, "Task ABORTED!"}));
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, ValidationTest,
    ::testing::Values(
        ValidationCase{"NoSource", [](TTask& t, const std::string&) { t.SourceFolders.clear(); },
                       "No source folder(s) defined!"},
        ValidationCase{"SeveralProblems",
                       [](TTask& t, const std::string&) {
                           t.SourceFolders.clear();
                           t.DestLocal = "";
                       },
                       "No source folder(s) defined!; Invalid destination folder ()!"},
        ValidationCase{
            "DestinationBelowSource",
            [](TTask& t, const std::string& root) { t.DestLocal = root + "Invalid/src/backup/"; },
            "Destination folder can't be placed under Source folder path!"},
        ValidationCase{"RelativeSource",
                       [](TTask& t, const std::string&) { t.SourceFolders[0].Folder = "docs/"; },
                       "Invalid source folder (docs/)!"},
        ValidationCase{"OneArchiveWithoutName",
                       [](TTask& t, const std::string&) {
                           // A single archive needs a name; a name of blanks counts as none and is
                           // quoted unchanged.
                           t.CompressUse = true;
                           t.CompressSeparate = false;
                           t.CompressFilename = "  ";
                       },
                       "Invalid archive file name \"  \"!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskRunControlTest, SiblingFolderWithLongerNameIsNotBelowTheSource) {
    TTask& task = NewTask("Data");
    // A plain prefix check would wrongly take src2 for a folder below src; the check must compare
    // whole path parts.
    task.DestLocal = Root + "Data/src2/";  // begins with ".../src" but is no folder below it
    // An empty string from ValidateForRun means no problems were found.
    EXPECT_EQ(ValidateForRun(task), "");
}

TEST_F(TaskRunControlTest, StopAnswerInTheStartDialogEndsTheStartWithoutAThread) {
    TTask& task = NewTask("Asked");
    task.EventAlerts.UseDefault = false;
    // With UseDefault off, the task's own alert settings apply, and these ask for a dialog at the
    // start of manual runs.
    task.EventAlerts.Alerts.Of(TRunKind::Manual, TAlertEvent::Start).Dialog = true;
    // The host answers the first question with arStop.
    Host.Answers = {arStop};

    EXPECT_FALSE(Runner->Start(task, true));
    ASSERT_EQ(Host.Questions.size(), 1u);
    EXPECT_EQ(Host.Questions[0].Kind, akStart);
    EXPECT_EQ(Host.Questions[0].Buttons, "CS");
    // Answering stop logs a start and an abort, creates no thread, and still sets LastRun.
    EXPECT_EQ(Log(task), (std::vector<std::string>{"Task started.", "Task ABORTED!"}));
    EXPECT_FALSE(task.Running);
    EXPECT_GT(task.LastRun, 0.0);
    EXPECT_EQ(Runner->RunningCount(), 0);
}

TEST_F(TaskRunControlTest, NoDialogIsShownWhenTheAlertSettingsWantNone) {
    TTask& task = NewTask("Quiet");
    task.EventAlerts.UseDefault = false;
    // Empty alert settings ask for no dialog at any event.
    task.EventAlerts.Alerts = TAlertSettings{};
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_TRUE(Host.Questions.empty());
}

TEST_F(TaskRunControlTest, StopEndsTheRunWithAbortedAndNoTotals) {
    TTask& task = NewTask("Stopped");
    WriteFile(Source(task) + "a.txt", "alpha");
    // synchronize runs Stop on the main loop and waits for it, so the stop is in place before the
    // worker leaves the hook.
    Hooks->OnOpen = [&](TaskRunServices&) { Loop.synchronize([&] { Runner->Stop(task); }); };
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_TRUE(Outcomes[&task].Aborted);
    const auto log = Log(task);
    EXPECT_EQ(log.back(), "Task ABORTED!");
    // An aborted run writes no "Log summary:" line; rfind with position 0 tests for that prefix.
    for (const auto& line : log) EXPECT_EQ(line.rfind("Log summary:", 0), std::string::npos);
    // An aborted run makes no storage call whose name begins with Close.
    EXPECT_TRUE(Storage->CallsStartingWith("Close").empty());
}

TEST_F(TaskRunControlTest, SuspendAndResumeAreLoggedAndTheRunCompletes) {
    TTask& task = NewTask("Paused");
    WriteFile(Source(task) + "a.txt", "alpha");
    WriteFile(Source(task) + "b.txt", "beta");
    int putFiles = 0;
    Hooks->OnPutFile = [&](TaskRunServices&, const std::string&) {
        // Suspended inside the first file, resumed (from the main thread) while parked.
        if (++putFiles != 1) return;
        Loop.synchronize([&] {
            Runner->SetSuspended(task, true);
            EXPECT_TRUE(Runner->IsSuspended(task));
            EXPECT_TRUE(task.Thread->RunSnapshot().Suspended);
            // post only queues the resume, so synchronize returns first and the worker parks
            // before the main loop runs it.
            Loop.post([&] { Runner->SetSuspended(task, false); });
        });
    };
    ASSERT_TRUE(RunToEnd(task));
    const auto log = Log(task);
    const int suspended = IndexOf(
        log,
        "WARNING: The Task is suspended! Click \"Suspend/Resume\" on the toolbar to resume Task.");
    const int resumed = IndexOf(log, "WARNING: The Task is unsuspended!");
    EXPECT_GE(suspended, 0);
    // The resume line must come after the suspend line, and both files must still be processed.
    EXPECT_GT(resumed, suspended);
    EXPECT_EQ(putFiles, 2);
    EXPECT_EQ(log.back(), "Task finished.");
}

TEST_F(TaskRunControlTest, GlobalSuspendStartsParkedAndStopStillEndsTheRun) {
    UpdateOptions([](TOptions& o) { o.Main.Suspend = true; });
    TTask& task = NewTask("Parked");
    WriteFile(Source(task) + "a.txt", "alpha");
    ASSERT_TRUE(Runner->Start(task, true));
    // With the global option set, the run is suspended from its start, and a warning says so.
    EXPECT_TRUE(Runner->IsSuspended(task));
    EXPECT_EQ(Log(task).back(),
              "WARNING: Starting Task in Suspended Mode! Click \"Global Suspend\" on the toolbar "
              "to resume suspended "
              "operations.");
    // A stop does not wait for a resume.
    Runner->Stop(task);
    // The stop ends the parked run without any resume.
    Loop.processUntil([&] { return Outcomes.count(&task) != 0; });
    EXPECT_TRUE(Outcomes[&task].Aborted);
}

TEST_F(TaskRunControlTest, FollowGlobalSuspendResumesAnIndividuallySuspendedRun) {
    TTask& task = NewTask("Follower");
    Gate gate;
    Hooks->OnOpen = [&](TaskRunServices&) { gate.Wait(); };
    ASSERT_TRUE(Runner->Start(task, true));
    gate.AwaitArrival();
    Runner->SetSuspended(task, true);
    const std::size_t lines = Log(task).size();
    // The task takes the global setting, which is clear, so its own suspension is lifted.
    Runner->FollowGlobalSuspend(task);  // "Suspend" is clear
    EXPECT_FALSE(Runner->IsSuspended(task));
    EXPECT_EQ(Log(task).size(), lines);  // no line for the global toggle
    gate.Open();
    Loop.processUntil([&] { return Outcomes.count(&task) != 0; });
}

TEST_F(TaskRunControlTest, SuspensionStopsAndContinuesTheRunsChildPrograms) {
    TTask& task = NewTask("Child");
    Gate gate;
    pid_t child = -1;
    Hooks->OnOpen = [&](TaskRunServices& run) {
        // The child waits in pause until signalled; registering it lets suspending the run stop
        // and continue it.
        child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        run.RegisterChildProcess(child);
        gate.Wait();
        run.UnregisterChildProcess(child);
    };
    ASSERT_TRUE(Runner->Start(task, true));
    gate.AwaitArrival();
    auto state = [&](int options) {
        int status = 0;
        // Without WNOHANG, waitpid blocks until the child reports the state the options ask for: a
        // stop under WUNTRACED, a continue under WCONTINUED.
        return ::waitpid(child, &status, options) == child ? status : -1;
    };
    Runner->SetSuspended(task, true);
    const int stopped = state(WUNTRACED);
    EXPECT_TRUE(WIFSTOPPED(stopped));
    Runner->SetSuspended(task, false);
    const int continued = state(WCONTINUED);
    EXPECT_TRUE(WIFCONTINUED(continued));
    ::kill(child, SIGKILL);
    state(0);
    gate.Open();
    Loop.processUntil([&] { return Outcomes.count(&task) != 0; });
}

// ---- The worker's services ----

TEST_F(TaskRunControlTest, RetriesLeftTakesTheTighterLimit) {
    TTask& task = NewTask("Retries");
    WriteFile(Source(task) + "a.txt", "alpha");  // no "nothing to do" warning
    task.MaxNumberOfRetries = 3;
    task.MaxNumberBeforeStop = 5;
    std::vector<std::int32_t> seen;
    // RetriesLeft is the lower of the retries left since the last reset and the errors left before
    // a stop: after two errors, min(3 - 2, 5 - 2) gives 1; after six, both go negative and 0 is
    // returned.
    Hooks->OnOpen = [&](TaskRunServices& run) {
        seen.push_back(run.RetriesLeft());  // 3
        run.LogEvent(llError, "one");
        run.LogEvent(llError, "two");
        seen.push_back(run.RetriesLeft());  // min(1, 3)
        run.ResetRetryErrors();
        seen.push_back(run.RetriesLeft());  // min(3, 3)
        run.LogEvent(llError, "three");
        run.LogEvent(llError, "four");
        run.LogEvent(llWarning, "not counted");
        seen.push_back(run.RetriesLeft());  // min(1, 1)
        run.LogEvent(llError, "five");
        run.LogEvent(llError, "six");
        seen.push_back(run.RetriesLeft());  // never below 0
    };
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(seen, (std::vector<std::int32_t>{3, 1, 3, 1, 0}));
    // ResetRetryErrors clears only the retry count; the run's totals keep all six errors and the
    // one warning.
    EXPECT_EQ(Outcomes[&task].Errors, 6);
    EXPECT_EQ(Outcomes[&task].Warnings, 1);
}

TEST_F(TaskRunControlTest, StatusBarIsRefreshedOnlyWhenProgressChanges) {
    TTask& task = NewTask("Progress");
    int during = -1;
    Hooks->OnOpen = [&](TaskRunServices& run) {
        int start = 0;
        // The counter is read through synchronize, so Host is only touched from the main loop.
        Loop.synchronize([&] { start = Host.StatusBarUpdates; });
        run.SetProgress("Copying x", 100);
        run.SetProgress("Copying x", 100);  // same: no refresh
        run.AddProgress(0);                 // nothing added: no refresh
        run.AddProgress(10);
        run.SetProgressDone(10);  // unchanged: no refresh
        run.SetProgressDone(40);
        Loop.synchronize([&] {
            during = Host.StatusBarUpdates - start;
            const auto snapshot = task.Thread->RunSnapshot();
            EXPECT_EQ(snapshot.StatusText, "Copying x");
            EXPECT_EQ(snapshot.ProgressDone, 40u);
            EXPECT_EQ(snapshot.ProgressTotal, 100u);
        });
    };
    ASSERT_TRUE(RunToEnd(task));
    // Three changes; refreshes still queued when the next change comes are shared.
    EXPECT_GE(during, 1);
    EXPECT_LE(during, 3);
}

TEST_F(TaskRunControlTest, PriorityOptionSetsTheWorkersNiceValue) {
    UpdateOptions([](TOptions& o) { o.TaskDefaults.CpuPerformance = cpIdle; });
    TTask& task = NewTask("Idle");
    int nice = -100;
    Hooks->OnOpen = [&](TaskRunServices&) {
        // errno is cleared because -1 can be a valid getpriority result, and errno is the only way
        // to tell it from a failure.
        errno = 0;
        nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    };
    ASSERT_TRUE(RunToEnd(task));
    // cpIdle gives the worker thread nice 19.
    EXPECT_EQ(nice, 19);
    // Only the worker changed: the main thread keeps its own priority.
    EXPECT_NE(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))), 19);
}

TEST_F(TaskRunControlTest, PauseForEndsEarlyOnStop) {
    TTask& task = NewTask("Pause");
    bool stoppedEarly = false;
    Hooks->OnOpen = [&](TaskRunServices& run) {
        // Terminate called from the worker makes PauseFor return true at once instead of waiting.
        run.Terminate();
        stoppedEarly = run.PauseFor(3'600'000);  // an hour: returns at once when stopped
    };
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_TRUE(stoppedEarly);
    // A run that is terminated this way counts as aborted.
    EXPECT_TRUE(Outcomes[&task].Aborted);
}

// ---- The main loop ----

TEST(ManualMainThreadTest, SynchronizeRunsOnTheMainThreadAndWaits) {
    ManualMainThread loop;
    std::thread::id ranOn;
    bool done = false;
    std::thread worker([&] {
        // synchronize blocks the worker until the test thread pumps the loop; post returns without
        // waiting.
        loop.synchronize([&] { ranOn = std::this_thread::get_id(); });
        loop.post([&] { done = true; });
    });
    loop.processUntil([&] { return done; });
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // The test thread that pumps the loop counts as its current thread.
    EXPECT_TRUE(loop.isCurrent());
}

TEST(ManualMainThreadTest, SynchronizeHandsExceptionsToTheCaller) {
    ManualMainThread loop;
    bool caught = false, done = false;
    std::thread worker([&] {
        try {
            // The exception thrown on the main thread is thrown again from the worker's
            // synchronize call.
            loop.synchronize([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
        loop.post([&] { done = true; });
    });
    loop.processUntil([&] { return done; });
    worker.join();
    EXPECT_TRUE(caught);
}

TEST(ManualMainThreadTest, TimersFireWhenTheirClockHasCome) {
    ManualMainThread loop;
    int single = 0, periodic = 0;
    auto once = loop.newTimer([&] { ++single; });
    auto every = loop.newTimer([&] { ++periodic; });
    once->start(std::chrono::minutes(5), false);
    every->start(std::chrono::seconds(5), true);
    // The loop's clock only moves through advanceClock, so nothing is due yet and pump returns 0.
    EXPECT_EQ(loop.pump(), 0);
    loop.advanceClock(std::chrono::seconds(5));
    loop.pump();
    EXPECT_EQ(periodic, 1);
    EXPECT_EQ(single, 0);
    // A 5-minute jump fires the 5-second timer once, not sixty times, bringing it to 2.
    loop.advanceClock(std::chrono::minutes(5));
    loop.pump();
    EXPECT_EQ(single, 1);
    EXPECT_FALSE(once->isActive());
    EXPECT_TRUE(every->isActive());
    every.reset();  // destroying a timer stops it
    loop.advanceClock(std::chrono::minutes(5));
    loop.pump();
    // After the reset, another 5 minutes leaves the periodic count at 2.
    EXPECT_EQ(periodic, 2);
}

TEST(ManualMainThreadTest, NestedWaitsEndInsideOut) {
    ManualMainThread loop;
    std::vector<std::string> order;
    bool outerDone = false, innerDone = false;
    loop.post([&] {
        loop.post([&] { innerDone = true; });
        // A nested processUntil inside a posted task pumps the loop until the inner task has run,
        // so the inner wait ends before the outer one.
        loop.processUntil([&] { return innerDone; });
        order.push_back("inner");
        outerDone = true;
    });
    loop.processUntil([&] { return outerDone; });
    order.push_back("outer");
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
}

}  // namespace
}  // namespace qb
