/*
 * Routes the engine's schedule-rule, system start-up, program start-up and shut-down triggers to
 * the scheduler and the start-up runs.
 */
#include "schedule/Scheduler.h"
#include "schedule/StartupRuns.h"

namespace qb {

void AttachScheduleTriggers(TaskRunner::Triggers& triggers, Scheduler& scheduler,
                            StartupRuns& startupRuns) {
    // Each lambda captures its target by reference, so both objects must outlive the engine's use
    // of these triggers.
    triggers.ScheduleItem = [&scheduler](const TTaskScheduleItem& item, TTask& task) {
        scheduler.CheckScheduleItem(item, task);
    };
    triggers.SystemStartup = [&startupRuns](TTask& task) {
        startupRuns.StartAtSystemStartup(task);
    };
    triggers.ProgramStartup = [&startupRuns](TTask& task) {
        startupRuns.StartAtProgramStartup(task);
    };
    triggers.SystemShutdown = [&startupRuns](TTask& task) {
        startupRuns.StartAtSystemShutdown(task);
    };
}

}  // namespace qb
