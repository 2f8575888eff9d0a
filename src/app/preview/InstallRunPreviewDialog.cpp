/*
 * Sets the PreviewTask dialog hook. It shows a modal RunPreviewDialog and starts the task through
 * the installed TaskRunControl only on "Run now", when the task isn't already running and a
 * control exists.
 */
#include "app/preview/InstallRunPreviewDialog.h"

#include "app/DialogHooks.h"
#include "app/preview/RunPreviewDialog.h"
#include "model/collection/TaskRunControl.h"
#include "model/task/Task.h"

namespace qb {

void InstallRunPreviewDialog(MainThread& mainThread, AppHost& host) {
    Dialogs().PreviewTask = [&mainThread, &host](QWidget* parent, TTask& task) {
        RunPreviewDialog dialog(task, mainThread, host, parent);
        if (dialog.exec() != RunPreviewDialog::kRunNow || task.Running) return;
        if (TaskRunControl* control = InstalledTaskRunControl()) control->Start(task, true);
    };
}

}  // namespace qb
