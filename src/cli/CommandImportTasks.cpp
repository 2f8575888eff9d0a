// `import-tasks FILE [--list] [--select NAME...]`: tasks from a settings backup file made on
// another machine or by another user join this collection.

#include <cstdio>
#include <string>

#include "cli/PrefsCommands.h"
#include "cli/TaskCommands.h"
#include "model/collection/TaskCollection.h"
#include "model/collection/TaskImport.h"

namespace qb::cli {

// Arguments are read in one pass. After --select, every word, even one starting with "--", is a
// task name until --list ends the list. The FILE must therefore come before --select: "--select A
// backup" selects two names and gives no file.
int CmdImportTasks(const Args& args) {
    std::string file;
    bool listOnly = false;
    std::vector<std::string> select;
    bool selecting = false;
    for (const std::string& arg : args) {
        if (arg == "--list") {
            listOnly = true;
            selecting = false;
        } else if (arg == "--select") {
            selecting = true;
        } else if (selecting) {
            select.push_back(arg);
        } else if (file.empty() && arg.rfind("--", 0) != 0) {
            file = arg;
        } else {
            return UsageError("import-tasks: unexpected argument " + arg);
        }
    }
    if (file.empty()) return UsageError("import-tasks needs a FILE");
    // A trailing --select with no names is refused rather than read as "all tasks".
    if (selecting && select.empty()) return UsageError("--select needs at least one NAME");
    if (!LoadTaskCollection()) return kExitFailure;

    TTaskImportFile contents = ReadTasksFromSettingsFile(file);
    if (!contents.Error.empty()) return Fail(contents.Error);
    // --list prints the file's tasks and returns before any selection or import, so it changes
    // nothing.
    if (listOnly) {
        std::printf("Name\tType\tSource\tDestination\n");
        for (auto& task : contents.Tasks)
            std::printf("%s\t%s\t%s\t%s\n", task->Name.c_str(), task->TypeDescription().c_str(),
                        task->SourceText().c_str(), task->DestinationText().c_str());
        return kExitOk;
    }
    if (contents.Tasks.empty()) return Fail("\"" + file + "\" holds no task");
    std::vector<std::string> unknown;
    // Names missing from the file are collected in unknown, and any such name stops the command
    // before ImportTasks is called.
    auto picked = SelectImportTasks(contents, select, &unknown);
    if (!unknown.empty()) {
        std::string names;
        // Builds a list such as "A", "B", with each name quoted and a comma between them.
        for (const std::string& n : unknown) names += (names.empty() ? "\"" : ", \"") + n + "\"";
        return Fail("not in the file: " + names + "; nothing was imported");
    }
    // The picked tasks are moved into ImportTasks. When Done is false, the error is reported and
    // the command ends before TellRunningCopy and before any name is printed.
    TTaskImportResult result = ImportTasks(MainData(), std::move(picked));
    if (!result.Done) return Fail(result.Error + "; nothing was imported");
    TellRunningCopy();
    for (const std::string& name : result.ImportedNames) std::printf("%s\n", name.c_str());
    return kExitOk;
}

}  // namespace qb::cli
