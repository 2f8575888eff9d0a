// The scheduler tick: time rules through the real run engine, missed runs, the
// disabled scheduler, the start-up pause, exit-when-idle, the global suspend and the
// run queue as the tick fills it.
#include <gtest/gtest.h>

#include <chrono>

#include "ScheduleHarness.h"
#include "engine/history/StaleBackups.h"
#include "model/settings/Settings.h"

namespace qb {
namespace {

using harness::Gate;
using harness::ScheduleHarness;
using namespace std::chrono_literals;

// TDateTime counts in days, so a minute is 1/1440 of one and a second 1/86400.
constexpr TDateTime kMinute = 1.0 / 1440;
constexpr TDateTime kSecond = 1.0 / 86400;
const std::string kSkipMissed =
    "WARNING: Skipping run time as per Task Properties - scheduled run was at least 60 seconds "
    "late.";
const std::string kSchedulerDisabled =
    "WARNING: Task start time skipped because of disabled scheduler! Click \"Disable Scheduler\" "
    "on the "
    "toolbar to resume scheduling in future.";

class SchedulerTest : public ScheduleHarness {};

// The timer fires five seconds after Start: 4.9 s gives no request, and another 0.1 s gives the
// first one.
TEST_F(SchedulerTest, TimerTicksEveryFiveSecondsUntilStopped) {
    AddTask("Hourly", Hourly(1));
    Sched->Start();
    EXPECT_TRUE(Sched->IsTicking());
    Loop.advanceClock(4900ms);  // the loop's clock also runs in real time
    Loop.pump();
    EXPECT_TRUE(StartRequests.empty());
    Loop.advanceClock(100ms);
    Loop.pump();
    EXPECT_EQ(StartRequests, std::vector<std::string>{"Hourly"});
    FinishRuns();

    Sched->Stop();
    // The rule is due again two hours on, but after Stop no tick comes to notice it.
    ClockNow += 2.0 / 24;  // due again, but no tick comes
    Loop.advanceClock(60s);
    Loop.pump();
    EXPECT_EQ(StartRequests.size(), 1u);
}

// The hourly rule counts from LastRun. It is not due 59 minutes after the start, and it is due 60
// minutes and one second after it.
TEST_F(SchedulerTest, HourlyRuleRunsAgainOneHourAfterItsLastStart) {
    TTask& task = AddTask("Hourly", Hourly(1));
    TickAndFinish();
    ASSERT_EQ(StartRequests.size(), 1u);
    EXPECT_EQ(Log(task).back(), "Task finished.");
    const TDateTime started = task.LastRun;
    // The never-run task starts on the first tick, and its LastRun lands within five seconds of
    // the clock.
    EXPECT_NEAR(started, ClockNow, 5 * kSecond);

    ClockNow = started + 59 * kMinute;
    TickAndFinish();
    EXPECT_EQ(StartRequests.size(), 1u);

    ClockNow = started + 60 * kMinute + kSecond;
    TickAndFinish();
    EXPECT_EQ(StartRequests.size(), 2u);
    EXPECT_GT(task.LastRun, started);
}

struct MissedRunCase {
    const char* name;
    bool skipMissed;
    bool neverRan;  // LastRun 0 instead of yesterday's run
    // A second of lateness adds 1000 to lateMs.
    int lateMs;     // how long after today's 09:00 the tick comes
    bool expectStart;
};

class MissedRunTest : public ScheduleHarness,
                      public ::testing::WithParamInterface<MissedRunCase> {};

TEST_P(MissedRunTest, LateRuleStartsOrSkipsByWholeSeconds) {
    const MissedRunCase& c = GetParam();
    TTaskScheduleItem daily = Rule(skDaily);
    daily.DailyUseStartTime = true;
    daily.DailyStartTime = EncodeTime(9, 0, 0, 0);
    TTask& task = AddTask("Daily", daily, c.skipMissed);
    const TDateTime today = EncodeDate(2026, 3, 10);
    task.LastRun = c.neverRan ? 0 : EncodeDateTime(2026, 3, 9, 9, 0, 0);
    // lateMs becomes days through kMsPerDay, so 55 000 ms adds 55/86400 of a day to 09:00.
    ClockNow = today + EncodeTime(9, 0, 0, 0) + c.lateMs / kMsPerDay;

    TickAndFinish();
    // With skipping on, 55 s and 60.9 s late still start but 65 s is skipped, so the lateness is
    // judged in whole seconds. A never-run task counts as late.
    if (c.expectStart) {
        EXPECT_EQ(StartRequests, std::vector<std::string>{"Daily"});
        EXPECT_EQ(CountLogged(task, kSkipMissed), 0);
        EXPECT_EQ(Log(task).back(), "Task finished.");
    } else {
        EXPECT_TRUE(StartRequests.empty());
        EXPECT_EQ(Log(task), std::vector<std::string>{kSkipMissed});
        // A skipped run moves LastRun to the tick time. The second tick then proves the rule waits
        // until nine the next day.
        EXPECT_EQ(task.LastRun, ClockNow);
        // The rule counts from the skipped time: next due tomorrow at nine.
        EXPECT_TRUE(SameDateTime(task.Schedule[0].NextRunTime(task.LastRun),
                                 today + 1 + EncodeTime(9, 0, 0, 0)));
        TickAndFinish();
        EXPECT_TRUE(StartRequests.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissedRunTest,
    ::testing::Values(MissedRunCase{"FiftyFiveSecondsLateRuns", true, false, 55'000, true},
                      MissedRunCase{"SixtyPointNineSecondsLateStillRuns", true, false, 60'900,
                                    true},
                      MissedRunCase{"SixtyFiveSecondsLateIsSkipped", true, false, 65'000, false},
                      MissedRunCase{"LateRunWithoutSkippingRuns", false, false, 3'600'000, true},
                      MissedRunCase{"NeverRanTaskIsSkippedOnce", true, true, 0, false},
                      MissedRunCase{"NeverRanTaskWithoutSkippingRuns", false, true, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The switch is flipped through the scheduler itself, which also stores it in the options.
TEST_F(SchedulerTest, DisabledSchedulerLosesTheStartAndCountsFromNow) {
    TTask& task = AddTask("Hourly", Hourly(1));
    Sched->ToggleScheduler();
    ASSERT_TRUE(Options()->Main.DisableScheduler);

    // The first tick still issues a start request. The disabled scheduler turns it into the
    // warning and moves LastRun to now without running the task.
    TickAndFinish();
    TickAndFinish();
    EXPECT_EQ(StartRequests.size(), 1u);  // the second tick finds the rule not due
    EXPECT_EQ(Log(task), std::vector<std::string>{kSchedulerDisabled});
    EXPECT_NEAR(task.LastRun, ClockNow, 5 * kSecond);
    EXPECT_FALSE(task.Running);

    // 61 minutes later the rule is due again, and the warning is logged a second time.
    ClockNow = task.LastRun + 61 * kMinute;
    TickAndFinish();
    EXPECT_EQ(CountLogged(task, kSchedulerDisabled), 2);

    // The switch is kept in the settings store.
    SetOptions(TOptions{});
    // Resetting the in-memory options and reloading shows that each toggle was written to the
    // settings store.
    LoadSettings();
    EXPECT_TRUE(Options()->Main.DisableScheduler);
    Sched->ToggleScheduler();
    SetOptions(TOptions{});
    LoadSettings();
    EXPECT_FALSE(Options()->Main.DisableScheduler);
}

struct PauseCase {
    const char* name;
    bool startedAtSystemStartup;
    bool pauseUse;
    int pauseMin;
    // The number of the first tick that starts the hourly task.
    int firstStartingTick;
};

class StartupPauseTest : public ScheduleHarness, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(StartupPauseTest, TimeRulesWaitForThePauseOnly) {
    const PauseCase& c = GetParam();
    UpdateOptions([&](TOptions& o) {
        o.Performance.SchedulePauseUse = c.pauseUse;
        o.Performance.SchedulePauseMin = c.pauseMin;
    });
    Sched->SetStartedAtSystemStartup(c.startedAtSystemStartup);
    AddTask("Hourly", Hourly(1));
    // A flagged task whose auto-reset time has come: cleared even while paused.
    TTask& flagged = AddTask("Flagged", Rule(skAtProgramStartup));
    flagged.ErrorFlag = true;
    // The error flag was set two hours ago, which is past its auto-reset time, so every tick
    // clears it, paused or not.
    flagged.ErrorFlagTime = ClockNow - 2.0 / 24;

    // The cases assume five seconds per tick. A five-minute pause covers ticks 1 to 60, so the
    // start comes on tick 61. One minute gives 12 paused ticks and a start on tick 13.
    for (int tick = 1; tick < c.firstStartingTick; ++tick) {
        TickAndFinish();
        EXPECT_FALSE(flagged.ErrorFlag);
    }
    EXPECT_TRUE(StartRequests.empty());
    TickAndFinish();
    EXPECT_EQ(StartRequests, std::vector<std::string>{"Hourly"});
    EXPECT_FALSE(flagged.ErrorFlag);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupPauseTest,
                         ::testing::Values(PauseCase{"DefaultFiveMinutes", true, true, 5, 61},
                                           PauseCase{"OneMinute", true, true, 1, 13},
                                           PauseCase{"PauseSwitchedOff", true, false, 5, 1},
                                           PauseCase{"NotStartedAtLogOn", false, true, 5, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A zero-minute pause ends on the first tick. Raising the option to 60 minutes afterwards does not
// bring the pause back.
TEST_F(SchedulerTest, PauseOverStaysOverWhenTheOptionGrows) {
    UpdateOptions([](TOptions& o) { o.Performance.SchedulePauseMin = 0; });
    Sched->SetStartedAtSystemStartup(true);
    AddTask("Hourly", Hourly(1));
    TickAndFinish();
    ASSERT_EQ(StartRequests.size(), 1u);
    UpdateOptions([](TOptions& o) { o.Performance.SchedulePauseMin = 60; });
    ClockNow += 2.0 / 24;
    TickAndFinish();
    EXPECT_EQ(StartRequests.size(), 2u);
}

TEST_F(SchedulerTest, ExitWhenIdleEndsOnThirtyFirstTickWithoutARun) {
    // A weekly rule with no day chosen is never due, so ticks find nothing to start.
    TTaskScheduleItem never = Rule(skWeekly);
    never.WeeklyMondays = never.WeeklyTuesdays = never.WeeklyWednesdays = never.WeeklyThursdays =
        never.WeeklyFridays = never.WeeklySaturdays = never.WeeklySundays = false;
    TTask& task = AddTask("Manual", never);
    Sched->SetExitWhenIdle(true);

    // A run in progress keeps the program alive however long it takes.
    Gate gate;
    Hooks->OnOpen = [&](TaskRunServices&) { gate.Wait(); };
    ASSERT_TRUE(Runner->Start(task, true));
    gate.AwaitArrival();
    // While the gated run is open, 40 ticks leave the idle count at zero and never ask to exit.
    for (int tick = 0; tick < 40; ++tick) Sched->ScheduleTick();
    EXPECT_EQ(Sched->IdleTickCount(), 0);
    EXPECT_EQ(Exits, 0);
    gate.Open();
    FinishRuns();

    // Thirty idle ticks pass without an exit. The thirty-first asks for exit once, and the next
    // tick does not ask again.
    for (int tick = 1; tick <= 30; ++tick) Sched->ScheduleTick();
    EXPECT_EQ(Exits, 0);
    Sched->ScheduleTick();
    EXPECT_EQ(Exits, 1);
    Sched->ScheduleTick();
    EXPECT_EQ(Exits, 1);
}

TEST_F(SchedulerTest, GlobalSuspendFollowsEveryRunningTaskAndIsKept) {
    TTaskScheduleItem none = Rule(skAtProgramStartup);
    TTask& a = AddTask("A", none);
    TTask& b = AddTask("B", none);
    Gate gate;
    Hooks->OnOpen = [&](TaskRunServices&) { gate.Wait(); };
    ASSERT_TRUE(Runner->Start(a, true));
    ASSERT_TRUE(Runner->Start(b, true));
    // B is already suspended before the global switch. The switch suspends both tasks, its release
    // resumes both, and its state is saved to the settings.
    Runner->SetSuspended(b, true);  // suspended on its own before the global switch

    Sched->SetGlobalSuspend(true);
    EXPECT_TRUE(Runner->IsSuspended(a));
    EXPECT_TRUE(Runner->IsSuspended(b));
    SetOptions(TOptions{});
    LoadSettings();
    EXPECT_TRUE(Options()->Main.Suspend);

    Sched->SetGlobalSuspend(false);
    EXPECT_FALSE(Runner->IsSuspended(a));
    EXPECT_FALSE(Runner->IsSuspended(b));
    EXPECT_FALSE(Options()->Main.Suspend);
    gate.Open();
    FinishRuns();
    EXPECT_EQ(Log(a).back(), "Task finished.");
    EXPECT_EQ(Log(b).back(), "Task finished.");
}

TEST_F(SchedulerTest, QueuedStartsFromTicksRunFirstInFirstOut) {
    // One tick starts A, B and C; A runs, B and C wait in the queue without holding the
    // tick, and run in the order they came once A ends.
    UpdateOptions([](TOptions& o) { o.Performance.DisallowSimultaneousBackup = true; });
    TTask& a = AddTask("A", Hourly(1));
    AddTask("B", Hourly(1));
    AddTask("C", Hourly(1));
    Gate gateA;
    Hooks->OnOpen = [&](TaskRunServices& run) {
        if (&run.Task() == &a) gateA.Wait();
    };
    Sched->ScheduleTick();
    // A single tick issues all three requests even though only one run may go at a time. The other
    // two wait in the runner's queue.
    EXPECT_EQ(StartRequests, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Runner->QueuedTaskIds().size(), 2u);
    gateA.Open();
    // Runs the loop until all three runs have finished.
    Loop.processUntil([&] { return Finished.size() == 3; });

    EXPECT_EQ(Finished, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Runner->RunningCount(), 0);
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

TEST_F(SchedulerTest, AStaleBackupIsWarnedOfFromTheTickOnceADay) {
    TTaskScheduleItem off = Hourly(1);
    // The rule is disabled, so the ticks start nothing and only the stale check acts.
    off.Enabled = false;
    TTask& task = AddTask("Photos", off);
    task.StaleAfterDays = 2;
    task.Created = ClockNow - 10;
    AddTask("Fresh", off);  // no limit set: never warned

    // Warnings go through the runner so they land in the task's log.
    StaleBackupWarnings stale(
        [this](TTask& t, const std::string& text) { Runner->RaiseWarning(t, text); });
    SchedulerServices services;
    services.Clock = [this] { return ClockNow; };
    services.CheckStale = [&stale](TTask& t, TDateTime now) { stale.Check(t, now); };
    // A separate scheduler whose clock is ClockNow and which hands tasks to the stale check.
    Scheduler ticker(Loop, Data, Host, services);

    const std::string warning =
        "WARNING: No successful run since the task was created 10 days ago (the task warns after "
        "2 days).";
    ticker.ScheduleTick();
    EXPECT_EQ(CountLogged(task, warning), 1);
    // Two minutes later there is no repeat. A day later exactly one more warning comes, and its
    // day count may read 10 or 11, so both texts are counted together.
    ClockNow += 2 * kMinute;
    ticker.ScheduleTick();
    EXPECT_EQ(CountLogged(task, warning), 1);
    ClockNow += 1.0;
    ticker.ScheduleTick();
    EXPECT_EQ(CountLogged(task, warning) +
                  CountLogged(task,
                              "WARNING: No successful run since the task was created 11 "
                              "days ago (the task warns after 2 days)."),
              2);
    // The last task, Fresh, has no limit set and logs nothing.
    EXPECT_TRUE(Log(*Data.Tasks.back()).empty());
}

}  // namespace
}  // namespace qb
