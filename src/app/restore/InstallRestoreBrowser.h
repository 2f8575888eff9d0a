#pragma once

namespace qb {

// Installs the Restore browser as the main window's "Restore..." command.
void InstallRestoreBrowser();

}  // namespace qb
