/*
 * Points the program's task shortcut hook at the shortcut form, which receives only the parent and
 * the task.
 */
#include "app/shortcut/InstallShortcutDialog.h"

#include "app/DialogHooks.h"
#include "app/shortcut/ShortcutForm.h"

namespace qb {

void InstallShortcutDialog() {
    Dialogs().CreateTaskShortcut = [](QWidget* parent, TMainData&, TTask& task) {
        TShortcutForm::Run(parent, task);
    };
}

}  // namespace qb
