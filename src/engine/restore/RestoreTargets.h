#pragma once
// Where restored files go: below a folder the user names, or back to the place in the
// source they came from. The rule is copied out of the task on the thread that owns it
// and then used anywhere.

#include <string>

namespace qb {

class TTask;

struct RestoreTargetRule {
    bool InPlace = false;
    std::string Folder;               // full path with a trailing "/" (not in place)
    std::string SourceRoot;           // in place: the first source folder, with a trailing "/"
    bool FromFileSystemRoot = false;  // in place: the destination mirrors whole paths
};

// In place when `folder` is empty. False with `error` when `folder` is not a full path
// or lies in the task's destination (the restore would write into what it reads), and
// in place for a task whose several source folders share the destination's root.
bool TargetRuleOfTask(TTask& task, const std::string& destinationRoot, const std::string& folder,
                      RestoreTargetRule& rule, std::string& error);

// The full path a file stored as `relative` (to the destination root) is restored to.
std::string RestoreTargetOf(const RestoreTargetRule& rule, const std::string& relative);

// A new folder's name for a restore of `taskName` at `now`: "<name> (Restored
// YYYY-MM-DD HH-NN-SS)", with no "/" in it.
std::string DefaultRestoreFolderName(const std::string& taskName, double now);

}  // namespace qb
