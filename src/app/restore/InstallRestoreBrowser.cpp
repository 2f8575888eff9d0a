/*
 * Hooks the Restore browser into the shared dialog table, so the main window's command opens it
 * for a task.
 */
#include "app/restore/InstallRestoreBrowser.h"

#include "app/DialogHooks.h"
#include "app/restore/RestoreBrowser.h"

namespace qb {

void InstallRestoreBrowser() {
    Dialogs().OpenRestoreBrowser = [](QWidget* parent, TMainData& data, TTask& task) {
        RestoreBrowser::Open(parent, data, task);
    };
}

}  // namespace qb
