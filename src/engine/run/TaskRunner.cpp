#include "engine/run/TaskRunner.h"

#include <algorithm>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/history/RunHistoryRecorder.h"
#include "engine/log/LogLevels.h"
#include "engine/log/TaskLogger.h"
#include "engine/run/AppHost.h"
#include "engine/run/MainThread.h"
#include "engine/run/TaskRunLock.h"
#include "engine/run/TaskThread.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {

// A run between its start and its end: the worker (absent while the start waits in the
// run queue) and the lock that keeps other programs from running the task meanwhile.
struct TaskRunner::ActiveRun {
    std::unique_ptr<TTaskThread> thread;
    TaskRunLock lock;
    bool queued = false;
    // While queued: when the start joined the queue, and the interval of the time rule
    // that asked for it (zero for any other start).
    std::chrono::steady_clock::time_point queuedAt{};
    std::chrono::minutes interval{0};
    // A repeated start of a waiting task is refused; the log says so once per wait.
    bool repeatLogged = false;
};

void WriteTaskLog(TTask& task, int level, const std::string& text) {
    if (!task.Logger) task.Logger = std::make_shared<TTaskLogger>(&task);
    task.Logger->LogMessage(level, text);
}

TaskLogBatch::TaskLogBatch(TTask& task) {
    if (!task.Logger) task.Logger = std::make_shared<TTaskLogger>(&task);
    logger_ = task.Logger;
    logger_->BeginBatch();
}

TaskLogBatch::~TaskLogBatch() {
    try {
        logger_->EndBatch();
    } catch (...) {
        // Out of memory for the warning of a failed write: the lines were written.
    }
}

std::int32_t AskTaskUser(AppHost& host, TTask& task, int kind, const std::string& buttons,
                         const std::string& text) {
    const auto alertKind = static_cast<TAlertKind>(kind);
    if (!task.ResolveAlertSettings(AlertEventOfKind(alertKind)).Dialog) return arNoDialog;
    return host.Ask(task, alertKind, text, buttons);
}

TaskRunner::TaskRunner(MainThread& mainThread, AppHost& host, TaskRunParts parts)
    : mainThread_(mainThread),
      host_(host),
      alerter_(std::make_shared<TAlerter>(mainThread, host)),
      parts_(std::move(parts)) {}

TaskRunner::~TaskRunner() {
    if (installed_ && InstalledTaskRunControl() == this) InstallTaskRunControl(nullptr);
    closing_ = true;
    CancelQueuedStarts(/*refuseLater=*/true);
    // The workers refer to this object's main thread and host: let every run end first.
    for (auto& [task, run] : runs_)
        if (run->thread) run->thread->Terminate();
    mainThread_.processUntil([this] { return runs_.empty(); });
}

void TaskRunner::Install() {
    InstallTaskRunControl(this);
    installed_ = true;
}

TTaskThread* TaskRunner::ThreadOf(const TTask& task) const {
    auto found = runs_.find(&task);
    return found == runs_.end() ? nullptr : found->second->thread.get();
}

// ---- Start ----

bool TaskRunner::Start(TTask& task, bool manual) {
    return StartRun(task, manual, std::chrono::minutes(0));
}

