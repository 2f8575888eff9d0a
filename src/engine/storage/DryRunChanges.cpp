/*
 * Records a dry run's decisions by the folder they happen in, so each note cancels its opposite. A
 * store clears an earlier removal of that name. A removal clears an earlier store or folder
 * making. Made answers only from the folder's own entry.
 */
#include "engine/storage/DryRunChanges.h"

#include "model/task/TaskFtpAddress.h"

namespace qb {

bool DryRunChanges::Made(const std::string& folder) const {
    const auto changes = folders_.find(folder);
    return changes != folders_.end() && changes->second.Made;
}

void DryRunChanges::NoteFolderMade(const std::string& folder) {
    const std::string path = FtpFolderPath(folder);
    folders_[path].Made = true;
    // The new folder is entered in its parent under its bare name, the same key NoteRemoved uses,
    // so that making and removing a folder cancel each other.
    const std::string bare = WithoutFtpSlash(path);
    FolderChanges& parent = folders_[FtpParentOf(bare)];
    parent.Gone.erase(FtpNameOf(bare));
    parent.MadeFolders.insert(FtpNameOf(bare));
}

void DryRunChanges::NoteStored(const std::string& path, std::int64_t size) {
    FolderChanges& changes = folders_[FtpParentOf(path)];
    changes.Gone.erase(FtpNameOf(path));
    changes.Stored[FtpNameOf(path)] = size;
}

void DryRunChanges::NoteRemoved(const std::string& path) {
    const std::string bare = WithoutFtpSlash(path);
    FolderChanges& changes = folders_[FtpParentOf(bare)];
    const std::string name = FtpNameOf(bare);
    changes.Stored.erase(name);
    changes.MadeFolders.erase(name);
    changes.Gone.insert(name);
}

}  // namespace qb
