#pragma once
// Installs the "Create Task Shortcut..." dialog into the program's dialog hooks.

namespace qb {

void InstallShortcutDialog();

}  // namespace qb
