#pragma once
// A run engine for tests: records every request as a line ("Start <ID> manual",
// "Stop <ID>", ...) and accepts starts unless told otherwise. An accepted start marks
// the task running, as the real engine does. `OnStart` runs inside a start, where the
// real engine may wait in the run queue while the user changes the collection.

#include <functional>
#include <string>
#include <vector>

#include "model/collection/TaskRunControl.h"
#include "model/task/ScheduleRules.h"
#include "model/task/Task.h"

namespace qb {

class FakeTaskRunControl : public TaskRunControl {
  public:
    FakeTaskRunControl() { InstallTaskRunControl(this); }
    ~FakeTaskRunControl() override { InstallTaskRunControl(nullptr); }

    std::vector<std::string> Calls;
    bool AcceptStarts = true;
    std::function<void(TTask&)> OnStart;

    bool Start(TTask& task, bool manual) override {
        Calls.push_back("Start " + task.ID + (manual ? " manual" : " triggered"));
        if (OnStart) OnStart(task);
        if (AcceptStarts) task.Running = true;
        return AcceptStarts;
    }
    void Stop(TTask& task) override { Calls.push_back("Stop " + task.ID); }
    void SetSuspended(TTask& task, bool suspend) override {
        Calls.push_back((suspend ? "Suspend " : "Resume ") + task.ID);
    }
    void FollowGlobalSuspend(TTask& task) override {
        Calls.push_back("FollowGlobalSuspend " + task.ID);
    }
    void StartAtSystemStartup(TTask& task) override { Calls.push_back("SystemStartup " + task.ID); }
    void StartAtProgramStartup(TTask& task) override {
        Calls.push_back("ProgramStartup " + task.ID);
    }
    void StartAtSystemShutdown(TTask& task) override {
        Calls.push_back("SystemShutdown " + task.ID);
    }
    void OnMediaArrival(TTask& task, const std::string& mountPoint, const std::string& label,
                        const std::string& serial) override {
        Calls.push_back("Media " + task.ID + " " + mountPoint + " " + label + " " + serial);
    }
    void CheckScheduleItem(const TTaskScheduleItem& item, TTask& task) override {
        Calls.push_back("Rule " + task.ID + " " + std::to_string(static_cast<int>(item.Kind)));
    }
};

}  // namespace qb
