#pragma once
// The programs a task runs before and after its work. The command line is the user's,
// taken as typed (no placeholders, no variables); it is started without a shell, split
// the way desktop command lines are (an unquoted path with blanks still names the
// program), in the run's temporary folder, or in the user's home folder when the run
// has none (a failed log-on stops the run before the folder is made).

#include <string>

#include "engine/run/TaskThreadRunParts.h"

namespace qb {

class TaskRunServices;

// Logs "Command executed (%s)!" (with the task's passwords masked) and starts `line`.
// With `wait` it also logs "Waiting for execution finish...", copies the program's
// output into the log until it ends (success: exit code 0) and logs "...external
// program execution done!". Without `wait` the start is the success; the program runs
// on by itself, also after the run has ended. A stop request while waiting leaves the
// program running and returns failure with the run's stop as its reason.
ProgramRunResult RunExternalProgram(TaskRunServices& run, const std::string& line, bool wait);

}  // namespace qb
