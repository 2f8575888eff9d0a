#pragma once
// The scheduler, the start-up runs and the real run engine on a manual main loop, over
// a task collection of their own. Time has two hands the test moves: the clock the
// scheduler reads ("now", a date-time) and the main loop's timer clock (advanceClock).
// Runs are real runs over temporary folders (the engine's test storage); a run sets
// LastRun from the real clock, so the scheduler's clock starts at the real time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunHarness.h"
#include "model/collection/TaskCollection.h"
#include "schedule/Scheduler.h"
#include "schedule/StartupRuns.h"

namespace qb::harness {

class ScheduleHarness : public RunHarness {
  protected:
    void SetUp() override {
        RunHarness::SetUp();
        ClockNow = Now();
        SchedulerServices services;
        services.StartScheduled = [this](TTask& task) { return StartScheduled(task); };
        services.ExitProgram = [this] { ++Exits; };
        services.Clock = [this] { return ClockNow; };
        Sched = std::make_unique<Scheduler>(Loop, Data, Host, services);
        Startup = std::make_unique<StartupRuns>(
            Loop, Data, [this](TTask& task) { return StartScheduled(task); },
            [this](TTask& task) { Runner->Stop(task); });
        TaskRunner::Triggers triggers;
        AttachScheduleTriggers(triggers, *Sched, *Startup);
        Runner->SetTriggers(triggers);
        Runner->Install();
    }
    void TearDown() override {
        Sched.reset();
        Startup.reset();
        RunHarness::TearDown();  // ends every run while the tasks still exist
        Data.Tasks.clear();
    }

    // A task of the collection (a backup of its own folders) with one rule.
    TTask& AddTask(const std::string& name, const TTaskScheduleItem& rule,
                   bool skipMissed = false) {
        NewTask(name);
        Data.Tasks.push_back(std::move(Tasks.back()));
        Tasks.pop_back();
        TTask& task = *Data.Tasks.back();
        task.Schedule.push_back(rule);
        task.ScheduleSkipMissed = skipMissed;
        return task;
    }
    static TTaskScheduleItem Rule(TScheduleKind kind) {
        TTaskScheduleItem rule;
        rule.Kind = kind;
        return rule;
    }
    static TTaskScheduleItem Hourly(int hours) {
        TTaskScheduleItem rule = Rule(skHourly);
        rule.HourlyValue = hours;
        return rule;
    }

    bool AnyRunning() const { return Data.HasRunning(TMainData::AllTasksName()); }
    // Handles events until every run has ended.
    void FinishRuns() {
        Loop.processUntil([this] { return !AnyRunning(); });
    }
    void TickAndFinish() {
        Sched->ScheduleTick();
        FinishRuns();
    }
    int CountLogged(const TTask& task, const std::string& text) const {
        int count = 0;
        for (const auto& line : Log(task)) count += line == text;
        return count;
    }

    TMainData Data;
    TDateTime ClockNow = 0;
    std::unique_ptr<Scheduler> Sched;
    std::unique_ptr<StartupRuns> Startup;
    std::vector<std::string> StartRequests;  // task names, in the order asked
    std::function<void(TTask&)> BeforeStart;
    int Exits = 0;

  private:
    bool StartScheduled(TTask& task) {
        StartRequests.push_back(task.Name);
        if (BeforeStart) BeforeStart(task);
        return Runner->StartScheduled(task);
    }
};

}  // namespace qb::harness
