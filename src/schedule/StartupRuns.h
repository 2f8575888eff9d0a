#pragma once
// Runs at events rather than times: the rules "At System Startup" (the program was
// started at log-on with "/SYSTEMSTARTUP"), "At Program Startup" (a command line was
// processed) and "At System Shutdown" (the session is ending). A start may be delayed,
// and a shut-down run may be given a time limit after which it is stopped.
//
// Each task has one start timer for delayed starts, which the folder monitor's waits
// share: arming it again before it fires replaces what it was going to do. A pending
// start is lost when the program ends first.
//
// Everything here runs on the main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "model/task/ScheduleRules.h"

namespace qb {

class MainThread;
class MainTimer;
class TMainData;
class TTask;

// The one-shot start timer of every task. An action runs only while its task is still
// in the collection, so deleting a task with a pending start is harmless.
class TaskStartTimers {
  public:
    using Action = std::function<void(TTask&)>;

    TaskStartTimers(MainThread& mainThread, TMainData& tasks);
    ~TaskStartTimers();
    TaskStartTimers(const TaskStartTimers&) = delete;
    TaskStartTimers& operator=(const TaskStartTimers&) = delete;

    // (Re)arms `task`'s timer to run `action` once after `delay`, replacing whatever
    // was pending. Returns a token that names this arming.
    std::uint64_t Arm(TTask& task, std::chrono::milliseconds delay, Action action);
    // Stops `task`'s timer when `token` is still its current arming (0: whatever it is).
    void Cancel(const TTask& task, std::uint64_t token = 0);
    bool IsPending(const TTask& task) const;
    // Stops every timer: the program ends and no delayed start may follow.
    void CancelAll();

  private:
    struct Slot;
    void Fire(Slot& slot);
    bool StillListed(const TTask* task, const std::string& id) const;
    void DropSlotsOfRemovedTasks();

    MainThread& mainThread_;
    TMainData& tasks_;
    std::map<const TTask*, std::unique_ptr<Slot>> slots_;
    std::uint64_t nextToken_ = 1;
    int firing_ = 0;  // depth of actions running (they may handle events themselves)
};

// The rule of kind `kind` (a start-up or shut-down kind) that governs `task`'s event
// run, or null when the task does not take part: it is flagged, running, or has no
// enabled rule of that kind. With several such rules the last in the list decides.
const TTaskScheduleItem* EventRuleOf(const TTask& task, TScheduleKind kind);

class StartupRuns {
  public:
    // `startScheduled` is the engine's trigger start; `stopRun` asks a task's run to
    // stop.
    StartupRuns(MainThread& mainThread, TMainData& tasks,
                std::function<bool(TTask&)> startScheduled, std::function<void(TTask&)> stopRun);
    ~StartupRuns();

    // The event runs of one task, called by the collection for every task that is not
    // running. The start-up kinds start the task at once or after the rule's wait; the
    // shut-down kind starts it at once and, with a limit, stops that run when the
    // limit has passed.
    void StartAtSystemStartup(TTask& task);
    void StartAtProgramStartup(TTask& task);
    void StartAtSystemShutdown(TTask& task);

    TaskStartTimers& StartTimers() { return timers_; }

  private:
    void StartNowOrAfter(TTask& task, bool wait, std::int32_t seconds);

    TaskStartTimers timers_;
    std::function<bool(TTask&)> startScheduled_;
    std::function<void(TTask&)> stopRun_;
};

}  // namespace qb
