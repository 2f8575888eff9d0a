// `quillbarrow-cli os-schedule TASK show|add TRIGGER|remove`: the task's job in the system
// scheduler (a systemd user timer, or the user's crontab), which starts the task while
// the program is closed.
#include <cstdio>
#include <string>

#include "cli/SystemCommands.h"
#include "cli/TaskCommands.h"
#include "model/task/Task.h"
#include "schedule/system_jobs/TaskSchedulerControl.h"

namespace qb::cli {

namespace {

// The job name is printed only when the control has one. fputs adds no line break, so one is added
// when the trigger text lacks it.
void PrintJob(const TTaskSchedulerControl& control) {
    std::printf("Scheduler: %s\n", control.Store()->Description().c_str());
    if (!control.JobName().empty()) std::printf("Job: %s\n", control.JobName().c_str());
    std::string text = control.TriggersText();
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), stdout);
}

}  // namespace

int CmdOsSchedule(const Args& args) {
    // args[0] is the task and must not look like an option; args[1] is the action.
    if (args.size() < 2 || args[0].rfind("--", 0) == 0)
        return UsageError("os-schedule: give a task and show, add TRIGGER or remove");
    const std::string& verb = args[1];
    if (verb != "show" && verb != "add" && verb != "remove")
        return UsageError("os-schedule: unknown action '" + verb + "' (show, add TRIGGER, remove)");
    // add must have words after the action, and show or remove must have none: "add" alone and
    // "remove now" are both refused.
    if ((verb == "add") != (args.size() > 2))
        return UsageError(verb == "add" ? "os-schedule: add needs a trigger such as \"daily 02:00\""
                                        : "os-schedule: " + verb + " takes nothing more");
    std::string text;
    // The trigger words are joined with single spaces, so add daily 02:00 and add "daily 02:00"
    // give the same text.
    for (std::size_t i = 2; i < args.size(); ++i) text += (i > 2 ? " " : "") + args[i];
    std::string error;
    std::optional<JobTrigger> trigger;
    // The trigger is parsed before the collection loads, so a bad trigger is a usage error that
    // never touches the tasks.
    if (verb == "add" && !(trigger = ParseTriggerText(text, error)))
        return UsageError("os-schedule: " + error);

    if (!LoadTaskCollection()) return kExitFailure;
    TTask* task = FindTask(args[0], error);
    if (!task) return Fail(error);
    // Any failure while the control is being set up, whether the scheduler is unavailable or an
    // error is already recorded, stops the command before a change is made.
    TTaskSchedulerControl control(task->Name, task->ID);
    if (!control.Available()) return Fail(control.UnavailableReason());
    if (!control.LastError().empty()) return Fail(control.LastError());

    if (verb == "add") {
        // After a successful add, control falls through to PrintJob, so the job is shown as it now
        // stands; show reaches PrintJob directly.
        if (!control.AddTrigger(*trigger)) return Fail(control.LastError());
    } else if (verb == "remove") {
        // Removing when the task has no job is not an error.
        if (control.JobName().empty()) {
            std::printf("The task has no job in the %s.\n", control.Store()->Description().c_str());
            return kExitOk;
        }
        // The name is copied before DeleteJob so the message after the deletion can use it.
        const std::string name = control.JobName();
        if (!control.DeleteJob()) return Fail(control.LastError());
        std::printf("Removed %s.\n", name.c_str());
        return kExitOk;
    }
    PrintJob(control);
    return kExitOk;
}

}  // namespace qb::cli
