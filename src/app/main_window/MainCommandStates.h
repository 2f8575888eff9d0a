#pragma once
// Which commands of the main window are enabled and ticked, from what is selected and
// what runs. Kept apart from the widgets so that the rules can be checked on their own:
// the window gathers the facts, asks here, and only applies the answer.

#include <array>
#include <cstddef>

namespace qb {

enum class MainCommand {
    // Task menu and the task pop-up.
    NewTask,
    TaskProperties,
    DeleteTask,
    DuplicateTask,
    StartTask,
    PauseTask,
    StopTask,
    PreviewTask,
    ViewSource,
    ViewDestination,
    ViewVersions,
    ViewDeleted,
    Restore,
    // Task Groups.
    StartGroup,
    PauseGroup,
    StopGroup,
    NewGroup,
    RenameGroup,
    DeleteGroup,
    ReorderGroups,
    // Options and Tools.
    Preferences,
    GlobalSuspend,
    DisableScheduler,
    CreateShortcut,
    TaskImportWizard,
    InitialWizard,
    MaintenanceWizard,
    // Log pane.
    LogSearchAgain,
    Count
};

// What the rules look at.
struct MainCommandFacts {
    // The task of the selected row.
    bool HasTask = false;
    bool TaskRunning = false;
    bool TaskSuspended = false;
    // The selected node of the group tree.
    bool HasGroupNode = false;
    bool RootNodeSelected = false;
    int GroupTaskCount = 0;
    bool GroupHasIdleTask = false;
    bool GroupHasRunning = false;
    // Options.
    bool GlobalSuspend = false;
    bool SchedulerDisabled = false;
    bool HasLastSearchText = false;
    // Which dialogs the program has: a command that opens a missing one stays disabled.
    bool HasPropertiesDialog = false;
    bool HasPreferencesDialog = false;
    bool HasShortcutDialog = false;
    bool HasRestoreBrowser = false;
    bool HasPreviewDialog = false;
    bool HasImportWizard = false;
    bool HasInitialWizard = false;
    bool HasMaintenanceWizard = false;
};

struct MainCommandState {
    bool Enabled = false;
    bool Checked = false;
    bool operator==(const MainCommandState&) const = default;
};

class MainCommandStates {
  public:
    const MainCommandState& operator[](MainCommand command) const {
        return states_[static_cast<std::size_t>(command)];
    }
    MainCommandState& operator[](MainCommand command) {
        return states_[static_cast<std::size_t>(command)];
    }

  private:
    std::array<MainCommandState, static_cast<std::size_t>(MainCommand::Count)> states_{};
};

MainCommandStates ComputeCommandStates(const MainCommandFacts& facts);

}  // namespace qb
