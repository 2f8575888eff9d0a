#pragma once
// Puts the task properties dialog behind the main window's "New..." and
// "Properties..." commands (DialogHooks::EditTaskProperties).

namespace qb {

void InstallTaskPropertiesDialog();

}  // namespace qb
