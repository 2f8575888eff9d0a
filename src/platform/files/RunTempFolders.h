#pragma once
// The private temporary folders of runs ("~Quillbarrow-XXXXXX" in the temporary base
// folder). A run holds an flock on its folder for as long as it lives, so the kernel
// drops the lock when the run dies, however it dies; a folder nobody holds is a dead
// run's leftover. A creation lock in the state folder keeps a sweep from taking a
// folder in the instant between mkdtemp and its lock.

#include <string>
#include <vector>

#include "common/FileDescriptor.h"

namespace qb {

// Makes a fresh private folder in `base` (ending in "/") with mkdtemp and locks it
// through `lock`; `folder` gets its path with a trailing "/". False with `error` (errno).
bool MakeRunTempFolder(const std::string& base, std::string& folder, UniqueFd& lock, int& error);

// Deletes the run folders in `base` that belong to this user and that no live run
// holds; the paths of those removed. Anything of another shape or owner, links
// included, stays untouched. The partial copies a dead run noted (PartialCopyNote) go
// too, each only when its name has the exact temporary shape; `partialsRemoved` gets
// their paths.
std::vector<std::string> RemoveDeadRunTempFolders(
    const std::string& base, std::vector<std::string>* partialsRemoved = nullptr);

// Notes in the run's folder, for the life of the object, that the partial copy
// `partial` (a full path) is being written: should the run die meanwhile, the next
// sweep finds the copy without walking the destination. One symbolic link, removed again
// at the end. A run without a folder notes nothing. A `partial` ending in "/" is a
// folder: the note then stands for every partial copy the run writes in it, and the
// sweep removes each of them it finds there (the temporary names carry their writer).
class PartialCopyNote {
  public:
    PartialCopyNote(const std::string& runFolder, const std::string& partial);
    ~PartialCopyNote();
    PartialCopyNote(const PartialCopyNote&) = delete;
    PartialCopyNote& operator=(const PartialCopyNote&) = delete;

  private:
    std::string note_;
};

}  // namespace qb