bool TaskRunner::StartRun(TTask& task, bool manual, std::chrono::minutes interval) {
    const std::string trigger =
        nextStartTrigger_ ? nextStartTrigger_ : (manual ? "manual" : "command line");
    nextStartTrigger_ = nullptr;
    if (refusingStarts_) {
        WriteTaskLog(task, llWarning, "Not started: the program is ending.");
        return false;
    }
    // 1. One run per task, in this program and in every other one of this user.
    if (auto found = runs_.find(&task); found != runs_.end() && found->second->queued) {
        // The start that waits already covers this one: no second place in the queue.
        if (!found->second->repeatLogged)
            WriteTaskLog(task, llWarning, "Already waiting in the run queue.");
        found->second->repeatLogged = true;
        return false;
    }
    if (task.Running || task.Thread || runs_.count(&task)) {
        WriteTaskLog(task, llWarning, "Already running.");
        return false;
    }
    TaskRunLock lock;
    std::string problem;
    switch (lock.TryAcquire(task.ID, problem)) {
        case TaskRunLock::Outcome::Acquired:
            break;
        case TaskRunLock::Outcome::Taken:
            WriteTaskLog(task, llWarning, "Already running.");
            return false;
        case TaskRunLock::Outcome::Failed:
            WriteTaskLog(
                task, llError,
                Format(GetLangString("Can't create the run lock file (%s).", "strTaskRunLockError"),
                       {problem}));
            return false;
    }

    // 2. The disk the task requires (media detection of the scheduling layer).
    if (triggers_.RequiredDiskMissing && triggers_.RequiredDiskMissing(task)) {
        WriteTaskLog(task, llWarning,
                     "Task not started - required disk not present (as per settings in \"Task "
                     "Properties -> Media SmartDetect\")");
        return false;
    }

    // 3, 4. A start by hand clears the error flag; any other start respects it.
    task.ManualRun = manual;
    if (manual) {
        task.ErrorFlag = false;
        task.ErrorFlagTime = 0;
    }
    if (task.ErrorFlag) return false;

    // 5. Hardware profiles do not exist on this system: the current profile's name is
    // always empty, so the skip list never applies.

    // 6, 7.
    task.ClearExpansionCache();
    const std::string errors = ValidateForRun(task);
    if (task.Editing) return false;

    // 8.
    task.Running = true;
    // Every line of the run reaches the alerts (sound, balloon, e-mail) from here on.
    AttachAlerts(task);
    WriteTaskLog(task, llStarted, "");
    runTriggers_[&task] = trigger;
    if (AskTaskUser(host_, task, akStart, kButtonsContinueStop,
                    GetLangString("Task started.", "strTaskStartup")) == arStop) {
        task.Running = false;
        task.LastRun = Now();
        WriteTaskLog(task, llAborted, "");
        RecordRunEnd(task, RunResult::NotStarted, nullptr);
        host_.UpdateListView();
        host_.CheckState();
        return false;
    }

    // 9.
    host_.CheckState();
    bool started = false;
    if (!errors.empty()) {
        task.Running = false;
        task.ErrorFlag = true;
        task.ErrorFlagTime = Now();
        WriteTaskLog(task, llError, errors);
        WriteTaskLog(task, llAborted, "");
        RecordRunEnd(task, RunResult::NotStarted, nullptr);
        AskTaskUser(host_, task, akError, kButtonsStop, errors);
    } else {
        // 10.
        task.LastRun = Now();
        host_.UpdateListView();
        host_.CheckState();
        started = LaunchThread(task, std::move(lock), interval);
    }
    // 11.
    host_.UpdateListView();
    host_.CheckState();
    return started;
}

bool TaskRunner::LaunchThread(TTask& task, TaskRunLock lock, std::chrono::minutes interval) {
    auto& run = runs_[&task];
    run = std::make_unique<ActiveRun>();
    run->lock = std::move(lock);
    if (!MustWaitInQueue()) return StartWorker(task);
    WriteTaskLog(task, llInformation,
                 GetLangString("Waiting for the queue.", "strBackupQueueWaiting"));
    run->queued = true;
    run->queuedAt = queueClock_();
    run->interval = interval;
    queue_.push_back(&task);
    host_.UpdateListView();
    return true;
}

bool TaskRunner::StartWorker(TTask& task) {
    ActiveRun* self = runs_.at(&task).get();
    try {
        self->thread = std::make_unique<TTaskThread>(task, mainThread_, host_, parts_);
    } catch (const std::exception& e) {
        task.Running = false;
        WriteTaskLog(task, llError, e.what());
        runs_.erase(&task);
        RecordRunEnd(task, RunResult::NotStarted, nullptr);
        host_.UpdateListView();
        host_.CheckState();
        return false;
    }
    TTaskThread& thread = *self->thread;
    const auto options = Options();
    thread.SetPriority(options->TaskDefaults.CpuPerformance);
    ++runningCount_;
    task.Thread = &thread;
    // Suspended before it starts, the worker parks at its first checkpoint.
    thread.SetSuspended(options->Main.Suspend);
    TTask* taskPtr = &task;
    thread.SetEventSink([this, taskPtr](const RunEvent& event) {
        if (OnRunEvent) OnRunEvent(*taskPtr, event);
    });
    thread.Resume([this, taskPtr] { RunFinished(taskPtr); });
    if (options->Main.Suspend)
        WriteTaskLog(task, llWarning,
                     "Starting Task in Suspended Mode! Click \"Global Suspend\" on the toolbar to "
                     "resume suspended operations.");
    return true;
}

