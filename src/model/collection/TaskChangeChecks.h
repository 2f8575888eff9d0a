#pragma once
// The checks every way of changing a task goes through before the change is kept: the
// command line's add and set, the properties dialog and the import of tasks. Each of them
// hands over the task as it would be stored; the checks complete it as the editors always
// did (paths made absolute, the archive name filled in) and say whether it may be kept.

#include <string>
#include <vector>

#include "model/task/Task.h"

namespace qb {

class TMainData;

struct TaskChangeReview {
    std::string Problem;                // why the change is refused; empty when it may be kept
    std::vector<std::string> Warnings;  // worth telling, but no reason to refuse
};

// Checks `task` as it is to be kept in `data`: one of its tasks, a new one, or an edited
// copy of one of them (not in `data`, with the ID of the original). Another task is one
// with another ID. Completes it first:
// - a source or local destination folder given relative (or with "~/") becomes absolute;
//   a path that starts with a task variable ("%DOCUMENTS%/...") stays as typed;
// - a compressing task without a fitting archive name gets "<task name>.<extension>";
// - "All Tasks" as the group means no group.
// Refuses a blank name, a name another task has, a group that does not exist, a
// synchronisation that is not one source into a local folder, and an unusable or taken
// ID. A group deleted since the task joined it (`groupBefore`) is not refused again: the
// task keeps its group text until the user moves it. Warns about a source or local destination
// folder that does not exist: a disk that is not plugged in is no reason to refuse.
TaskChangeReview ReviewTaskChange(const TMainData& data, TTask& task,
                                  const std::string& groupBefore = {});

// One line for each source folder and local destination folder of `task` that does not
// exist (relative paths taken as ReviewTaskChange completes them, task variables
// expanded): worth a note, since the disk may only be unplugged. Blank folders give none.
std::vector<std::string> MissingFolderWarnings(TTask& task);

// `path` made absolute against the working folder, "~" and "~/..." against the home
// folder; empty paths and paths starting with "/" or "%" stay as they are.
std::string AbsoluteTaskPath(const std::string& path);

}  // namespace qb
