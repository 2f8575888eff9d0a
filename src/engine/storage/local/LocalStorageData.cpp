// Moving bytes and making folders for the local storage: the throttled copy through a
// temporary name, the move that renames when it can, and folder creation in the image
// of a model folder.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/local/BeneathFolder.h"
#include "engine/storage/local/CopyAhead.h"
#include "engine/storage/local/LocalStorage.h"
#include "model/task/Task.h"
#include "platform/FileAttributes.h"
#include "platform/files/RunTempFolders.h"
#include "platform/files/TemporaryNames.h"

namespace qb {
namespace {

bool ExistsIn(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A symbolic link is copied as a link: the backup holds what the source held, and the
// link is never followed out of the source tree. Made at a free hidden name beside the
// file in the open folder `folderFd`, which `temporaryName` receives.
bool CopyLink(const std::string& source, int folderFd, const std::string& name,
              std::string& temporaryName, FileError& error) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
    if (length < 0 || std::size_t(length) >= target.size()) {
        error.Set(length < 0 ? errno : ENAMETOOLONG, source);
        return false;
    }
    target.resize(std::size_t(length));
    for (;;) {
        temporaryName = TemporaryNameFor(name);
        if (::symlinkat(target.c_str(), folderFd, temporaryName.c_str()) == 0) return true;
        if (errno != EEXIST) {
            error.Set(errno, temporaryName);
            return false;
        }
    }
}

}  // namespace

bool TLocalStorage::CopyFileData(const std::string& source, const std::string& destination,
                                 FileError& error, UniqueFd opened) {
    const bool clearArchive = Task().ClearSourceArchiveBit && Task().TaskAction == taBackup;
    return CopyData(source, destination, clearArchive, error, std::move(opened));
}

bool TLocalStorage::CopyData(const std::string& source, const std::string& destination,
                             bool clearArchive, FileError& error, UniqueFd opened) {
    const ChangeScope changing(*this);
    error.Clear();
    if (Stopped()) {
        error.Set(kCopyStopped, source);
        return false;
    }
    struct stat sourceStat {};
    if (opened ? ::fstat(opened.Get(), &sourceStat) != 0
               : ::lstat(source.c_str(), &sourceStat) != 0) {
        error.Set(errno, source);
        return false;
    }
    if (DryRun()) return true;
    const std::string name = destination.substr(destination.rfind('/') + 1);
    // A copy the workers made ahead of this file, of the source exactly as it is now,
    // only needs to be put in place.
    if (copyAhead_ && S_ISREG(sourceStat.st_mode))
        if (std::unique_ptr<AheadCopy> ahead = copyAhead_->Take(source, destination, sourceStat))
            return PlaceCopy(source, destination, ahead->Folder.Fd(), ahead->TemporaryName,
                             ahead->Folder.Name(), clearArchive, sourceStat, error);
    // The target's folder is reached without following a link, and everything below
    // happens in that very folder.
    int code = 0;
    const BeneathFolder* folder = HeldFolder(FolderOf(destination), code);
    if (!folder || name.empty()) {
        error.Set(folder ? EPERM : code, destination);
        return false;
    }
    const int folderFd = folder->Fd();
    // Should the run die before the rename, the next run learns of the partial copy.
    NotePartialCopiesIn(destination);
    std::string temporaryName;
    bool copied = false;
    if (S_ISLNK(sourceStat.st_mode)) {
        copied = CopyLink(source, folderFd, name, temporaryName, error);
    } else {
        CopyOptions options;
        options.sharedRate = RunRate();
        options.stopRequested = [this] { return Run().Checkpoint(); };
        // The name is new and the copy never replaces a file: one taken meanwhile by
        // anybody makes the copy start again at another.
        for (int attempt = 0;; ++attempt) {
            temporaryName = TemporaryNameFor(name);
            copied = CopyFileIntoFolder(source, std::move(opened), folderFd, temporaryName,
                                        FolderOf(destination) + temporaryName, options, error);
            if (copied || error.code != EEXIST || attempt == 8) break;
        }
        // A file written to while it was copied is taken once more from the start.
        if (!copied && error.code == kSourceChanged && !Stopped())
            copied = CopyFileIntoFolder(source, UniqueFd(), folderFd, temporaryName,
                                        FolderOf(destination) + temporaryName, options, error);
    }
    if (!copied) return false;  // nothing is left at the temporary name
    return PlaceCopy(source, destination, folderFd, temporaryName, name, clearArchive, sourceStat,
                     error);
}

bool TLocalStorage::PlaceCopy(const std::string& source, const std::string& destination,
                              int folderFd, const std::string& temporaryName,
                              const std::string& name, bool clearArchive,
                              const struct stat& sourceStat, FileError& error) {
    if (::renameat(folderFd, temporaryName.c_str(), folderFd, name.c_str()) != 0) {
        error.Set(errno, destination);
        ::unlinkat(folderFd, temporaryName.c_str(), 0);
        return false;
    }
    // Only now is the copy in place; a file changed meanwhile keeps its archive bit.
    if (clearArchive && S_ISREG(sourceStat.st_mode)) {
        FileTime modified{sourceStat.st_mtim.tv_sec, sourceStat.st_mtim.tv_nsec};
        ClearArchiveAttribute(source, modified, sourceStat.st_size);
    }
    return true;
}

bool TLocalStorage::MoveFileData(const std::string& source, const std::string& destination,
                                 FileError& error) {
    const ChangeScope changing(*this);
    error.Clear();
    if (Stopped()) {
        error.Set(kCopyStopped, source);
        return false;
    }
    if (DryRun()) return true;
    // Both ends are reached without following a link, below the run's folders.
    const std::vector<std::string> roots = WritableRoots();
    int code = 0;
    const BeneathFolder from = BeneathFolder::OpenParent(roots, source, false, code);
    if (!from.Valid()) {
        error.Set(code, source);
        return false;
    }
    const BeneathFolder to = BeneathFolder::OpenParent(roots, destination, false, code);
    if (!to.Valid()) {
        error.Set(code, destination);
        return false;
    }
    // A rename never replaces an existing file here: that goes through the copy, which
    // keeps the old file until the new one is complete and honours the bandwidth limit.
    if (::renameat2(from.Fd(), from.Name().c_str(), to.Fd(), to.Name().c_str(), RENAME_NOREPLACE) ==
        0)
        return true;
    const int renameError = errno;
    if ((renameError == EINVAL || renameError == ENOSYS) && !ExistsIn(to.Fd(), to.Name()) &&
        ::renameat(from.Fd(), from.Name().c_str(), to.Fd(), to.Name().c_str()) == 0)
        return true;  // a file system without the no-replace flag
    if (renameError == ENOENT && !ExistsIn(from.Fd(), from.Name())) {
        error.Set(ENOENT, source);
        return false;
    }
    if (!CopyData(from.Target(), destination, false, error)) return false;
    return DeleteFileForced(from.Target(), &error);
}

bool TLocalStorage::MakeFolder(const std::string& path, bool create, FileError& error) {
    const ChangeScope changing(*this);
    error.Clear();
    if (Stopped()) {
        error.Set(kCopyStopped, path);
        return false;
    }
    int code = 0;
    if (create && DryRun()) {
        // Not made: remembered, so that the files that follow find it as after a run.
        if (!BeneathFolder::Open(WritableRoots(), path, false, code).Valid())
            dryRunFolders_.insert(IncludeTrailingSlash(path));
        return true;
    }
    if (BeneathFolder::Open(WritableRoots(), path, create, code).Valid()) return true;
    error.Set(code != 0 ? code : EINVAL, path);
    return false;
}

const BeneathFolder* TLocalStorage::HeldFolder(const std::string& folder, int& code, bool linked) {
    code = 0;
    if (held_ && heldPath_ == folder) {
        struct stat st {};
        if (!linked || (::fstat(held_->Fd(), &st) == 0 && st.st_nlink > 0)) return held_.get();
    }
    DropHeldFolder();
    BeneathFolder opened = BeneathFolder::Open(WritableRoots(), folder, false, code);
    if (!opened.Valid()) return nullptr;
    held_ = std::make_unique<BeneathFolder>(std::move(opened));
    heldPath_ = folder;
    return held_.get();
}

void TLocalStorage::DropHeldFolder() {
    held_.reset();
    heldPath_.clear();
}

EntryFacts TLocalStorage::FactsOf(const std::string& path) {
    int code = 0;
    const std::string folder = FolderOf(path);
    // A folder that is not there holds no file; the whole path tells why no better.
    const BeneathFolder* held = folder.empty() ? nullptr : HeldFolder(folder, code);
    if (!held) return ReadEntryFacts(path);
    return ReadEntryFactsAt(held->Fd(), path.substr(folder.size()));
}

void TLocalStorage::NotePartialCopiesIn(const std::string& destination) {
    const std::string folder = FolderOf(destination);
    if (folderNote_ && notedFolder_ == folder) return;
    // The new note first: no moment without one while a partial copy may exist. The
    // copies of the folder noted before are all done or taken away by now.
    auto note = std::make_unique<PartialCopyNote>(Run().TempFolder(), folder);
    folderNote_ = std::move(note);
    notedFolder_ = folder;
}

bool TLocalStorage::EnsureFolder(const std::string& folder, const std::string& model) {
    int code = 0;
    if (HeldFolder(IncludeTrailingSlash(folder), code, true)) return true;
    if (dryRunFolders_.count(IncludeTrailingSlash(folder))) return true;
    const ChangeScope changing(*this);
    const std::string creating =
        Format(GetLangString("Creating folder \"%s\".", "strBackupCreatingFolder"), {folder});
    Line(llFileOperation, creating);
    Ask(akFolderOperation, kButtonsContinueStop, creating);
    if (Stopped()) return false;
    FileError error;
    if (!MakeFolder(folder, true, error)) {
        const std::string text =
            Format(GetLangString(
                       "Unable to create folder \"%s\"! (Description: %s; System error code: %d).",
                       "strBackupCreatingFolderError"),
                   {folder, SystemErrorMessage(error.code), error.code});
        Line(llError, text);
        Ask(akError, kButtonsContinueStop, text);
        return false;
    }
    if (model.empty() || DryRun()) return true;

    struct stat modelStat {};
    if (::stat(model.c_str(), &modelStat) != 0) {
        const int code = errno;
        Line(llError, Format(GetLangString("Unable to set folder date/time attributes \"%s\" "
                                           "(Description: %s, Code: %d).",
                                           "strBackupFolderSetDateTimeError"),
                             {folder, SystemErrorMessage(code), code}));
        return true;
    }
    // The new folder is changed through the folder reached below the root, never
    // through a link that may have replaced it.
    const BeneathFolder made = BeneathFolder::Open(WritableRoots(), folder, false, code);
    const std::string madePath = made.Valid() ? made.Path() : std::string();
    const timespec times[2] = {modelStat.st_atim, modelStat.st_mtim};
    if (!made.Valid() || ::utimensat(AT_FDCWD, madePath.c_str(), times, 0) != 0) {
        const int code = errno;
        Line(llError, Format(GetLangString("Unable to set folder date/time attributes \"%s\" "
                                           "(Description: %s, Code: %d).",
                                           "strBackupFolderSetDateTimeError"),
                             {folder, SystemErrorMessage(code), code}));
    }
    // The owner keeps full access: a folder the run could not write into could not take
    // the files that follow.
    const mode_t mode = (modelStat.st_mode & 07777) | S_IRWXU;
    if (!made.Valid() || ::chmod(madePath.c_str(), mode) != 0) {
        const int code = errno;
        Line(llError, Format(GetLangString("Unable to set folder attributes \"%s\" (Description: "
                                           "%s, Code: %d).",
                                           "strBackupFolderSetAttributesError"),
                             {folder, SystemErrorMessage(code), code}));
    }
    return true;
}

}  // namespace qb
