/*
 * Registers a dialog hook that forwards each task-properties edit request, with its parent, main
 * data and task, to TTaskPropertiesForm::EditTaskProperties.
 */
#include "app/properties/InstallTaskPropertiesDialog.h"

#include "app/DialogHooks.h"
#include "app/properties/TaskPropertiesForm.h"

namespace qb {

void InstallTaskPropertiesDialog() {
    Dialogs().EditTaskProperties = [](QWidget* parent, TMainData& data, TTask& task) {
        return TTaskPropertiesForm::EditTaskProperties(parent, data, task);
    };
}

}  // namespace qb
