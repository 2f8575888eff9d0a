/*
 * Picks the program that a launcher or scheduler should run and builds the task's full start
 * command from it. TaskStartProgram looks beside the running program's file: first the desktop
 * program, then the CLI with its "daemon" command, and otherwise the running program itself.
 */
#include "schedule/TaskStartCommand.h"

#include <unistd.h>

#include "common/Utils.h"
#include "platform/AutostartEntry.h"

namespace qb {

namespace {

constexpr char kDesktopProgram[] = "quillbarrow";
constexpr char kCliProgram[] = "quillbarrow-cli";

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Keeps the trailing "/" so that a program name can be appended directly.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool Executable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> TaskStartProgram() {
    const std::string self = ProgramFile();
    const std::string folder = FolderOf(self);
    if (Executable(folder + kDesktopProgram)) return {folder + kDesktopProgram};
    if (Executable(folder + kCliProgram)) return {folder + kCliProgram, "daemon"};
    return {self};
}

TaskStartCommand MakeTaskStartCommand(const std::string& taskId, bool exitWhenIdle) {
    TaskStartCommand command;
    command.Arguments = TaskStartProgram();
    command.Arguments.push_back("/RunTaskById=" + taskId);
    if (exitWhenIdle) command.Arguments.push_back("/ExitWhenIdle");
    if (const std::string home = CurrentQuillbarrowHome(); !home.empty())
        command.Environment["QUILLBARROW_HOME"] = home;
    return command;
}

}  // namespace qb
