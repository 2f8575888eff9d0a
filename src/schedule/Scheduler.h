#pragma once
// The scheduler: a tick every five seconds on the main thread that turns due schedule
// rules into task starts, and the global switches around it: the disabled scheduler,
// the global suspend, the pause after a start at log-on, and the exit-when-idle mode
// the system's scheduler jobs use ("/EXITWHENIDLE").
//
// Every automatic start goes through the engine's trigger start (TaskRunner::
// StartScheduled), which refuses while the scheduler is disabled. A start that waits
// in the run queue returns at once; the queue is served by the main loop.
//
// The tick reads the time from the clock it was given, so tests move time by hand.
// Everything here runs on the main thread.

#include <chrono>
#include <functional>
#include <memory>

#include "common/DateTime.h"
#include "engine/run/TaskRunner.h"
#include "model/task/ScheduleNextRuns.h"

namespace qb {

class AppHost;
class MainThread;
class MainTimer;
class StartupRuns;
class TMainData;
class TTask;
class TTaskScheduleItem;

// Where "now" comes from.
using SchedulerClock = std::function<TDateTime()>;

struct SchedulerServices {
    // The engine's trigger start: true when the task started (or waits in the queue).
    std::function<bool(TTask&)> StartScheduled;
    // The same for a time rule that repeats every so many minutes (the engine warns when
    // such a start waited longer than that in the run queue); left empty,
    // StartScheduled serves.
    std::function<bool(TTask&, std::chrono::minutes)> StartScheduledEvery;
    // Ends the program as "/EXITNOW" does; called once when the idle time is over.
    std::function<void()> ExitProgram;
    SchedulerClock Clock = [] { return Now(); };
    // Looks at each task at every tick for a backup gone stale; may be left empty.
    std::function<void(TTask&, TDateTime)> CheckStale;
};

class Scheduler {
  public:
    static constexpr int kTickMs = 5000;
    // Ticks without a running task after which exit-when-idle ends the program.
    static constexpr int kIdleTicksBeforeExit = 30;
    // A rule found due more than this many whole seconds after its time counts as
    // missed (when the task skips missed runs); the editor's preview of next runs
    // follows the same rule.
    static constexpr int kMissedRunSeconds = qb::kMissedRunSeconds;

    Scheduler(MainThread& mainThread, TMainData& tasks, AppHost& host, SchedulerServices services);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Starts (or restarts) the periodic tick; Stop() ends it (before the settings are
    // saved at the end of the program).
    void Start();
    void Stop();
    bool IsTicking() const;

    // The timer's handler; the main window also calls it right after a task was added
    // so that the new task's rules are looked at at once.
    void ScheduleTick();
    // One rule of `task` at the tick: starts the task when the rule is due, or skips a
    // missed run (LastRun moves to now, a warning is logged).
    void CheckScheduleItem(const TTaskScheduleItem& item, TTask& task);

    // Sets the "Suspend" option, saves it and applies it to every running task.
    void SetGlobalSuspend(bool on);
    // Flips the "DisableScheduler" option and saves it.
    void ToggleScheduler();

    // Flags of the command line: the program was started at log-on ("/SYSTEMSTARTUP"),
    // which pauses the time rules for "SchedulePauseMin" minutes; and it should end once
    // no task has run for kIdleTicksBeforeExit ticks ("/EXITWHENIDLE").
    void SetStartedAtSystemStartup(bool on) { startedAtSystemStartup_ = on; }
    bool StartedAtSystemStartup() const { return startedAtSystemStartup_; }
    void SetExitWhenIdle(bool on);
    bool ExitWhenIdle() const { return exitWhenIdle_; }

    int PauseTickCount() const { return pauseTicks_; }
    int IdleTickCount() const { return idleTicks_; }

  private:
    // True while the start-up pause holds the time rules back; counts the tick.
    bool InStartupPause();
    void CountIdleTick();
    void SaveOptionsOrTell();

    MainThread& mainThread_;
    TMainData& tasks_;
    AppHost& host_;
    SchedulerServices services_;
    std::unique_ptr<MainTimer> timer_;

    bool startedAtSystemStartup_ = false;
    bool exitWhenIdle_ = false;
    bool pauseOver_ = false;
    bool exitRequested_ = false;
    int pauseTicks_ = 0;
    int idleTicks_ = 0;
};

// Points the engine's scheduling triggers (the per-rule step of the tick and the
// start-up and shut-down rules) at `scheduler` and `startupRuns`; the other triggers
// of `triggers` are left as they are.
void AttachScheduleTriggers(TaskRunner::Triggers& triggers, Scheduler& scheduler,
                            StartupRuns& startupRuns);

}  // namespace qb
