#pragma once
// The command with which the system scheduler and the desktop's launchers start a task:
// the desktop program with "/RunTaskById=ID" (and "/ExitWhenIdle"), and QUILLBARROW_HOME
// when this copy keeps its settings there, so that a portable copy starts with its own
// settings. The started program runs the task itself, or hands the line to the copy that
// already runs.

#include <map>
#include <string>
#include <vector>

namespace qb {

struct TaskStartCommand {
    std::vector<std::string> Arguments;              // the program first
    std::map<std::string, std::string> Environment;  // variables the program needs set
};

// The program that starts tasks: the desktop program beside the running one (it runs
// without a window where there is no display); where only quillbarrow-cli is installed,
// its "daemon" command.
std::vector<std::string> TaskStartProgram();

TaskStartCommand MakeTaskStartCommand(const std::string& taskId, bool exitWhenIdle);

}  // namespace qb
