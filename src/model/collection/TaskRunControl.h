#pragma once
// The run engine as the task collection sees it. Starting, stopping and suspending a
// run, the start-up and shut-down entry points, media arrival and the per-rule step of
// the scheduler tick all live in the engine and scheduling layers, which sit above the
// model; they implement this interface and install one object of it at start-up. Until
// then nothing can run: a start is refused (false) and the other requests find no run
// to act on, so no caller ever sees a start that did not happen.
//
// Everything here is called on the user-interface thread.

#include <string>

namespace qb {

class TTask;
class TTaskScheduleItem;

class TaskRunControl {
  public:
    virtual ~TaskRunControl() = default;

    // Asks for a run of `task` (manual: by the user or a hot key; else a command line
    // or a trigger). True when the request went ahead: a run was started or waits in
    // the run queue; false when it was refused (already running, flagged, invalid
    // configuration, a Stop answer ...), which the engine has logged.
    virtual bool Start(TTask& task, bool manual) = 0;
    // Asks the running worker of `task` to stop; nothing when it does not run.
    virtual void Stop(TTask& task) = 0;
    // Suspends or resumes the running worker of `task`, logging the change.
    virtual void SetSuspended(TTask& task, bool suspend) = 0;
    // Sets the running worker's suspended state to the global "Suspend" option.
    virtual void FollowGlobalSuspend(TTask& task) = 0;
    // The start-up and shut-down rules of `task` (delayed or at once).
    virtual void StartAtSystemStartup(TTask& task) = 0;
    virtual void StartAtProgramStartup(TTask& task) = 0;
    virtual void StartAtSystemShutdown(TTask& task) = 0;
    // A volume appeared at `mountPoint`; starts `task` when its disk criteria match.
    virtual void OnMediaArrival(TTask& task, const std::string& mountPoint,
                                const std::string& label, const std::string& serial) = 0;
    // One schedule rule of `task` at the scheduler tick: starts the task when it is due.
    virtual void CheckScheduleItem(const TTaskScheduleItem& item, TTask& task) = 0;
};

// Installs the engine's run control (not owned; it must outlive its installation).
// Null uninstalls it.
void InstallTaskRunControl(TaskRunControl* control);
// The installed run control, or null while none is.
TaskRunControl* InstalledTaskRunControl();

}  // namespace qb
