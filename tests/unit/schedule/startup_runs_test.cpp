// Start-up and shut-down runs: which rule governs a task, the delayed starts on the
// task's start timer, the shut-down time limit, and the disabled scheduler.
#include <gtest/gtest.h>

#include <chrono>

#include "ScheduleHarness.h"
#include "model/settings/Settings.h"

namespace qb {
namespace {

using harness::Gate;
using harness::ScheduleHarness;
using namespace std::chrono_literals;

// Fixture that adds to ScheduleHarness the rule builders and the gate hook used by the start-up
// and shut-down tests below.
class StartupRunsTest : public ScheduleHarness {
  protected:
    // Moves the main loop's timers on and runs what became due.
    void Wait(std::chrono::milliseconds by) {
        // The clock moves before the pump so that timers falling due at the new time run in this
        // call; pumping first would run nothing new until the next Wait.
        Loop.advanceClock(by);
        Loop.pump();
    }
    static TTaskScheduleItem StartupRule(TScheduleKind kind, bool wait, int seconds) {
        // Both the system and the program start-up fields get the same values, so this one builder
        // serves rows of either kind in StartupDelayTest.
        TTaskScheduleItem rule = Rule(kind);
        rule.AtSystemStartupWait = rule.AtProgramStartupWait = wait;
        rule.AtSystemStartupWaitSecValue = rule.AtProgramStartupWaitSecValue = seconds;
        return rule;
    }
    static TTaskScheduleItem Shutdown(bool limit, int seconds) {
        // With limit true and 180 seconds, ShutdownLimitStopsTheRunItStarted expects the run to be
        // aborted once 180 s have passed on the loop's clock.
        TTaskScheduleItem rule = Rule(skAtSystemShutdown);
        rule.SystemShutdownLimitExecTime = limit;
        rule.SystemShutdownMaxSec = seconds;
        return rule;
    }
    // Blocks every run of `task` at the opening of its storage until `gate` opens.
    void HoldRunsOf(TTask& task, Gate& gate) {
        // The run's task is matched by address, so runs of other tasks pass straight through; task
        // and gate are captured by reference, which is why each test opens the gate and finishes
        // its runs before they go out of scope.
        Hooks->OnOpen = [&task, &gate](TaskRunServices& run) {
            if (&run.Task() == &task) gate.Wait();
        };
    }
};

// One row: arrange changes the three-rule schedule built in the test, and expectedIndex names the
// rule EventRuleOf must then return.
struct EventRuleCase {
    const char* name;
    std::function<void(TTask&)> arrange;
    int expectedIndex;  // the governing rule's position; -1: the task takes no part
};

class EventRuleTest : public ::testing::TestWithParam<EventRuleCase> {};

// The schedule is [system start-up with a 10 s value, hourly, a copy of the first with its wait
// turned off], so with nothing changed the rule at index 2 is the one expected back.
TEST_P(EventRuleTest, LastEnabledRuleOfTheKindGovernsAnIdleUnflaggedTask) {
    TTask task;
    TTaskScheduleItem first;
    first.Kind = skAtSystemStartup;
    first.AtSystemStartupWaitSecValue = 10;
    TTaskScheduleItem hourly;
    hourly.Kind = skHourly;
    // The copy keeps the kind and the seconds, so the two start-up rules differ only in
    // AtSystemStartupWait and can be told apart only by address.
    TTaskScheduleItem last = first;
    last.AtSystemStartupWait = false;
    task.Schedule = {first, hourly, last};
    GetParam().arrange(task);
    // The result points into task.Schedule, which is why the expectations compare addresses and
    // not rule values.
    const TTaskScheduleItem* rule = EventRuleOf(task, skAtSystemStartup);
    if (GetParam().expectedIndex < 0)
        EXPECT_EQ(rule, nullptr);
    else
        EXPECT_EQ(rule, &task.Schedule[static_cast<std::size_t>(GetParam().expectedIndex)]);
}

// Rows cover both start-up rules enabled, only the first, neither, a flagged task, a running task,
// and a schedule holding no start-up rule at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventRuleTest,
    ::testing::Values(
        EventRuleCase{"LastOfTwo", [](TTask&) {}, 2},
        EventRuleCase{"DisabledLastLeavesTheFirst", [](TTask& t) { t.Schedule[2].Enabled = false; },
                      0},
        EventRuleCase{"NoneEnabled",
                      [](TTask& t) { t.Schedule[0].Enabled = t.Schedule[2].Enabled = false; }, -1},
        EventRuleCase{"Flagged", [](TTask& t) { t.ErrorFlag = true; }, -1},
        EventRuleCase{"Running", [](TTask& t) { t.Running = true; }, -1},
        EventRuleCase{"OtherKindOnly",
                      [](TTask& t) {
                          // Erasing the front drops index 0 and pop_back then drops the old index
                          // 2, leaving only the hourly rule.
                          t.Schedule.erase(t.Schedule.begin());
                          t.Schedule.pop_back();
                      },
                      -1}),
    [](const auto& info) { return std::string(info.param.name); });

// One row: the event kind, whether the rule waits, and the wait in seconds.
struct DelayCase {
    const char* name;
    TScheduleKind kind;
    bool wait;
    int seconds;
};

class StartupDelayTest : public StartupRunsTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(StartupDelayTest, StartsAtOnceOrAfterTheRulesWait) {
    const DelayCase& c = GetParam();
    TTask& task = AddTask("Event", StartupRule(c.kind, c.wait, c.seconds));
    // This task has only an hourly rule, so the event run must request "Event" alone.
    AddTask("Other", Hourly(1));  // no event rule: takes no part
    if (c.kind == skAtSystemStartup)
        Data.RunAtSystemStartup();
    else
        Data.RunAtProgramStartup();

