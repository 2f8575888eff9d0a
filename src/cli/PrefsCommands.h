#pragma once
// What the preferences and the wizards of the desktop program do, from the command line:
// the outside archiver and encryptor definitions, the autostart entry, the test e-mail,
// the alert style of the initial wizard and the import of tasks from a backup file.

#include "cli/CliCommand.h"

namespace qb::cli {

int CmdDefinitions(const Args& args);
int CmdAutostart(const Args& args);
int CmdTestEmail(const Args& args);
int CmdAlertStyle(const Args& args);
int CmdImportTasks(const Args& args);

}  // namespace qb::cli
