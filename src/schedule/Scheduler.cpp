#include "schedule/Scheduler.h"

#include <chrono>
#include <cmath>
#include <string>

#include "common/language.h"
#include "engine/log/LogLevels.h"
#include "engine/run/AppHost.h"
#include "engine/run/MainThread.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// Whole seconds from `from` to `to` (negative when `to` is earlier). Rounded to the
// millisecond first, so that 61.0 s stored as a day fraction is never read as 60.999.
long long WholeSecondsBetween(TDateTime from, TDateTime to) {
    const long long ms = std::llround((to - from) * kMsPerDay);
    return ms / 1000;
}

// How long the rule waits from one run to the next, taken as the gap from `now` to the
// run that would follow a start now; zero for a rule that does not repeat.
std::chrono::minutes RepeatIntervalOf(const TTaskScheduleItem& item, TDateTime now) {
    const TDateTime next = item.NextRunTime(now);
    if (next == kNeverRun || next <= now) return std::chrono::minutes(0);
    return std::chrono::minutes(WholeSecondsBetween(now, next) / 60);
}

}  // namespace

Scheduler::Scheduler(MainThread& mainThread, TMainData& tasks, AppHost& host,
                     SchedulerServices services)
    : mainThread_(mainThread), tasks_(tasks), host_(host), services_(std::move(services)) {
    if (!services_.Clock) services_.Clock = [] { return Now(); };
}

Scheduler::~Scheduler() = default;

void Scheduler::Start() {
    if (!timer_) timer_ = mainThread_.newTimer([this] { ScheduleTick(); });
    timer_->start(std::chrono::milliseconds(kTickMs), true);
}

void Scheduler::Stop() {
    if (timer_) timer_->stop();
}

bool Scheduler::IsTicking() const {
    return timer_ && timer_->isActive();
}

void Scheduler::ScheduleTick() {
    if (exitRequested_) return;
    if (tasks_.ResetExpiredErrorFlags(services_.Clock())) host_.CheckState();
    if (services_.CheckStale) {
        const TDateTime now = services_.Clock();
        for (const auto& task : tasks_.Tasks) services_.CheckStale(*task, now);
    }
    if (InStartupPause()) return;
    tasks_.ArmAllSchedules();
    if (exitWhenIdle_) CountIdleTick();
}

bool Scheduler::InStartupPause() {
    if (pauseOver_ || !startedAtSystemStartup_) return false;
    const auto options = Options();
    if (!options->Performance.SchedulePauseUse) return false;
    ++pauseTicks_;
    const long long pausedMs = static_cast<long long>(pauseTicks_) * kTickMs;
    const long long pauseMs =
        static_cast<long long>(options->Performance.SchedulePauseMin) * 60 * 1000;
    if (pausedMs <= pauseMs) return true;
    // Once over, the pause stays over even if the option is raised later.
    pauseOver_ = true;
    return false;
}

void Scheduler::CountIdleTick() {
    if (tasks_.HasRunning(TMainData::AllTasksName())) {
        idleTicks_ = 0;
        return;
    }
    ++idleTicks_;
    if (idleTicks_ <= kIdleTicksBeforeExit || exitRequested_) return;
    exitRequested_ = true;
    Stop();
    if (services_.ExitProgram) services_.ExitProgram();
}

void Scheduler::SetExitWhenIdle(bool on) {
    if (on && !exitWhenIdle_) idleTicks_ = 0;
    exitWhenIdle_ = on;
}

void Scheduler::CheckScheduleItem(const TTaskScheduleItem& item, TTask& task) {
    if (!item.Enabled) return;
    const TDateTime now = services_.Clock();
    if (!item.IsDue(task.LastRun, now)) return;

    if (task.ScheduleSkipMissed &&
        WholeSecondsBetween(item.NextRunTime(task.LastRun), now) > kMissedRunSeconds) {
        task.LastRun = now;
        WriteTaskLog(task, llWarning,
                     GetLangString(
                         "Skipping run time as per Task Properties - scheduled run was at least 60 "
                         "seconds late.",
                         "strTaskTypesScheduleSkipMissed"));
        host_.UpdateListView();
        host_.CheckState();
        return;
    }
    if (services_.StartScheduledEvery) {
        services_.StartScheduledEvery(task, RepeatIntervalOf(item, now));
        return;
    }
    if (services_.StartScheduled) services_.StartScheduled(task);
}

void Scheduler::SetGlobalSuspend(bool on) {
    UpdateOptions([on](TOptions& o) { o.Main.Suspend = on; });
    SaveOptionsOrTell();
    tasks_.ApplyGlobalSuspend();
    host_.CheckState();
}

void Scheduler::ToggleScheduler() {
    UpdateOptions([](TOptions& o) { o.Main.DisableScheduler = !o.Main.DisableScheduler; });
    SaveOptionsOrTell();
    host_.CheckState();
}

// The switch holds for this session either way; a failed save only means it will not
// survive a restart, which the user should know.
void Scheduler::SaveOptionsOrTell() {
    std::string error;
    if (!SaveSettings(&error)) host_.ShowMessage(error, HostMessageKind::Error);
}

}  // namespace qb
