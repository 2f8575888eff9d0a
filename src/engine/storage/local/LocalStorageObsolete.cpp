// Obsolete files: files whose counterpart on the other side disappeared since the last
// run (their index entries were not seen in this run) are left, deleted, sent to the
// trash or kept as stamped copies; folders emptied by deletion can be removed too.

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/FileVersions.h"
#include "engine/storage/local/LocalStorage.h"
#include "model/task/Task.h"

namespace qb {
namespace {

// Returns the part of the path up to and including its last slash, so "/dst/a/x.txt" gives
// "/dst/a/"; a path with no slash gives an empty string, which ends the upward walk in
// RemoveEmptyFolders.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Uses lstat, so a symbolic link counts as a file in its own right, even one whose target is gone,
// while a folder never counts.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// An empty prefix never matches, so an empty root cannot make every path look as if it lay inside
// it.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Only index entries not marked Seen in this run are treated as obsolete; each one is removed from
// the list whether or not it could be handled, and any exception is reported under the side's
// name.
void TLocalStorage::ProcessObsolete(TDirection direction) try {
    if (!IndexLoaded(direction) || Task().DeleteKind == adkLeave) return;
    if (Run().DiskSpanned()) {
        Line(llWarning, GetLangString("Obsolete files deletion is skipped due to Disk Spanning!",
                                      "strBackupObsoleteDeleteImpossible"));
        return;
    }
    // Only plain, uncompressed copies on local or FTP destinations have one file per index entry
    // to act on; any other setup returns with the index untouched.
    if ((Task().DestType != dtLocal && Task().DestType != dtFtp) || Task().CompressionActive())
        return;
    TIndexList& list = IndexList(direction);
    // The iterator advances by hand because Erase returns the entry after the erased one.
    for (auto entry = list.begin(); entry != list.end();) {
        // After a stop the remaining entries stay, so that the next run handles them.
        if (Stopped()) return;
        if (entry->Seen) {
            ++entry;
            continue;
        }
        const std::string file = entry->FileName;
        // An entry whose file is already gone, or whose path is now a folder, is not handled at
        // all but is still erased below.
        if (FileExists(file)) HandleObsolete(file, direction);
        // Dropped whatever the outcome: a file that could not be handled stays where it
        // is and is not considered again.
        entry = list.Erase(entry);
    }
} catch (...) {
    ReportException(direction == toDestination ? "destination" : "source");
}

// Returns true when the file was left, deleted, trashed or moved into a kept copy, and false when
// it stayed or the run was stopped.
bool TLocalStorage::HandleObsolete(const std::string& file, TDirection direction) {
    switch (Task().DeleteKind) {
        case adkLeave:
            return true;
        case adkDelete: {
            const std::string text = Format(
                GetLangString("Deleting obsolete file \"%s\".", "strBackupObsoleteFileDelete"),
                {file});
            Line(llWarning, text);
            Ask(akWarning, kButtonsContinueStop, text);
            // Checking for a stop right after the prompt keeps the file in place when the run was
            // stopped at that prompt.
            if (Stopped()) return false;
            const bool deleted = DeleteDestinationFile(file);
            if (!deleted) {
                const std::string failure =
                    Format(GetLangString("Cannot delete obsolete file \"%s\"!",
                                         "strBackupObsoleteFileDeleteError"),
                           {file});
                Line(llError, failure);
                Ask(akError, kButtonsContinueStop, failure);
            }
            // Clean-up runs even after a failed delete; the walk ends at the first folder that is
            // not empty, so a file that stayed also keeps its folder.
            if (Task().DeleteEmptyFolders) RemoveEmptyFolders(FolderOf(file));
            return deleted;
        }
        case adkDeleteRecycle: {
            const std::string text =
                Format(GetLangString("Deleting obsolete file \"%s\" to Recycle Bin.",
                                     "strBackupObsoleteFileDeleteRecycle"),
                       {file});
            Line(llWarning, text);
            Ask(akWarning, kButtonsContinueStop, text);
            // The trash keeps the file, so this is done even when the answer was Stop.
            FileError error;
            RecycleOutcome outcome = RecycleOutcome::Trashed;
            const bool recycled = RecycleFile(file, &error, &outcome);
            if (!recycled) {
                const std::string failure =
                    Format(GetLangString("Cannot delete obsolete file \"%s\" to Recycle Bin!",
                                         "strBackupObsoleteFileDeleteToRecycleError"),
                           {file});
                Line(llError, failure);
                Ask(akError, kButtonsContinueStop, failure);
            } else if (outcome == RecycleOutcome::DeletedPermanently) {
                Line(llWarning, Format(GetLangString("The volume of \"%s\" has no trash; the file "
                                                     "was deleted permanently.",
                                                     "strBackupObsoleteFileNoTrash"),
                                       {file}));
            }
            if (Task().DeleteEmptyFolders) RemoveEmptyFolders(FolderOf(file));
            return recycled;
        }
        case adkMoveSameFolder:
        case adkMoveArcFolder: {
            // The relative part of the kept copy is measured from this root: the destination
            // folder, or only the first source folder for the source side.
            const std::string root =
                direction == toDestination ? Task().DestinationFolder(-1) : Task().SourcePath(0);
            std::string kept;
            MakeObsoleteName(file, IncludeTrailingSlash(root), kept);
            // An empty name means the folder could not be made (and the run is already ending) or
            // the wait for a free stamp was stopped.
            if (kept.empty() || Stopped()) return false;
            const std::string text = Format(GetLangString("Saving obsolete file \"%s\" to \"%s\".",
                                                          "strBackupObsoleteFileRename"),
                                            {file, kept});
            Line(llFileOperation, text);
            Ask(akFileOperation, kButtonsContinueStop, text);
            if (Stopped()) return false;
            FileError error;
            // A move leaves the folder holding the file, so no empty-folder clean-up follows it.
            if (MoveFileData(file, kept, error)) return true;
            const std::string failure = Format(
                GetLangString("Cannot move obsolete file \"%s\" to an archive folder \"%s\"!",
                              "strBackupObsoleteFileMoveToArchiveError"),
                {file, kept});
            Line(llError, failure);
            Ask(akError, kButtonsContinueStop, failure);
            return false;
        }
    }
    // Reached only for a DeleteKind value not listed above.
    return false;
}

// The relative part is the file's folder below the root: file "/dst/a/b/x.txt" with root "/dst/"
// gives "a/b/", so the copy goes to "/arch/a/b/" when the structure is kept, "/arch/" otherwise,
// and "/dst/a/b/" when kept beside itself; a file outside the root gives an empty relative part.
void TLocalStorage::MakeObsoleteName(const std::string& file, const std::string& root,
                                     std::string& name) {
    name.clear();
    const std::string folderOfFile = FolderOf(file);
    const std::string relative =
        StartsWith(folderOfFile, root) ? folderOfFile.substr(root.size()) : std::string();
    std::string folder;
    if (Task().DeleteKind == adkMoveArcFolder)
        folder = IncludeTrailingSlash(Task().DeletedFilesArchivePath()) +
                 (Task().ArchiveFolderKeepStruct ? relative : std::string());
    else
        folder = IncludeTrailingSlash(Task().DestinationFolder(-1)) + relative;
    folder = IncludeTrailingSlash(folder);

    FileError error;
    // Failing to make the folder ends the whole run after a Stop-only prompt, and the name stays
    // empty.
    if (!MakeFolder(folder, true, error)) {
        const std::string text =
            Format(GetLangString("Invalid obsolete files archive folder \"%s\" (Description: %s, "
                                 "Code: %d).",
                                 "strBackupObsoleteFolderInvalid"),
                   {folder, SystemErrorMessage(error.code), error.code});
        Line(llError, text);
        Run().AskUser(akError, kButtonsStop, text);
        Run().Terminate();
        return;
    }
    // The quota counts copies made before this one; with KeepDeletedFilesNum 3 and three copies
    // already there, EnforceQuota deletes the oldest and leaves room for the new one.
    name = NewStampedName(folder, file, kObsoleteWord);
    if (name.empty()) return;
    EnforceQuota(folder, file, kObsoleteWord, Task().KeepDeletedFilesNum,
                 GetLangString("Deleting obsolete file stored over quota \"%s\".",
                               "strBackupObsoleteFileDeleteOverQuota"));
}

// On a failed delete this reports once here, and HandleObsolete reports again with its own text.
bool TLocalStorage::DeleteDestinationFile(const std::string& path) {
    if (Stopped()) return false;
    if (DeleteFileForced(path)) return true;
    const std::string text =
        Format(GetLangString("Cannot delete file \"%s\"!", "strBackupFileDeleteError"), {path});
    Line(llError, text);
    Ask(akError, kButtonsContinueStop, text);
    return false;
}

bool TLocalStorage::RemoveEmptyFolders(const std::string& folder) {
    // The roots of the task are never removed, nor anything outside them: the walk
    // upwards ends at the root that holds the folder.
    std::vector<std::string> roots{IncludeTrailingSlash(Task().DestinationFolder(-1))};
    for (int i = 0; i < Task().SourceCount(); ++i)
        roots.push_back(IncludeTrailingSlash(Task().SourcePath(i)));
    // With root "/dst/", "/dst" becomes "/dst/" and equals the root, so it is not strictly below;
    // "/dst/a" is; "/dstx/a" fails the prefix test because of the trailing slash.
    const auto strictlyBelowARoot = [&](const std::string& path) {
        const std::string withSlash = IncludeTrailingSlash(path);
        for (const auto& root : roots)
            if (StartsWith(withSlash, root) && withSlash != root) return true;
        return false;
    };

    // Example: "/dst/a/b/" starts as "/dst/a/b"; if it is empty it is deleted and the walk goes on
    // to "/dst/a"; it then stops at "/dst", the root.
    std::string path = ExcludeTrailingSlash(folder);
    for (;;) {
        // Reaching a root or a folder that still holds something ends the walk as success; only a
        // failed deletion returns false.
        if (!strictlyBelowARoot(path) || !IsFolderEmpty(path)) return true;
        Line(llFileOperation, "Deleting empty obsolete folder: " + path);
        if (!DeleteEmptyFolder(IncludeTrailingSlash(path))) return false;
        const std::string parent = ExcludeTrailingSlash(FolderOf(path));
        // A parent equal to the path, or none at all, means the top was reached and the loop would
        // otherwise go on forever.
        if (parent == path || parent.empty()) return true;
        path = parent;
    }
}

bool TLocalStorage::IsFolderEmpty(const std::string& folder) {
    // The unique_ptr closes the directory on every return, including the early ones inside the
    // loop.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    // A folder that cannot be read is not known to be empty.
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") return false;
    }
    return true;
}

// A path that is not a valid folder is treated as nothing left to delete; the stop check comes
// right before the removal, so a stopped run keeps the folder.
bool TLocalStorage::DeleteEmptyFolder(const std::string& folder) {
    if (!ValidFolder(folder, false)) return true;
    if (FolderHasNoFiles(folder)) {
        if (Stopped()) return false;
        return DeleteFolder(folder);
    }
    const std::string text = Format(GetLangString("Can't delete non-empty folder \"%s\"!",
                                                  "strBackupFolderDeleteNotEmptyError"),
                                    {folder});
    Line(llError, text);
    Ask(akError, kButtonsContinueStop, text);
    return false;
}

}  // namespace qb