// ---- Run queue ----

bool TaskRunner::MustWaitInQueue() const {
    // Behind the starts that wait already, so that nobody overtakes them.
    if (!queue_.empty()) return true;
    return Options()->Performance.DisallowSimultaneousBackup && runningCount_ > 0;
}

void TaskRunner::ServeRunQueue() {
    while (!closing_ && !queue_.empty() &&
           (!Options()->Performance.DisallowSimultaneousBackup || runningCount_ == 0)) {
        TTask& task = *queue_.front();
        queue_.pop_front();
        ActiveRun& run = *runs_.at(&task);
        run.queued = false;
        WriteTaskLog(task, llInformation, GetLangString("Queue OK.", "strBackupQueueOK"));
        const auto waited =
            std::chrono::duration_cast<std::chrono::minutes>(queueClock_() - run.queuedAt);
        if (run.interval.count() > 0 && waited > run.interval)
            WriteTaskLog(
                task, llWarning,
                Format("the schedule is overbooked: this start, due every %d minutes, "
                       "waited %d minutes",
                       {static_cast<int>(run.interval.count()), static_cast<int>(waited.count())}));
        StartWorker(task);
    }
    host_.UpdateListView();
    host_.CheckState();
}

void TaskRunner::CancelQueuedStart(TTask& task) {
    queue_.erase(std::remove(queue_.begin(), queue_.end(), &task), queue_.end());
    // Releasing the run lets other programs run the task again.
    runs_.erase(&task);
    task.Running = false;
    WriteTaskLog(task, llAborted, "");
    RecordRunEnd(task, RunResult::NotStarted, nullptr);
}

void TaskRunner::CancelQueuedStarts(bool refuseLater) {
    if (refuseLater) refusingStarts_ = true;
    const std::deque<TTask*> waiting = queue_;
    for (TTask* task : waiting) CancelQueuedStart(*task);
    if (!waiting.empty()) {
        host_.UpdateListView();
        host_.CheckState();
    }
}

std::vector<std::string> TaskRunner::QueuedTaskIds() const {
    std::vector<std::string> ids;
    for (const TTask* task : queue_) ids.push_back(task->ID);
    return ids;
}

bool TaskRunner::IsQueued(const TTask& task) const {
    return std::find(queue_.begin(), queue_.end(), &task) != queue_.end();
}

void TaskRunner::LeaveRunQueue() {
    if (runningCount_ > 0) --runningCount_;
}

// ---- End of a run ----

void TaskRunner::RunFinished(TTask* task) {
    auto found = runs_.find(task);
    if (found == runs_.end() || !found->second->thread) return;
    TTaskThread& thread = *found->second->thread;
    RunOutcome outcome;
    outcome.Aborted = thread.IsStopRequested();
    if (outcome.Aborted) {
        WriteTaskLog(*task, llAborted, "");
    } else {
        WriteTaskLog(*task, llFinished, "");
        AskTaskUser(host_, *task, akFinish, kButtonsOk,
                    GetLangString("Task finished.", "strTaskFinish"));
    }
    outcome.Errors = thread.ErrorCount();
    outcome.Warnings = thread.WarningCount();
    outcome.Summary = thread.Summary();

    task->Running = false;
    task->Thread = nullptr;
    LeaveRunQueue();
    host_.CheckState();
    // Recorded while the run lock is still held, so that whoever finds the task no
    // longer running finds its run in the history.
    RecordRunEnd(*task, ResultOfOutcome(outcome), &outcome);

    // The worker has returned from its body; joining it is immediate. Releasing the run
    // removes its temporary folder when empty and lets other programs run the task.
    std::unique_ptr<ActiveRun> run = std::move(runs_.at(task));
    runs_.erase(task);
    run->thread->Join();
    run.reset();
    task->Running = false;
    host_.UpdateListView();
    if (OnRunFinished) OnRunFinished(*task, outcome);
    ServeRunQueue();
}

