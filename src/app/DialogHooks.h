#pragma once
// The dialogs and wizards the main window opens, each installed by its own window
// family when the program starts. A command whose hook is empty is disabled: the main
// window never shows a stand-in for a dialog the program does not have.

#include <QWidget>
#include <functional>

namespace qb {

class TMainData;
class TTask;

struct DialogHooks {
    // Edits `task` (a new task not yet in the collection, or an existing one). True when
    // the user pressed OK and the changes were written back to `task`.
    std::function<bool(QWidget* parent, TMainData& data, TTask& task)> EditTaskProperties;
    // The preferences, opened on `page` (and its sub-page `item`); -1 = the page used last.
    std::function<void(QWidget* parent, TMainData& data, int page, int item)> ShowPreferences;
    // Tools: the first-start wizard, settings backup and restore, task import.
    std::function<void(QWidget* parent, TMainData& data)> RunInitialWizard;
    std::function<void(QWidget* parent, TMainData& data)> RunSettingsMaintenanceWizard;
    std::function<void(QWidget* parent, TMainData& data)> RunTaskImportWizard;
    // Task: the browser of the task's backup over time, which brings files back.
    std::function<void(QWidget* parent, TMainData& data, TTask& task)> OpenRestoreBrowser;
    // Tools: a launcher that starts `task`.
    std::function<void(QWidget* parent, TMainData& data, TTask& task)> CreateTaskShortcut;
    // Task: the dry run of `task`, with "Run now".
    std::function<void(QWidget* parent, TTask& task)> PreviewTask;
};

// The one set of hooks of this program.
inline DialogHooks& Dialogs() {
    static DialogHooks hooks;
    return hooks;
}

}  // namespace qb
