// `quillbarrow-cli shortcut TASK [--location desktop|menu|autostart|DIR] [--name NAME]
// [--exit-when-idle]`: a desktop launcher that starts the task.
#include <cstdio>
#include <string>

#include "cli/SystemCommands.h"
#include "cli/TaskCommands.h"
#include "model/task/Task.h"
#include "schedule/TaskShortcut.h"

namespace qb::cli {

// The task may come before or after the options. named records whether --name was given, so even
// an empty name is used as typed instead of the default built from the task's name. On success the
// path of the new shortcut is printed.
int CmdShortcut(const Args& args) {
    std::string taskName, location = "desktop", name;
    bool exitWhenIdle = false, named = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--exit-when-idle") {
            exitWhenIdle = true;
        } else if (arg == "--location" || arg == "--name") {
            // An option given last with no value after it is a usage error.
            if (i + 1 == args.size()) return UsageError("shortcut: " + arg + " needs a value");
            (arg == "--location" ? location : name) = args[++i];
            named = named || arg == "--name";
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError("shortcut: unknown option " + arg);
        } else if (taskName.empty()) {
            taskName = arg;
        } else {
            return UsageError("shortcut: give one task");
        }
    }
    if (taskName.empty()) return UsageError("shortcut: give the task's ID or name");
    // An explicit empty --location value is refused.
    if (location.empty()) return UsageError("shortcut: --location needs a value");

    if (!LoadTaskCollection()) return kExitFailure;
    std::string error;
    TTask* task = FindTask(taskName, error);
    if (!task) return Fail(error);
    ShortcutRequest request;
    request.TaskId = task->ID;
    request.ShortcutName = named ? name : DefaultShortcutName(task->Name);
    // ParseShortcutLocation returns the location kind and also writes request.OtherFolder from the
    // same text.
    request.Location = ParseShortcutLocation(location, request.OtherFolder);
    request.ExitWhenIdle = exitWhenIdle;
    std::string path;
    if (!CreateTaskShortcut(request, &path, &error)) return Fail(error);
    std::printf("%s\n", path.c_str());
    return kExitOk;
}

}  // namespace qb::cli
