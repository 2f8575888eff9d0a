// The local storage's share of kept copies and obsolete files: the plain operations on
// files and folders that the shared policy (StoragePolicy.h) uses, each one confined to
// the run's folders and reached without following a link, and the policy's entry points.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/local/BeneathFolder.h"
#include "engine/storage/local/LocalStorage.h"
#include "model/task/Task.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

void SetError(VolumeError& error, int code) {
    error.Code = code;
    error.Description = SystemErrorMessage(code);
}

}  // namespace

// ---- the roots ----

std::vector<std::string> TLocalStorage::SideRoots(TDirection side) {
    return IndexEntryRoots(side);
}

std::string TLocalStorage::VersionsArchiveFolder() {
    return IncludeTrailingSlash(Task().VersionsArchivePath());
}

std::string TLocalStorage::DeletedFilesArchiveFolder() {
    return IncludeTrailingSlash(Task().DeletedFilesArchivePath());
}

std::vector<std::string> TLocalStorage::WritableRoots() {
    std::vector<std::string> roots = IndexEntryRoots(toDestination);
    for (const auto& root : IndexEntryRoots(toSource)) roots.push_back(root);
    // Archive folders are named by the user; an empty setting names none.
    TTask& task = Task();
    if (task.VersionsKeepType == vkArcFolder && !task.VersionsArchivePath().empty())
        roots.push_back(VersionsArchiveFolder());
    if (task.DeleteKind == adkMoveArcFolder && !task.DeletedFilesArchivePath().empty())
        roots.push_back(DeletedFilesArchiveFolder());
    if (!Run().TempFolder().empty()) roots.push_back(IncludeTrailingSlash(Run().TempFolder()));
    return roots;
}

// ---- the primitives ----

bool TLocalStorage::FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool TLocalStorage::RemoveLeftover(const std::string& folder, const std::string& name) {
    const ChangeScope changing(*this);
    // Reached like every other change: from a root, never through a link.
    if (DryRun()) return false;
    int code = 0;
    const BeneathFolder beneath = BeneathFolder::Open(WritableRoots(), folder, false, code);
    if (!beneath.Valid() || ::unlinkat(beneath.Fd(), name.c_str(), 0) != 0) return false;
    Line(llFileOperation,
         Format(GetLangString("Removed \"%s\", a partial copy left by an ended run.",
                              "strTaskLeftoverRemoved"),
                {folder + name}));
    return true;
}

bool TLocalStorage::ListFolder(const std::string& folder, std::vector<VolumeEntry>& entries) {
    entries.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        const bool known =
            ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        // A partial copy of an ended run goes here, where the run looks anyway (quotas,
        // empty folders); one still being written stays and keeps its folder.
        if (known && !S_ISDIR(st.st_mode) && IsLeftoverTemporaryName(name) &&
            RemoveLeftover(folder, name))
            continue;
        entries.push_back(
            {name, known ? std::int64_t(st.st_size) : -1, known && S_ISDIR(st.st_mode)});
    }
    return true;
}

bool TLocalStorage::MakeFolders(const std::string& folder, VolumeError& error) {
    FileError failure;
    if (MakeFolder(folder, true, failure)) return true;
    SetError(error, failure.code);
    return false;
}

bool TLocalStorage::RenameFile(const std::string& from, const std::string& to, VolumeError& error) {
    FileError failure;
    if (MoveFileData(from, to, failure)) return true;
    SetError(error, failure.code);
    return false;
}

bool TLocalStorage::DeleteFile(const std::string& path, VolumeError& error) {
    const ChangeScope changing(*this);
    if (DryRun()) return true;
    int code = 0;
    const BeneathFolder folder = BeneathFolder::OpenParent(WritableRoots(), path, false, code);
    FileError failure;
    if (folder.Valid() && DeleteFileForced(folder.Target(), &failure)) return true;
    SetError(error, folder.Valid() ? failure.code : code);
    return false;
}

