#pragma once
// The commands that hand tasks to the desktop and the system: `os-schedule` (the task's
// job in the system scheduler) and `shortcut` (a launcher that starts the task).

#include "cli/CliCommand.h"

namespace qb::cli {

int CmdOsSchedule(const Args& args);
int CmdShortcut(const Args& args);

}  // namespace qb::cli
