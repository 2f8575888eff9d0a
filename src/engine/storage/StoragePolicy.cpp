/*
 * StoragePolicy keeps earlier versions, handles obsolete files and removes emptied folders for a
 * TCustomStorage. Every file operation goes through the StorageVolume, and every message,
 * question, event and stop check goes through the storage. SaveVersion renames an existing file to
 * a stamped name that MakeVersionName chooses. ProcessObsolete walks the unseen entries of a
 * loaded index and hands each to HandleObsolete, which deletes, trashes or renames the file
 * (MakeObsoleteName) and may then call RemoveEmptyFolders. Both name makers create the target
 * folder, wait for a free stamp in NewStampedName and trim older copies with EnforceQuota. Paths
 * are placed against the volume's SideRoots through ContainedRelative.
 */
#include "engine/storage/StoragePolicy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/FileVersions.h"
#include "engine/storage/StorageContainment.h"
#include "model/task/Task.h"

namespace qb {
namespace {

// Returns the folder part with its trailing "/": "a/b/c.txt" gives "a/b/". A path without "/"
// gives an empty string.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Case is ignored for ASCII letters only; every other byte compares by its char value.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return UpperAscii(x) < UpperAscii(y);
    });
}

// Only these destination types keep versions and obsolete copies, and none of them does so while
// compression is active.
bool KeepsKeptCopies(TTask& task) {
    return (task.DestType == dtLocal || task.DestType == dtFtp || task.DestType == dtSftp ||
            task.DestType == dtS3) &&
           !task.CompressionActive();
}

}  // namespace

StoragePolicy::StoragePolicy(TCustomStorage& storage, StorageVolume& volume)
    : storage_(storage), volume_(volume) {}

// Destination roots are tried before source roots, and the first root that strictly contains the
// path wins. An empty result means the path lies below no root, which is also the case for a root
// itself.
std::string StoragePolicy::RootOf(const std::string& path) {
    for (TDirection side : {toDestination, toSource})
        for (const auto& root : volume_.SideRoots(side))
            if (ContainedRelative(path, root)) return root;
    return {};
}

