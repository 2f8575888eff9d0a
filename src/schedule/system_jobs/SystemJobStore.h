#pragma once
// Where jobs of the system scheduler live: systemd user timers where a user manager
// answers (`systemctl --user`), otherwise the user's crontab. A job starts one task at
// its triggers, even while the program is closed; it is named
// "Quillbarrow (<task name>, ID <task ID>)" and belongs to the task whose ID occurs in
// its name, so a job the user renamed is still found. Nothing but the job's own unit
// files or crontab lines is ever written or removed.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "schedule/TaskStartCommand.h"
#include "schedule/system_jobs/JobTrigger.h"

namespace qb {

struct SystemJob {
    std::string Name;                  // "Quillbarrow (Nightly, ID 123...)"
    std::vector<JobTrigger> Triggers;  // in their stored order
    std::string Key;                   // the store's handle: unit name; empty for a new job
};

// "Quillbarrow (" + task name + ", ID " + task ID + ")".
std::string SystemJobName(const std::string& taskName, const std::string& taskId);

class SystemJobStore {
  public:
    virtual ~SystemJobStore() = default;
    // "systemd user timer" or "crontab": what the user is told holds the jobs.
    virtual std::string Description() const = 0;
    // The job whose name holds `taskId` (the last one found when several do); nullopt
    // when there is none or the store cannot be read (then `error` says why).
    virtual std::optional<SystemJob> Find(const std::string& taskId, std::string& error) = 0;
    // Writes `job` (new when its Key is empty, then given one) with `command`, and makes
    // the system act on it. False with the reason in `error`.
    virtual bool Save(SystemJob& job, const TaskStartCommand& command, std::string& error) = 0;
    // Removes the job's own units or lines. False with the reason in `error`.
    virtual bool Remove(const SystemJob& job, std::string& error) = 0;
};

std::unique_ptr<SystemJobStore> MakeSystemdTimerJobs();
std::unique_ptr<SystemJobStore> MakeCrontabJobs();

// Which store this session has: looked at once per program (the first call asks
// systemctl and looks for crontab). Null when neither is there, with the reason in
// SystemSchedulerUnavailableReason().
SystemJobStore* SystemScheduler();
std::string SystemSchedulerUnavailableReason();
// Looks again, now (tests and a user who just installed cron).
std::unique_ptr<SystemJobStore> DetectSystemScheduler(std::string* reason);

}  // namespace qb
