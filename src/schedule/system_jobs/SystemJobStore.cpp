/*
 * Picks the session's system scheduler once and hands it out, with the reason when none is there.
 * DetectSystemScheduler does the probing; Detection() runs it a single time under std::call_once
 * and keeps the store and its reason for the rest of the program, so SystemScheduler() and
 * SystemSchedulerUnavailableReason() always agree.
 */
#include "schedule/system_jobs/SystemJobStore.h"

#include <mutex>

#include "platform/ToolProgram.h"

namespace qb {

namespace {

struct Detected {
    std::unique_ptr<SystemJobStore> Store;
    std::string Reason;
};

Detected& Detection() {
    static Detected detected;
    static std::once_flag once;
    // Reason stays empty whenever a store is found, because only the last branch of
    // DetectSystemScheduler writes it.
    std::call_once(once, [] { detected.Store = DetectSystemScheduler(&detected.Reason); });
    return detected;
}

}  // namespace

std::string SystemJobName(const std::string& taskName, const std::string& taskId) {
    return "Quillbarrow (" + taskName + ", ID " + taskId + ")";
}

std::unique_ptr<SystemJobStore> DetectSystemScheduler(std::string* reason) {
    // A user manager that answers: its timers run while the user is logged in (and
    // beyond, with lingering).
    if (ToolOnPath("systemctl") &&
        RunTool({"systemctl", "--user", "--no-pager", "show-environment"}).Succeeded())
        return MakeSystemdTimerJobs();
    // Reached only when no user manager answers, so a system that has both uses timers.
    if (ToolOnPath("crontab")) return MakeCrontabJobs();
    if (reason)
        *reason =
            "Neither a systemd user manager (systemctl --user) nor the crontab program is "
            "available, so tasks cannot be handed to the system scheduler.";
    return nullptr;
}

SystemJobStore* SystemScheduler() {
    return Detection().Store.get();
}

std::string SystemSchedulerUnavailableReason() {
    return Detection().Reason;
}

}  // namespace qb
