#pragma once
// One task's link to the system scheduler, as the task properties show it: the job that
// starts the task while the program is closed, its triggers in plain words, and the
// changes the user makes to them. The command of the job is always the task's start
// command (see TaskStartCommand.h) with "/ExitWhenIdle", so a copy started by the job
// ends again once the task is done.

#include <optional>
#include <string>
#include <vector>

#include "schedule/system_jobs/SystemJobStore.h"

namespace qb {

class TTaskSchedulerControl {
  public:
    // `store` null: the session's scheduler (SystemScheduler()). Finds the task's job.
    TTaskSchedulerControl(std::string taskName, std::string taskId,
                          SystemJobStore* store = nullptr);

    // Whether a system scheduler is there at all; when not, UnavailableReason() says why.
    bool Available() const { return store_ != nullptr; }
    std::string UnavailableReason() const;

    // Looks the job up again. False when the store could not be read (LastError()).
    bool FindJob();
    // The job's name; empty while the task has none.
    const std::string& JobName() const { return jobName_; }
    // The job's triggers (empty without a job).
    std::vector<JobTrigger> Triggers() const;
    // Whether a trigger of the job was written by someone else: it is shown as it stands
    // and kept unless the user edits the job here.
    bool HasForeignTriggers() const;

    // Writes the job with these triggers, creating it when the task has none (named after
    // the task). False with the reason in LastError(); nothing is changed then.
    bool AddOrEditJob(const std::vector<JobTrigger>& triggers);
    // Adds one trigger to the job (creating it); an equal trigger is not added twice.
    bool AddTrigger(const JobTrigger& trigger);
    // Removes the job. True also when there was none.
    bool DeleteJob();

    // "Not scheduled.", "No triggers set." or one line per trigger.
    std::string TriggersText() const;

    const std::string& LastError() const { return lastError_; }
    SystemJobStore* Store() const { return store_; }

  private:
    std::string taskName_, taskId_;
    SystemJobStore* store_;
    std::string jobName_;
    std::optional<SystemJob> job_;
    std::string lastError_;
};

}  // namespace qb
