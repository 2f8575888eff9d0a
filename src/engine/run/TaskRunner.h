#pragma once
// The run control of tasks: starting a run (with every check that may refuse it), the
// run queue, stopping, suspending and resuming, and the end of a run. One object serves
// the whole program; it installs itself as the model's TaskRunControl, so the task
// collection and the command line start tasks through it.
//
// Everything here runs on the main thread. With "DisallowSimultaneousBackup" a start
// that finds another run going waits in the run queue: first in, first out, served by
// the end of each run from the main loop itself. A start never waits inside a nested
// event loop, so an exit request is seen at once and cancels every waiting start.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/history/RunHistory.h"
#include "engine/log/TaskAlerts.h"
#include "engine/run/RunEvents.h"
#include "engine/run/TaskThreadRunParts.h"
#include "model/collection/TaskRunControl.h"

namespace qb {

class TTaskLogger;

class AppHost;
class MainThread;
class TTask;
class TTaskThread;
class TaskRunLock;

// How a run that had started ended.
struct RunOutcome {
    bool Aborted = false;  // a stop was requested: the log got "Task ABORTED!"
    std::int32_t Errors = 0;
    std::int32_t Warnings = 0;
    // What the run did, counted from its events, and how long it took.
    RunSummary Summary;
};

class TaskRunner final : public TaskRunControl {
  public:
    TaskRunner(MainThread& mainThread, AppHost& host, TaskRunParts parts = DefaultTaskRunParts());
    // Asks every run to stop and waits for them to end (handling events meanwhile).
    ~TaskRunner() override;
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Makes this object the model's run control (and undoes that on destruction).
    void Install();

    // ---- TaskRunControl ----
    // True when a run was started or waits in the run queue.
    bool Start(TTask& task, bool manual) override;
    void Stop(TTask& task) override;
    void SetSuspended(TTask& task, bool suspend) override;
    void FollowGlobalSuspend(TTask& task) override;
    // The triggers of the scheduling layer; with none installed they never fire.
    void StartAtSystemStartup(TTask& task) override;
    void StartAtProgramStartup(TTask& task) override;
    void StartAtSystemShutdown(TTask& task) override;
    void OnMediaArrival(TTask& task, const std::string& mountPoint, const std::string& label,
                        const std::string& serial) override;
    void CheckScheduleItem(const TTaskScheduleItem& item, TTask& task) override;

    // The start used by every automatic trigger: refused (LastRun moved to now, a
    // warning logged) while the scheduler is disabled; otherwise Start(task, false).
    bool StartScheduled(TTask& task);
    // The same for a start by a time rule that repeats every `interval`: should the
    // start wait in the run queue for longer than that, the schedule asks for more than
    // fits and the log says so when the run finally begins.
    bool StartScheduled(TTask& task, std::chrono::minutes interval);

    // ---- The run queue ----
    // The IDs of the tasks whose starts wait in the run queue, in the order they will
    // run.
    std::vector<std::string> QueuedTaskIds() const;
    bool IsQueued(const TTask& task) const;
    // Starts the waiting runs that may run now (after a run ended, or after the
    // "DisallowSimultaneousBackup" option was switched off).
    void ServeRunQueue();
    // The program is ending: every start waiting in the run queue is cancelled ("Task
    // ABORTED!"), and with `refuseLater` every later start is refused until
    // AcceptStarts(). Runs that are going on are left to the caller's rules.
    void CancelQueuedStarts(bool refuseLater);
    // Where the run queue reads the time (tests move it by hand).
    using QueueClock = std::function<std::chrono::steady_clock::time_point()>;
    void SetQueueClock(QueueClock clock) { queueClock_ = std::move(clock); }
    void AcceptStarts() { refusingStarts_ = false; }
    void RefuseStarts() { refusingStarts_ = true; }
    bool RefusingStarts() const { return refusingStarts_; }
    bool IsSuspended(const TTask& task) const;
    // A warning about `task` outside its runs (a stale backup): one warning line of its
    // log, with the warning alerts (balloon, sound, e-mail) of an automatic run.
    void RaiseWarning(TTask& task, const std::string& text);
    // Task threads between their creation and the end of their run.
    int RunningCount() const { return runningCount_; }

