// Where restored files go.

#include "engine/restore/RestoreTargets.h"

#include "common/DateTime.h"
#include "common/Utils.h"
#include "model/task/Task.h"

namespace qb {

bool TargetRuleOfTask(TTask& task, const std::string& destinationRoot, const std::string& folder,
                      RestoreTargetRule& rule, std::string& error) {
    rule = RestoreTargetRule();
    if (folder.empty()) {
        // Several source folders stored side by side in one root: which of them a file
        // came from is not kept, and a guess could overwrite a file of another source.
        if (task.SourceCount() > 1 && !task.KeepStructureFromRoot) {
            error =
                "the task has several source folders, so a file's original place is "
                "not known; restore to a folder";
            return false;
        }
        rule.InPlace = true;
        rule.SourceRoot = IncludeTrailingSlash(task.SourcePath(0));
        rule.FromFileSystemRoot = task.KeepStructureFromRoot;
        return true;
    }
    if (folder[0] != '/') {
        error = "the target folder \"" + folder + "\" is not a full path";
        return false;
    }
    rule.Folder = IncludeTrailingSlash(folder);
    // Only a local destination can hold the target: an FTP root names a folder of the
    // server, not of this machine.
    if (task.DestType == dtLocal &&
        rule.Folder.compare(0, destinationRoot.size(), destinationRoot) == 0) {
        error = "the target folder may not lie in the task's destination";
        return false;
    }
    return true;
}

std::string RestoreTargetOf(const RestoreTargetRule& rule, const std::string& relative) {
    if (!rule.InPlace) return rule.Folder + relative;
    if (rule.FromFileSystemRoot) return "/" + relative;
    return rule.SourceRoot + relative;
}

std::string DefaultRestoreFolderName(const std::string& taskName, double now) {
    std::string name = taskName;
    for (char& c : name)
        if (c == '/') c = '_';
    if (name.empty() || name == "." || name == "..") name = "Task";
    return name + " (Restored " + FormatDateTime("yyyy-mm-dd hh-nn-ss", now) + ")";
}

}  // namespace qb
