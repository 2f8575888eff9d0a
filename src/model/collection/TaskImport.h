#pragma once
// Importing tasks from a settings backup file (the REGEDIT4 file the settings maintenance
// wizard writes) made on another machine or by another user: the file's tasks are read
// without touching this program's settings, the user picks some, and those join the
// collection under IDs and names of their own. The import is all or nothing.

#include <memory>
#include <string>
#include <vector>

#include "model/task/Task.h"

namespace qb {

class TMainData;

struct TTaskImportFile {
    std::vector<std::unique_ptr<TTask>> Tasks;  // in the file's key order
    std::string Error;  // empty when the file was read; else a message naming the file
};

// Reads the tasks of a settings backup file. A damaged file names its line; a file that
// holds no task is not an error (Tasks is empty).
TTaskImportFile ReadTasksFromSettingsFile(const std::string& fileName);

struct TTaskImportResult {
    bool Done = false;
    std::string Error;                       // when not Done: nothing was changed
    std::vector<std::string> ImportedNames;  // the names the tasks got, in order
    std::vector<std::string> CreatedGroups;
};

// Adds `tasks` to `data` and saves the collection: an ID another task has (or one that
// cannot name a task) is replaced by a new one, a name another task has gets " (2)"
// (" (3)" ...), and a group that does not exist is created. When saving fails, the
// collection and the store stay as they were.
TTaskImportResult ImportTasks(TMainData& data, std::vector<std::unique_ptr<TTask>> tasks);

// Picks the tasks named in `names` (by name or ID) out of `file`. Unknown names are
// returned in `unknown`; an empty `names` picks every task.
std::vector<std::unique_ptr<TTask>> SelectImportTasks(TTaskImportFile& file,
                                                      const std::vector<std::string>& names,
                                                      std::vector<std::string>* unknown);

}  // namespace qb