    // The trigger rules of the scheduling layer, which sits beside the engine. Each may
    // be left empty: the trigger then never fires (and no disk counts as missing).
    struct Triggers {
        std::function<bool(TTask&)> RequiredDiskMissing;
        std::function<void(TTask&)> SystemStartup, ProgramStartup, SystemShutdown;
        std::function<void(TTask&, const std::string&, const std::string&, const std::string&)>
            MediaArrival;
        std::function<void(const TTaskScheduleItem&, TTask&)> ScheduleItem;
    };
    void SetTriggers(Triggers triggers) { triggers_ = std::move(triggers); }

    // Main thread: handles events until every alert mail has been sent or has failed
    // (a program about to exit calls it, so a failure still reaches the log).
    void WaitForAlerts() { alerter_->WaitForMail(); }

    // Called on the main thread when a run has ended, after its last log line.
    std::function<void(TTask&, const RunOutcome&)> OnRunFinished;
    // Called on the main thread for each event of a run, in order with its log lines.
    std::function<void(TTask&, const RunEvent&)> OnRunEvent;

  private:
    struct ActiveRun;
    bool StartRun(TTask& task, bool manual, std::chrono::minutes interval);
    bool LaunchThread(TTask& task, TaskRunLock lock, std::chrono::minutes interval);
    bool MustWaitInQueue() const;
    bool StartWorker(TTask& task);
    void CancelQueuedStart(TTask& task);
    void LeaveRunQueue();
    void RunFinished(TTask* task);
    TTaskThread* ThreadOf(const TTask& task) const;
    // Hands the run's end to the run history under the trigger its start gave.
    void RecordRunEnd(TTask& task, RunResult result, const RunOutcome* outcome);
    // From here on every line of the task's log reaches the alerts.
    void AttachAlerts(TTask& task);

    MainThread& mainThread_;
    AppHost& host_;
    // Shared so that a task's logger, which may outlive this runner, holds it weakly.
    std::shared_ptr<TAlerter> alerter_;
    TaskRunParts parts_;
    Triggers triggers_;
    int runningCount_ = 0;
    bool installed_ = false;
    bool refusingStarts_ = false;
    bool closing_ = false;  // the destructor runs: nothing leaves the queue any more
    std::map<const TTask*, std::unique_ptr<ActiveRun>> runs_;
    // What started the runs going on, for the run history: "manual", "automatic" (a
    // trigger: StartScheduled names it for the Start it calls) or "command line".
    const char* nextStartTrigger_ = nullptr;
    std::map<const TTask*, std::string> runTriggers_;
    std::deque<TTask*> queue_;
    QueueClock queueClock_ = [] { return std::chrono::steady_clock::now(); };
};

// The configuration errors that prevent a run of `task`, joined by "; "; empty when
// there are none.
std::string ValidateForRun(TTask& task);

// Writes one line of `task`'s log on the main thread (the task's logger is made when
// the task has none yet).
void WriteTaskLog(TTask& task, int level, const std::string& text);

// While it lives, the lines WriteTaskLog writes for `task` go to its log file together
// when it ends (TTaskLogger::BeginBatch).
class TaskLogBatch {
  public:
    explicit TaskLogBatch(TTask& task);
    ~TaskLogBatch();
    TaskLogBatch(const TaskLogBatch&) = delete;
    TaskLogBatch& operator=(const TaskLogBatch&) = delete;

  private:
    std::shared_ptr<TTaskLogger> logger_;
};

// Asks the user on the main thread when the task's alert settings want a dialog for
// the event of `kind`; otherwise returns 0 without showing anything.
std::int32_t AskTaskUser(AppHost& host, TTask& task, int kind, const std::string& buttons,
                         const std::string& text);

}  // namespace qb