    // With a wait, nothing is requested at once and the start sits on the task's start timer; one
    // second short of the wait (89 s of 90) still nothing, and the last second brings the request.
    // Without a wait the request is already there when the event call returns.
    if (c.wait) {
        EXPECT_TRUE(StartRequests.empty());
        EXPECT_TRUE(Startup->StartTimers().IsPending(task));
        Wait(std::chrono::seconds(c.seconds) - 1s);
        EXPECT_TRUE(StartRequests.empty());
        Wait(1s);
    }
    EXPECT_EQ(StartRequests, std::vector<std::string>{"Event"});
    // Once the delayed start has fired, the timer no longer holds anything for the task.
    EXPECT_FALSE(Startup->StartTimers().IsPending(task));
    // The run has to finish before its log can end with the finished line.
    FinishRuns();
    EXPECT_EQ(Log(task).back(), "Task finished.");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupDelayTest,
    ::testing::Values(DelayCase{"SystemStartupDefaultWait", skAtSystemStartup, true, 90},
                      DelayCase{"SystemStartupAtOnce", skAtSystemStartup, false, 90},
                      DelayCase{"ProgramStartupDefaultWait", skAtProgramStartup, true, 30},
                      DelayCase{"ProgramStartupAtOnce", skAtProgramStartup, false, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// The scheduler is marked as started at system start-up, then an event task with a 90 s wait and
// an hourly task are added before the event run.
TEST_F(StartupRunsTest, SystemStartupRunDoesNotWaitForTheSchedulePause) {
    Sched->SetStartedAtSystemStartup(true);
    AddTask("AtLogOn", StartupRule(skAtSystemStartup, true, 90));
    AddTask("Hourly", Hourly(1));
    Data.RunAtSystemStartup();
    // 18 ticks of 5 s bring the clock to exactly 90 s, so the delayed start fires in the last pump
    // while the hourly task is never requested during this time.
    for (int tick = 0; tick < 18; ++tick) {  // 90 seconds of ticks
        Sched->ScheduleTick();
        Wait(5s);
    }
    EXPECT_EQ(StartRequests, std::vector<std::string>{"AtLogOn"});
    FinishRuns();
}

TEST_F(StartupRunsTest, DisabledSchedulerSuppressesEventRuns) {
    // The option is set before the event run, so the run is refused: the task stays idle and logs
    // exactly one entry.
    UpdateOptions([](TOptions& o) { o.Main.DisableScheduler = true; });
    TTask& task = AddTask("AtLogOn", StartupRule(skAtSystemStartup, false, 0));
    Data.RunAtSystemStartup();
    EXPECT_FALSE(task.Running);
    EXPECT_EQ(Log(task).size(), 1u);
    // rfind with position 0 tests that the entry begins with the warning, whatever follows it.
    EXPECT_EQ(Log(task).front().rfind(
                  "WARNING: Task start time skipped because of disabled scheduler!", 0),
              0u);
}

TEST_F(StartupRunsTest, PendingStartOfADeletedTaskIsDropped) {
    TTask& task = AddTask("Gone", StartupRule(skAtProgramStartup, true, 30));
    Data.RunAtProgramStartup();
    ASSERT_TRUE(Startup->StartTimers().IsPending(task));
    ASSERT_TRUE(Data.DeleteTask(task).Done);
    // 31 s is one second past the 30 s wait, so a start that outlived the deletion would have been
    // requested by now.
    Wait(31s);
    EXPECT_TRUE(StartRequests.empty());
}

TEST_F(StartupRunsTest, ArmingAgainReplacesThePendingAction) {
    TTask& task = AddTask("Twice", Hourly(1));
    std::vector<std::string> fired;
    // Arming the same task again replaces this action, so nothing fires at the 10 s mark.
    Startup->StartTimers().Arm(task, 10s, [&](TTask&) { fired.push_back("first"); });
    const auto second =
        Startup->StartTimers().Arm(task, 20s, [&](TTask&) { fired.push_back("second"); });
    // The token passed differs from the one Arm just returned, so the 20 s action stays armed.
    Startup->StartTimers().Cancel(task, second - 1);  // a stale token changes nothing
    Wait(10s);
    EXPECT_TRUE(fired.empty());
    // The second Wait brings the clock to 20 s, when only the replacing action runs.
    Wait(10s);
    EXPECT_EQ(fired, std::vector<std::string>{"second"});
}

TEST_F(StartupRunsTest, ShutdownLimitStopsTheRunItStarted) {
    TTask& task = AddTask("AtShutdown", Shutdown(true, 180));
    Gate gate;
    HoldRunsOf(task, gate);
    Data.RunAtSystemShutdown();
    ASSERT_TRUE(task.Running);
    // Waiting for arrival makes sure the run has started and is blocked before the clock moves; at
    // 179 s the limit is still pending and the 180th second fires it, and only then is the gate
    // opened so the run sees the abort.
    gate.AwaitArrival();
    Wait(179s);
    EXPECT_TRUE(Startup->StartTimers().IsPending(task));
    Wait(1s);
    gate.Open();
    FinishRuns();
    EXPECT_TRUE(Outcomes[&task].Aborted);
    EXPECT_EQ(Log(task).back(), "Task ABORTED!");
}

TEST_F(StartupRunsTest, WithoutLimitTheShutdownRunGoesOn) {
    TTask& task = AddTask("AtShutdown", Shutdown(false, 180));
    Gate gate;
    HoldRunsOf(task, gate);
    Data.RunAtSystemShutdown();
    ASSERT_TRUE(task.Running);
    // Without the limit flag nothing is armed on the start timer, so even 600 s on the clock leave
    // the run to end normally.
    EXPECT_FALSE(Startup->StartTimers().IsPending(task));
    Wait(600s);
    gate.Open();
    FinishRuns();
    EXPECT_FALSE(Outcomes[&task].Aborted);
}

TEST_F(StartupRunsTest, ShutdownLimitLeavesALaterRunAlone) {
    TTask& task = AddTask("AtShutdown", Shutdown(true, 180));
    Data.RunAtSystemShutdown();
    // This first run ends before any time passes, so its 180 s limit never fires.
    FinishRuns();  // the shut-down run ends well within its limit
    ASSERT_FALSE(Outcomes[&task].Aborted);
    // Clearing the outcomes makes the later check read only the second run's result.
    Outcomes.clear();

    Gate gate;
    HoldRunsOf(task, gate);
    // A start made here, not by the shut-down run, must not inherit a limit; 180 s later it must
    // still end without an abort.
    ASSERT_TRUE(Runner->Start(task, true));  // the user starts it again
    Wait(180s);
    gate.Open();
    FinishRuns();
    EXPECT_FALSE(Outcomes[&task].Aborted);
}

TEST_F(StartupRunsTest, RefusedShutdownStartLeavesNoLimitBehind) {
    UpdateOptions([](TOptions& o) { o.Main.DisableScheduler = true; });
    TTask& task = AddTask("AtShutdown", Shutdown(true, 180));
    // With the scheduler disabled the shut-down start is refused, and no limit timer may be left
    // pending for the task.
    Data.RunAtSystemShutdown();
    EXPECT_FALSE(task.Running);
    EXPECT_FALSE(Startup->StartTimers().IsPending(task));
}

}  // namespace
}  // namespace qb
