/*
 * Keeps one task's job in step with the store. Each call that changes the job goes through the
 * store and then reloads or clears the cached copy, so JobName(), Triggers() and TriggersText()
 * reflect the last successful operation. Without a store, the lookup and the save fail with the
 * scheduler's unavailable reason.
 */
#include "schedule/system_jobs/TaskSchedulerControl.h"

#include <algorithm>

#include "common/language.h"

namespace qb {

// A null store falls back to the session's scheduler, which may itself be null.
TTaskSchedulerControl::TTaskSchedulerControl(std::string taskName, std::string taskId,
                                             SystemJobStore* store)
    : taskName_(std::move(taskName)),
      taskId_(std::move(taskId)),
      store_(store ? store : SystemScheduler()) {
    FindJob();
}

std::string TTaskSchedulerControl::UnavailableReason() const {
    return store_ ? std::string() : SystemSchedulerUnavailableReason();
}

bool TTaskSchedulerControl::FindJob() {
    jobName_.clear();
    job_.reset();
    lastError_.clear();
    if (!store_) {
        lastError_ = UnavailableReason();
        return false;
    }
    job_ = store_->Find(taskId_, lastError_);
    if (job_) jobName_ = job_->Name;
    // A task without a job still counts as success; only an error reading the store makes this
    // false.
    return lastError_.empty();
}

std::vector<JobTrigger> TTaskSchedulerControl::Triggers() const {
    return job_ ? job_->Triggers : std::vector<JobTrigger>{};
}

bool TTaskSchedulerControl::HasForeignTriggers() const {
    const auto triggers = Triggers();
    return std::any_of(triggers.begin(), triggers.end(),
                       [](const JobTrigger& t) { return t.Kind == JobTriggerKind::Raw; });
}

bool TTaskSchedulerControl::AddOrEditJob(const std::vector<JobTrigger>& triggers) {
    lastError_.clear();
    if (!store_) {
        lastError_ = UnavailableReason();
        return false;
    }
    // An existing job is copied with its Key, so Save rewrites it in place. A new job starts with
    // an empty Key and the name built from the task. The given triggers replace all the old ones,
    // raw ones included.
    SystemJob job = job_ ? *job_ : SystemJob{SystemJobName(taskName_, taskId_), {}, {}};
    job.Triggers = triggers;
    if (!store_->Save(job, MakeTaskStartCommand(taskId_, /*exitWhenIdle=*/true), lastError_))
        return false;
    std::string findError;
    // A failed lookup after a successful save is not reported. The job then shows as not scheduled
    // until FindJob runs again.
    job_ = store_->Find(taskId_, findError);
    jobName_ = job_ ? job_->Name : std::string();
    return true;
}

bool TTaskSchedulerControl::AddTrigger(const JobTrigger& trigger) {
    std::vector<JobTrigger> triggers = Triggers();
    if (std::find(triggers.begin(), triggers.end(), trigger) == triggers.end())
        triggers.push_back(trigger);
    return AddOrEditJob(triggers);
}

bool TTaskSchedulerControl::DeleteJob() {
    lastError_.clear();
    // With a store but no job, there is nothing to do and the result is true; without a store the
    // result is false.
    if (!store_ || !job_) return store_ != nullptr;
    if (!store_->Remove(*job_, lastError_)) return false;
    job_.reset();
    jobName_.clear();
    return true;
}

std::string TTaskSchedulerControl::TriggersText() const {
    if (jobName_.empty() || !job_)
        return GetLangString("Not scheduled.", "strMsSchedulerNotScheduled");
    std::string lines;
    for (const JobTrigger& trigger : job_->Triggers) lines += DescribeTrigger(trigger) + "\n";
    if (lines.empty()) return GetLangString("No triggers set.", "strMsSchedulerNoTriggersSet");
    return lines;
}

}  // namespace qb