bool TLocalStorage::RemoveFolder(const std::string& folder, VolumeError& error) {
    const ChangeScope changing(*this);
    if (DryRun()) return true;
    DropHeldFolder();  // it may be this one or below it
    int code = 0;
    const BeneathFolder parent = BeneathFolder::OpenParent(WritableRoots(), folder, false, code);
    if (!parent.Valid()) {
        SetError(error, code);
        return false;
    }
    struct stat st {};
    if (::fstatat(parent.Fd(), parent.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone already: nothing is left to remove.
        return errno == ENOENT || (SetError(error, errno), false);
    }
    if (!S_ISDIR(st.st_mode)) {
        SetError(error, ENOTDIR);
        return false;
    }
    if (Stopped()) {
        SetError(error, kCopyStopped);
        return false;
    }
    if (::unlinkat(parent.Fd(), parent.Name().c_str(), AT_REMOVEDIR) == 0) return true;
    SetError(error, errno);
    return false;
}

bool TLocalStorage::TrashFile(const std::string& path, VolumeError& error, bool& permanently) {
    const ChangeScope changing(*this);
    // The trash works with the path itself (it records where the file was); the walk
    // first makes sure no link on the way leads it elsewhere.
    permanently = false;
    if (DryRun()) return true;
    int code = 0;
    if (!BeneathFolder::OpenParent(WritableRoots(), path, false, code).Valid()) {
        SetError(error, code);
        return false;
    }
    FileError failure;
    RecycleOutcome outcome = RecycleOutcome::Trashed;
    const bool recycled = RecycleFile(path, &failure, &outcome);
    if (!recycled) SetError(error, failure.code);
    permanently = recycled && outcome == RecycleOutcome::DeletedPermanently;
    return recycled;
}

// ---- kept copies and obsolete files, by the shared policy ----

void TLocalStorage::SaveVersion(const std::string& destinationFile) {
    policy_.SaveVersion(destinationFile);
}

void TLocalStorage::MakeVersionName(const std::string& file, std::string& name) {
    name = policy_.MakeVersionName(file);
}

void TLocalStorage::ProcessObsolete(TDirection direction) {
    policy_.ProcessObsolete(direction);
}

bool TLocalStorage::HandleObsolete(const std::string& file, TDirection direction) {
    return policy_.HandleObsolete(file, direction);
}

void TLocalStorage::MakeObsoleteName(const std::string& file, const std::string& root,
                                     std::string& name) {
    name = policy_.MakeObsoleteName(file, root);
}

bool TLocalStorage::RemoveEmptyFolders(const std::string& folder) {
    return policy_.RemoveEmptyFolders(folder);
}

bool TLocalStorage::DeleteDestinationFile(const std::string& path) {
    const ChangeScope changing(*this);
    if (Stopped()) return false;
    VolumeError error;
    if (DeleteFile(path, error)) return true;
    const std::string text =
        Format(GetLangString("Cannot delete file \"%s\"!", "strBackupFileDeleteError"), {path});
    Line(llError, text);
    Ask(akError, kButtonsContinueStop, text);
    return false;
}

bool TLocalStorage::IsFolderEmpty(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    // A folder that cannot be read is not known to be empty.
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") return false;
    }
    return true;
}

bool TLocalStorage::DeleteEmptyFolder(const std::string& folder) {
    const ChangeScope changing(*this);
    DropHeldFolder();  // it may be this one or below it
    int code = 0;
    const BeneathFolder parent = BeneathFolder::OpenParent(WritableRoots(), folder, false, code);
    // A folder that is not there is no folder to delete; one reached only through a
    // link, or outside the run's folders, is not this run's to delete.
    if (!parent.Valid()) return code == ENOENT;
    if (!ValidFolder(parent.Target() + "/", false)) return true;
    if (FolderHasNoFiles(parent.Target() + "/")) {
        if (Stopped()) return false;
        return DryRun() || DeleteFolder(parent.Target() + "/");
    }
    const std::string text = Format(GetLangString("Can't delete non-empty folder \"%s\"!",
                                                  "strBackupFolderDeleteNotEmptyError"),
                                    {folder});
    Line(llError, text);
    Ask(akError, kButtonsContinueStop, text);
    return false;
}

}  // namespace qb