void TaskRunner::AttachAlerts(TTask& task) {
    if (!task.Logger) task.Logger = std::make_shared<TTaskLogger>(&task);
    task.Logger->SetAlertDispatch([alerter = std::weak_ptr<TAlerter>(alerter_)](
                                      TTask& t, int level, const std::string& text) {
        if (auto live = alerter.lock()) live->DispatchAlerts(t, level, text);
    });
}

void TaskRunner::RaiseWarning(TTask& task, const std::string& text) {
    if (task.Running) return;
    // The alert settings of an automatic run apply: nobody asked for this.
    task.ManualRun = false;
    AttachAlerts(task);
    WriteTaskLog(task, llWarning, text);
}

void TaskRunner::RecordRunEnd(TTask& task, RunResult result, const RunOutcome* outcome) {
    auto found = runTriggers_.find(&task);
    const std::string trigger = found == runTriggers_.end() ? "command line" : found->second;
    if (found != runTriggers_.end()) runTriggers_.erase(found);
    RecordRunInHistory(task, trigger, result, outcome);
}

// ---- Stop and suspension ----

void TaskRunner::Stop(TTask& task) {
    if (!task.Running) return;
    auto found = runs_.find(&task);
    if (found == runs_.end()) return;
    if (found->second->thread) {
        found->second->thread->Terminate();
    } else if (found->second->queued) {
        CancelQueuedStart(task);
        host_.UpdateListView();
        host_.CheckState();
    }
}

void TaskRunner::SetSuspended(TTask& task, bool suspend) {
    TTaskThread* thread = task.Running ? ThreadOf(task) : nullptr;
    if (!thread) return;
    if (thread->Suspended() && !suspend) {
        thread->SetSuspended(false);
        WriteTaskLog(task, llWarning, "The Task is unsuspended!");
    } else if (!thread->Suspended() && suspend) {
        thread->SetSuspended(true);
        WriteTaskLog(
            task, llWarning,
            "The Task is suspended! Click \"Suspend/Resume\" on the toolbar to resume Task.");
    }
}

void TaskRunner::FollowGlobalSuspend(TTask& task) {
    TTaskThread* thread = task.Running ? ThreadOf(task) : nullptr;
    if (thread) thread->SetSuspended(Options()->Main.Suspend);
}

bool TaskRunner::IsSuspended(const TTask& task) const {
    const TTaskThread* thread = ThreadOf(task);
    return thread && thread->Suspended();
}

// ---- Triggers ----

bool TaskRunner::StartScheduled(TTask& task) {
    if (Options()->Main.DisableScheduler) {
        task.LastRun = Now();
        WriteTaskLog(task, llWarning,
                     "Task start time skipped because of disabled scheduler! Click \"Disable "
                     "Scheduler\" on the toolbar to "
                     "resume scheduling in future.");
        host_.UpdateListView();
        host_.CheckState();
        return false;
    }
    nextStartTrigger_ = "automatic";
    return Start(task, false);
}

bool TaskRunner::StartScheduled(TTask& task, std::chrono::minutes interval) {
    if (Options()->Main.DisableScheduler) return StartScheduled(task);
    nextStartTrigger_ = "automatic";
    return StartRun(task, false, interval);
}

void TaskRunner::StartAtSystemStartup(TTask& task) {
    if (triggers_.SystemStartup) triggers_.SystemStartup(task);
}

void TaskRunner::StartAtProgramStartup(TTask& task) {
    if (triggers_.ProgramStartup) triggers_.ProgramStartup(task);
}

void TaskRunner::StartAtSystemShutdown(TTask& task) {
    if (triggers_.SystemShutdown) triggers_.SystemShutdown(task);
}

void TaskRunner::OnMediaArrival(TTask& task, const std::string& mountPoint,
                                const std::string& label, const std::string& serial) {
    if (triggers_.MediaArrival) triggers_.MediaArrival(task, mountPoint, label, serial);
}

void TaskRunner::CheckScheduleItem(const TTaskScheduleItem& item, TTask& task) {
    if (triggers_.ScheduleItem) triggers_.ScheduleItem(item, task);
}

}  // namespace qb
