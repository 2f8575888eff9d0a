#include "schedule/StartupRuns.h"

#include <algorithm>

#include "engine/run/MainThread.h"
#include "model/collection/TaskCollection.h"
#include "model/task/Task.h"

namespace qb {

// ---- The start timer of each task ----

// A slot keeps its timer for as long as its task may need it: the timer is re-armed,
// never replaced, so no timer is destroyed while its own callback runs.
struct TaskStartTimers::Slot {
    std::unique_ptr<MainTimer> timer;
    TTask* task = nullptr;
    std::string taskId;  // tells a new task at a freed task's address from the old one
    Action action;
    std::uint64_t token = 0;
};

TaskStartTimers::TaskStartTimers(MainThread& mainThread, TMainData& tasks)
    : mainThread_(mainThread), tasks_(tasks) {}

TaskStartTimers::~TaskStartTimers() = default;

std::uint64_t TaskStartTimers::Arm(TTask& task, std::chrono::milliseconds delay, Action action) {
    if (firing_ == 0) DropSlotsOfRemovedTasks();
    auto& slot = slots_[&task];
    if (!slot) {
        slot = std::make_unique<Slot>();
        Slot* self = slot.get();
        slot->timer = mainThread_.newTimer([this, self] { Fire(*self); });
    }
    slot->task = &task;
    slot->taskId = task.ID;
    slot->action = std::move(action);
    slot->token = nextToken_++;
    slot->timer->start(std::max(delay, std::chrono::milliseconds(0)), false);
    return slot->token;
}

void TaskStartTimers::Cancel(const TTask& task, std::uint64_t token) {
    auto found = slots_.find(&task);
    if (found == slots_.end()) return;
    if (token == 0 || found->second->token == token) found->second->timer->stop();
}

void TaskStartTimers::CancelAll() {
    for (auto& [task, slot] : slots_) slot->timer->stop();
}

bool TaskStartTimers::IsPending(const TTask& task) const {
    auto found = slots_.find(&task);
    return found != slots_.end() && found->second->timer->isActive();
}

void TaskStartTimers::Fire(Slot& slot) {
    slot.timer->stop();
    if (!StillListed(slot.task, slot.taskId)) return;
    // The action may handle events (a start waiting in the run queue) and so re-arm
    // this very slot: run a copy.
    const Action action = slot.action;
    TTask* task = slot.task;
    struct Depth {
        int& count;
        explicit Depth(int& c) : count(c) { ++count; }
        ~Depth() { --count; }
    } depth(firing_);
    if (action) action(*task);
}

bool TaskStartTimers::StillListed(const TTask* task, const std::string& id) const {
    return std::any_of(tasks_.Tasks.begin(), tasks_.Tasks.end(), [&](const auto& listed) {
        return listed.get() == task && listed->ID == id;
    });
}

void TaskStartTimers::DropSlotsOfRemovedTasks() {
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (StillListed(it->second->task, it->second->taskId))
            ++it;
        else
            it = slots_.erase(it);
    }
}

// ---- The event rules ----

const TTaskScheduleItem* EventRuleOf(const TTask& task, TScheduleKind kind) {
    if (task.ErrorFlag || task.Running || task.Thread) return nullptr;
    const TTaskScheduleItem* rule = nullptr;
    for (const TTaskScheduleItem& item : task.Schedule)
        if (item.Enabled && item.Kind == kind) rule = &item;
    return rule;
}

StartupRuns::StartupRuns(MainThread& mainThread, TMainData& tasks,
                         std::function<bool(TTask&)> startScheduled,
                         std::function<void(TTask&)> stopRun)
    : timers_(mainThread, tasks),
      startScheduled_(std::move(startScheduled)),
      stopRun_(std::move(stopRun)) {}

StartupRuns::~StartupRuns() = default;

void StartupRuns::StartNowOrAfter(TTask& task, bool wait, std::int32_t seconds) {
    if (!wait) {
        startScheduled_(task);
        return;
    }
    timers_.Arm(task, std::chrono::seconds(seconds), [this](TTask& t) { startScheduled_(t); });
}

void StartupRuns::StartAtSystemStartup(TTask& task) {
    const TTaskScheduleItem* rule = EventRuleOf(task, skAtSystemStartup);
    if (rule) StartNowOrAfter(task, rule->AtSystemStartupWait, rule->AtSystemStartupWaitSecValue);
}

void StartupRuns::StartAtProgramStartup(TTask& task) {
    const TTaskScheduleItem* rule = EventRuleOf(task, skAtProgramStartup);
    if (rule) StartNowOrAfter(task, rule->AtProgramStartupWait, rule->AtProgramStartupWaitSecValue);
}

void StartupRuns::StartAtSystemShutdown(TTask& task) {
    const TTaskScheduleItem* rule = EventRuleOf(task, skAtSystemShutdown);
    if (!rule) return;
    if (!rule->SystemShutdownLimitExecTime) {
        startScheduled_(task);
        return;
    }
    // The limit concerns the run started here. Until the start returns, that run is
    // the one in progress (or waiting in the queue); afterwards it is the run whose
    // start time is the task's LastRun. Start times are taken to the microsecond, so a
    // later run (one the user starts after this one ended) has another and is left
    // alone.
    struct LimitedRun {
        bool startReturned = false;
        TDateTime started = 0;
    };
    auto run = std::make_shared<LimitedRun>();
    const std::uint64_t token =
        timers_.Arm(task, std::chrono::seconds(rule->SystemShutdownMaxSec), [this, run](TTask& t) {
            if (!t.Running) return;
            if (run->startReturned && t.LastRun != run->started) return;
            stopRun_(t);
        });
    const bool started = startScheduled_(task);
    run->startReturned = true;
    run->started = task.LastRun;
    // A refused start leaves nothing to limit.
    if (!started) timers_.Cancel(task, token);
}

}  // namespace qb