std::string StoragePolicy::NewStampedName(const std::string& folder, const std::string& file,
                                          const std::string& word) {
    // Returns an empty name only when the run was stopped while waiting; callers then give up.
    for (;;) {
        const std::string name = KeptCopyName(folder, file, word, storage_.CurrentTime());
        if (!volume_.FileExists(name)) return name;
        // A copy of this file was kept within the same second: wait for the next stamp.
        if (storage_.Stopped()) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool StoragePolicy::DeleteReported(const std::string& path) {
    // After a stop nothing is deleted, and false is returned just as for a failed deletion.
    if (storage_.Stopped()) return false;
    VolumeError error;
    if (volume_.DeleteFile(path, error)) return true;
    const std::string text =
        Format(GetLangString("Cannot delete file \"%s\"!", "strBackupFileDeleteError"), {path});
    storage_.Line(llError, text);
    // The answer is not checked here: a Stop answer stops the run, which the callers' later
    // Stopped checks see.
    storage_.Ask(akError, kButtonsContinueStop, text);
    return false;
}

void StoragePolicy::EnforceQuota(const std::string& folder, const std::string& file,
                                 const std::string& word, std::int32_t keep,
                                 const std::string& overQuotaText) {
    // A keep count of zero or less means there is no quota.
    if (keep <= 0) return;
    std::vector<VolumeEntry> entries;
    // A folder that cannot be listed holds nothing the quota knows of.
    if (!volume_.ListFolder(folder, entries)) return;
    const std::string fileName = FileNameOf(file);
    std::vector<std::string> copies;
    for (const auto& entry : entries) {
        // Exact names: on a case-sensitive file system the copies of A.txt are not those
        // of a.txt, and the quota of one must not delete the other's.
        if (entry.IsFolder || entry.Name.size() == fileName.size()) continue;
        if (StripStamp(entry.Name, word) == fileName) copies.push_back(entry.Name);
    }
    // The stamps sort chronologically, so the oldest go first; one place is left for the
    // copy about to be made.
    std::sort(copies.begin(), copies.end(), LessIgnoringCase);
    // Deletes from the oldest until keep - 1 copies remain. With keep 3 and five copies, i runs 0,
    // 1 and 2 (5, 4 and 3 are each >= 3), leaving two copies beside the new one. Because keep is
    // at least 1 here, copies.size() - i never wraps.
    for (std::size_t i = 0; copies.size() - i >= std::size_t(keep) && !storage_.Stopped(); ++i) {
        const std::string path = folder + copies[i];
        storage_.Line(llWarning, Format(overQuotaText, {path}));
        DeleteReported(path);
    }
}

// ---- versions ----

void StoragePolicy::SaveVersion(const std::string& file) try {
    TTask& task = storage_.Task();
    // There is nothing to keep when the destination type keeps no copies, versions are off, or the
    // file does not exist yet, as for a first copy.
    if (!KeepsKeptCopies(task) || task.VersionsKeepType == vkNone || !volume_.FileExists(file))
        return;
    const std::string version = MakeVersionName(file);
    // An empty name means the versions folder could not be made, in which case the run was
    // terminated, or the run stopped while waiting for a free stamp.
    if (storage_.Stopped() || version.empty()) return;

    const std::string text =
        Format(GetLangString("Saving \"%s\" file version to \"%s\".", "strBackupVersionsFileSave"),
               {file, version});
    // A Stop answer returns before the rename, so the existing file is left untouched.
    if (storage_.Ask(akFileOperation, kButtonsContinueStop, text) == arStop) return;
    storage_.Line(llFileOperation, text);
    VolumeError error;
    if (volume_.RenameFile(file, version, error)) {
        storage_.Report(RunEventKind::VersionKept, file, version);
        return;
    }
    // The file stays where it is and is overwritten by the copy that follows.
    const std::string failure =
        Format(GetLangString("Cannot save \"%s\" file version!", "strBackupVersionsFileSaveError"),
               {file});
    storage_.Line(llError, failure);
    storage_.Ask(akError, kButtonsContinueStop, failure);
} catch (...) {
    // Catching here means SaveVersion itself never throws, as the storage operations must not.
    storage_.ReportException(file);
}

std::string StoragePolicy::MakeVersionName(const std::string& file) {
    TTask& task = storage_.Task();
    const std::string root = RootOf(file);
    const std::string fileFolder = FolderOf(file);
    // Below the root of its own side: a source file overwritten by the pass back of a
    // synchronisation keeps its place relative to the source folder.
    const std::string relative = root.empty() || fileFolder.size() < root.size()
                                     ? std::string()
                                     : fileFolder.substr(root.size());
    // vkArcFolder gathers versions in the volume's versions archive folder, adding the relative
    // structure only when the task keeps it ("/v/" plus "a/" gives "/v/a/"). Any other keep type
    // places the version beside the file.
    std::string folder = task.VersionsKeepType == vkArcFolder
                             ? volume_.VersionsArchiveFolder() +
                                   (task.VersionsKeepArcFolderKeepStruct ? relative : std::string())
                             : fileFolder;
    folder = IncludeTrailingSlash(folder);

    VolumeError error;
    // A versions folder that cannot be made ends the whole run, not just this file: the user sees
    // a Stop-only question and Terminate is called.
    if (!volume_.MakeFolders(folder, error)) {
        const std::string text = Format(
            GetLangString("Invalid versions folder \"%s\"!", "strBackupVersionsFolderInvalid"),
            {folder});
        storage_.Line(llError, text);
        storage_.Run().AskUser(akError, kButtonsStop, text);
        storage_.Run().Terminate();
        return {};
    }
    const std::string name = NewStampedName(folder, file, kVersionWord);
    if (name.empty()) return name;
    // The quota runs after the name is chosen but before the rename, so the new name is not yet
    // listed, and the one place EnforceQuota leaves free is for it.
    EnforceQuota(folder, file, kVersionWord, task.VersionsKeepFilesNum,
                 "Deleting old file version stored over quota \"%s\".");
    return name;
}

// ---- obsolete files ----

void StoragePolicy::ProcessObsolete(TDirection direction) try {
    TTask& task = storage_.Task();
    // Without a loaded index, no entry can be told seen or unseen, so nothing is treated as
    // obsolete.
    if (!storage_.IndexLoaded(direction) || task.DeleteKind == adkLeave) return;
    if (storage_.Run().DiskSpanned()) {
        storage_.Line(llWarning,
                      GetLangString("Obsolete files deletion is skipped due to Disk Spanning!",
                                    "strBackupObsoleteDeleteImpossible"));
        return;
    }
    // For other destination types, or with compression, the unseen entries are left in the list
    // rather than dropped.
    if (!KeepsKeptCopies(task)) return;
    // A storage that never touches a side (an FTP storage and the sources) only drops
    // that side's entries.
    const std::vector<std::string> roots = volume_.SideRoots(direction);
    TIndexList& list = storage_.IndexList(direction);
    for (auto entry = list.begin(); entry != list.end();) {
        // After a stop the remaining entries stay, so that the next run handles them.
        if (storage_.Stopped()) return;
        // Seen entries name files met in this run; only unseen ones describe files deleted on the
        // other side.
        if (entry->Seen) {
            ++entry;
            continue;
        }
        const std::string file = entry->FileName;
        // The containment test keeps an entry of a damaged or foreign index from reaching a file
        // outside this side's roots. Such an entry, or one whose file is already gone, is only
        // erased.
        if (ContainedBelowAny(file, roots) && volume_.FileExists(file))
            HandleObsolete(file, direction);
        // Dropped whatever the outcome: a file that could not be handled stays where it
        // is and is not considered again.
        entry = list.Erase(entry);
    }
} catch (...) {
    // The failure is reported under the side's name, since no single file is at hand.
    storage_.ReportException(direction == toDestination ? "destination" : "source");
}

bool StoragePolicy::HandleObsolete(const std::string& file, TDirection direction) {
    TTask& task = storage_.Task();
    TArchiveDeleteKind kind = task.DeleteKind;
    // Without a trash (an FTP server) the file can only be deleted.
    if (kind == adkDeleteRecycle && !volume_.HasTrash()) kind = adkDelete;
    switch (kind) {
        case adkLeave:
            return true;
        case adkDelete: {
            const std::string text = Format(
                GetLangString("Deleting obsolete file \"%s\".", "strBackupObsoleteFileDelete"),
                {file});
            storage_.Line(llWarning, text);
            storage_.Ask(akWarning, kButtonsContinueStop, text);
            // A Stop answer to the question above leaves the file in place.
            if (storage_.Stopped()) return false;
            const bool deleted = DeleteReported(file);
            if (deleted) storage_.Report(RunEventKind::ObsoleteDeleted, file, {});
            if (!deleted) {
                const std::string failure =
                    Format(GetLangString("Cannot delete obsolete file \"%s\"!",
                                         "strBackupObsoleteFileDeleteError"),
                           {file});
                storage_.Line(llError, failure);
                storage_.Ask(akError, kButtonsContinueStop, failure);
            }
            // The folder is tidied whether or not the deletion succeeded. RemoveEmptyFolders then
            // finds a folder still holding the file non-empty and stops there.
            if (task.DeleteEmptyFolders) RemoveEmptyFolders(FolderOf(file));
            return deleted;
        }
        case adkDeleteRecycle: {
            const std::string text =
                Format(GetLangString("Deleting obsolete file \"%s\" to Recycle Bin.",
                                     "strBackupObsoleteFileDeleteRecycle"),
                       {file});
            storage_.Line(llWarning, text);
            storage_.Ask(akWarning, kButtonsContinueStop, text);
            // The trash keeps the file, so this is done even when the answer was Stop.
            VolumeError error;
            bool permanently = false;
            // TrashFile sets permanently when the volume removed the file instead of trashing it.
            // That case is reported as a deletion and warned of below.
            const bool recycled = volume_.TrashFile(file, error, permanently);
            if (recycled)
                storage_.Report(
                    permanently ? RunEventKind::ObsoleteDeleted : RunEventKind::ObsoleteRecycled,
                    file, {});
            if (!recycled) {
                const std::string failure =
                    Format(GetLangString("Cannot delete obsolete file \"%s\" to Recycle Bin!",
                                         "strBackupObsoleteFileDeleteToRecycleError"),
                           {file});
                storage_.Line(llError, failure);
                storage_.Ask(akError, kButtonsContinueStop, failure);
            } else if (permanently) {
                storage_.Line(llWarning, Format(GetLangString("The volume of \"%s\" has no trash; "
                                                              "the file was deleted permanently.",
                                                              "strBackupObsoleteFileNoTrash"),
                                                {file}));
            }
            if (task.DeleteEmptyFolders) RemoveEmptyFolders(FolderOf(file));
            return recycled;
        }
        case adkMoveSameFolder:
        case adkMoveArcFolder: {
            // Without a containing root, the first root of this side serves as the base, so
            // MakeObsoleteName still has a root to measure the relative folder from.
            std::string root = RootOf(file);
            if (root.empty()) {
                const auto roots = volume_.SideRoots(direction);
                if (!roots.empty()) root = roots.front();
            }
            const std::string kept = MakeObsoleteName(file, root);
            // An empty name means the archive folder could not be made (the run was terminated) or
            // the run stopped while waiting for a stamp.
            if (kept.empty() || storage_.Stopped()) return false;
            const std::string text = Format(GetLangString("Saving obsolete file \"%s\" to \"%s\".",
                                                          "strBackupObsoleteFileRename"),
                                            {file, kept});
            storage_.Line(llFileOperation, text);
            storage_.Ask(akFileOperation, kButtonsContinueStop, text);
            if (storage_.Stopped()) return false;
            VolumeError error;
            // After the rename the file no longer exists under its old name; it survives only as
            // the stamped copy.
            if (volume_.RenameFile(file, kept, error)) {
                storage_.Report(RunEventKind::ObsoleteRenamed, file, kept);
                return true;
            }
            const std::string failure = Format(
                GetLangString("Cannot move obsolete file \"%s\" to an archive folder \"%s\"!",
                              "strBackupObsoleteFileMoveToArchiveError"),
                {file, kept});
            storage_.Line(llError, failure);
            storage_.Ask(akError, kButtonsContinueStop, failure);
            return false;
        }
    }
    // Reached only for a kind value outside the cases above.
    return false;
}

std::string StoragePolicy::MakeObsoleteName(const std::string& file, const std::string& root) {
    TTask& task = storage_.Task();
    const std::string fileFolder = FolderOf(file);
    // Structure is kept only when the file's folder begins with the root: root "/src/" and file
    // "/src/a/x.txt" give "a/".
    const std::string relative = !root.empty() && fileFolder.compare(0, root.size(), root) == 0
                                     ? fileFolder.substr(root.size())
                                     : std::string();
    std::string folder;
    if (task.DeleteKind == adkMoveArcFolder) {
        folder = volume_.DeletedFilesArchiveFolder() +
                 (task.ArchiveFolderKeepStruct ? relative : std::string());
    } else {
        // Beside the file for a destination file; for a source file of a
        // synchronisation, the matching folder below the destination root.
        const auto destinationRoots = volume_.SideRoots(toDestination);
        // For a destination file the root is the destination root, so this is the file's own
        // folder. For a source file, "/src/a/x.txt" with destination root "/dst/" is kept in
        // "/dst/a/".
        folder = (destinationRoots.empty() ? std::string() : destinationRoots.front()) + relative;
    }
    folder = IncludeTrailingSlash(folder);

    VolumeError error;
    // As with versions, a folder that cannot be made terminates the run after a Stop-only
    // question, and the error's description and code are shown.
    if (!volume_.MakeFolders(folder, error)) {
        const std::string text =
            Format(GetLangString("Invalid obsolete files archive folder \"%s\" (Description: %s, "
                                 "Code: %d).",
                                 "strBackupObsoleteFolderInvalid"),
                   {folder, error.Description, error.Code});
        storage_.Line(llError, text);
        storage_.Run().AskUser(akError, kButtonsStop, text);
        storage_.Run().Terminate();
        return {};
    }
    const std::string name = NewStampedName(folder, file, kObsoleteWord);
    if (name.empty()) return name;
    // As with versions, the quota runs before the file is renamed to the new name, so one place is
    // left for it.
    EnforceQuota(folder, file, kObsoleteWord, task.KeepDeletedFilesNum,
                 GetLangString("Deleting obsolete file stored over quota \"%s\".",
                               "strBackupObsoleteFileDeleteOverQuota"));
    return name;
}

// ---- empty folders ----

bool StoragePolicy::RemoveEmptyFolders(const std::string& folder) {
    // The roots of the task are never removed, nor anything outside them: the walk
    // upwards ends at the root that holds the folder.
    std::vector<std::string> roots = volume_.SideRoots(toDestination);
    // Roots of both sides bound the walk, because a synchronisation also treats obsolete files on
    // the source side.
    for (const auto& root : volume_.SideRoots(toSource)) roots.push_back(root);

    std::string path = ExcludeTrailingSlash(folder);
    while (!storage_.Stopped()) {
        const std::string withSlash = IncludeTrailingSlash(path);
        // ContainedRelative refuses a root itself, so the walk ends at the root that holds the
        // folder, and a folder below no root is never touched.
        if (!ContainedBelowAny(withSlash, roots)) return true;
        std::vector<VolumeEntry> entries;
        // A folder that cannot be listed is not known to be empty.
        if (!volume_.ListFolder(withSlash, entries) || !entries.empty()) return true;
        storage_.Line(llFileOperation, "Deleting empty obsolete folder: " + path);
        VolumeError error;
        if (!volume_.RemoveFolder(withSlash, error)) {
            // On Linux, removing a non-empty folder may fail with either ENOTEMPTY or EEXIST. Any
            // other error ends the walk with false and no message.
            if (error.Code == ENOTEMPTY || error.Code == EEXIST) {
                // Something arrived in it since it was listed.
                const std::string text =
                    Format(GetLangString("Can't delete non-empty folder \"%s\"!",
                                         "strBackupFolderDeleteNotEmptyError"),
                           {withSlash});
                storage_.Line(llError, text);
                storage_.Ask(akError, kButtonsContinueStop, text);
            }
            return false;
        }
        // For example, with root "/d/" and folder "/d/a/b/", path "/d/a/b" is removed and gives
        // parent "/d/a". Then "/d/a" is removed, and "/d/" fails the containment test, so true is
        // returned.
        const std::string parent = ExcludeTrailingSlash(FolderOf(path));
        // An empty parent, from a path without "/", or a parent equal to the path ends the walk,
        // so it cannot loop on the same folder.
        if (parent == path || parent.empty()) return true;
        path = parent;
    }
    // Reached only when the run was stopped during the walk.
    return false;
}

}  // namespace qb
