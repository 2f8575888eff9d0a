#include "app/main_window/MainCommandStates.h"

namespace qb {

MainCommandStates ComputeCommandStates(const MainCommandFacts& f) {
    MainCommandStates s;
    using C = MainCommand;
    // New and Properties open the properties dialog; without it a task cannot be made
    // or edited here (quillbarrow-cli still can).
    s[C::NewTask].Enabled = f.HasPropertiesDialog;
    s[C::TaskProperties].Enabled = f.HasTask && f.HasPropertiesDialog;
    s[C::DeleteTask].Enabled = f.HasTask;
    s[C::DuplicateTask].Enabled = f.HasTask;
    s[C::StartTask].Enabled = f.HasTask && !f.TaskRunning;
    s[C::PauseTask].Enabled = f.HasTask && f.TaskRunning;
    s[C::PauseTask].Checked = f.HasTask && f.TaskRunning && f.TaskSuspended;
    s[C::StopTask].Enabled = s[C::PauseTask].Enabled;
    s[C::PreviewTask].Enabled = f.HasTask && !f.TaskRunning && f.HasPreviewDialog;
    for (C view : {C::ViewSource, C::ViewDestination, C::ViewVersions, C::ViewDeleted})
        s[view].Enabled = f.HasTask;

    if (f.HasGroupNode) {
        s[C::StartGroup].Enabled = f.GroupTaskCount > 0 && f.GroupHasIdleTask;
        s[C::PauseGroup].Enabled = f.GroupHasRunning;
        s[C::StopGroup].Enabled = f.GroupHasRunning;
        s[C::NewGroup].Enabled = true;
        s[C::ReorderGroups].Enabled = true;
        s[C::RenameGroup].Enabled = !f.RootNodeSelected;
        s[C::DeleteGroup].Enabled = !f.RootNodeSelected;
    }

    s[C::Preferences].Enabled = f.HasPreferencesDialog;
    s[C::GlobalSuspend] = {true, f.GlobalSuspend};
    s[C::DisableScheduler] = {true, f.SchedulerDisabled};
    s[C::CreateShortcut].Enabled = f.HasTask && f.HasShortcutDialog;
    // A restore of a running task waits for nothing: the browser opens, and its restore
    // is refused with a clear message while the run holds the task's lock.
    s[C::Restore].Enabled = f.HasTask && f.HasRestoreBrowser;
    s[C::TaskImportWizard].Enabled = f.HasImportWizard;
    s[C::InitialWizard].Enabled = f.HasInitialWizard;
    s[C::MaintenanceWizard].Enabled = f.HasMaintenanceWizard;
    s[C::LogSearchAgain].Enabled = f.HasLastSearchText;
    return s;
}

}  // namespace qb
