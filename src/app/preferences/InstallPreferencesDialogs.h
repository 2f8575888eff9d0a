#pragma once
// Installs the preferences and the three wizards (initialisation, settings maintenance,
// task import) into the main window's dialog hooks.

namespace qb {

void InstallPreferencesDialogs();

}  // namespace qb
