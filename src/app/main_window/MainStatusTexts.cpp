/*
 * Builds the status bar's texts from the task collection: the task count and the running count of
 * the selected group, and a progress line for the selected task while it runs.
 */
#include "app/main_window/MainStatusTexts.h"

#include "common/Format.h"
#include "common/language.h"
#include "model/collection/TaskCollection.h"
#include "model/task/Task.h"

namespace qb {

std::string TaskProgressStatus(const std::string& name, const std::string& status,
                               const std::string& percent) {
    // The lead is a quoted "%s" for the name followed by the translated phrase, so Format fills
    // name, status and percent in that order.
    const std::string lead =
        "\"%s\" " + GetLangString("task progress", "strMainStatusTaskProgress");
    // The name and status are arguments, never part of the format: a "%" in a file
    // name must show as it is.
    if (!percent.empty()) return Format(lead + ": %s: %s%%", {name, status, percent});
    // Without a percentage the status ends in "..." and only two arguments are passed.
    return Format(lead + ": %s...", {name, status});
}

MainStatusTexts ComputeStatusTexts(const TMainData& data, const std::string* group,
                                   const TTask* task) {
    MainStatusTexts texts;
    // With no group selected, Tasks and Running stay empty strings.
    if (group) {
        texts.Tasks = Format(GetLangString("%d Task(s)", "strMainStatusTotalTasks"),
                             {data.CountTasks(*group)});
        texts.Running = Format(GetLangString("%d Task(s) Running", "strMainStatusRunningTasks"),
                               {data.CountRunning(*group)});
    }
    // Progress is left empty unless a task is selected and it is running.
    if (task && task->Running)
        texts.Progress = TaskProgressStatus(task->Name, task->StatusText(), task->ProgressText());
    return texts;
}

}  // namespace qb
