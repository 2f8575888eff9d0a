#pragma once
// The restore commands of quillbarrow-cli: `versions` lists every stored state of a
// file, `restore` brings files back as they were at a moment. Both read the task's
// destination through the restore engine and share the helpers below.

#include <memory>
#include <optional>
#include <string>

#include "cli/CliCommand.h"
#include "common/DateTime.h"
#include "engine/restore/RestoreCatalogue.h"

namespace qb {
class TTask;
class TaskRunLock;
}  // namespace qb

namespace qb::cli {

int CmdRestore(const Args& args);
int CmdVersions(const Args& args);

// A task's destination read into a catalogue.
struct OpenedDestination {
    TTask* Task = nullptr;
    RestoreLayout Layout;
    std::unique_ptr<DestinationReader> Reader;
    RestoreCatalogue Catalogue;
};

// Finds and unlocks the task and reads its destination, holding the task's run lock in
// `lock` when one is given. On failure prints why and returns the exit code in `failure`.
bool OpenDestination(const std::string& idOrName, OpenedDestination& opened, int& failure,
                     TaskRunLock* lock = nullptr);

// A path as the user gave it (relative to the destination root, or a full path in a
// source folder or the destination) relative to the destination root.
std::string DestinationRelative(OpenedDestination& opened, const std::string& path);

// "YYYY-MM-DD HH:MM" (the end of that minute) or "YYYY-MM-DD HH:MM:SS".
std::optional<TDateTime> ParseMoment(const std::string& text);

// "YYYY-MM-DD HH:MM:SS".
std::string MomentText(TDateTime moment);

}  // namespace qb::cli
