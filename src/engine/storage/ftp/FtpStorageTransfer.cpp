// The FTP storage's transfers: single files with the comparison of dates and sizes,
// prepared files from the run's temporary folder, and the index files.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/IndexFileFormat.h"
#include "engine/storage/ftp/FtpStorage.h"
#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"
#include "platform/files/FileUtils.h"

namespace qb {
namespace {

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string CopyFailureText() {
    return GetLangString(
        "Can't copy file \"%s\" to \"%s\"! (Description: %s; System error code: %d).",
        "strBackupFileCopyError");
}

}  // namespace

void TFtpStorage::MakeCurrent(const std::string& folder) {
    std::string serverFolder;
    if (currentFolder_ == folder && Attempt([&] { return Client().CurrentFolder(serverFolder); }) &&
        WithFtpSlash(serverFolder) == folder)
        return;
    if (!ChangeFolder(folder) && !Stopped()) MakeFtpFolderWithRetries(folder);
}

bool TFtpStorage::UploadAs(const std::string& local, const std::string& remoteName) {
    if (!MayChange(currentFolder_ + remoteName)) return false;
    if (DryRun()) return true;  // decided, not sent
    return Attempt([&] { return Client().Upload(local, remoteName); });
}

// ---- single files ----

bool TFtpStorage::PutFile(const std::string& sourceFile) try {
    if (IsSymbolicLink(sourceFile)) {
        // An FTP server stores no links, and following one could leave the sources.
        Line(llWarning,
             Format(GetLangString("Skipping symbolic link \"%s\": an FTP server can't store links.",
                                  "strBackupFtpSkipLink"),
                    {sourceFile}));
        return false;
    }
    if (!MayTransfer(sourceFile, toDestination)) return false;
    const std::string remote = RemotePathOf(sourceFile);
    const TDateTime sourceDate = FileDate(sourceFile);
    if (Task().TaskAction == taSynchronize && IndexEnabled())
        RecordIndexEntry(sourceFile, toSource, sourceDate);
    const std::int64_t size = FileSize(sourceFile);
    const Upload outcome = UploadWithComparison(sourceFile, remote);
    Run().AddProgress(size > 0 ? std::uint64_t(size) : 0);
    if (IndexEnabled()) {
        if (outcome != Upload::Failed) {
            RecordIndexEntry(remote, toDestination, sourceDate);
        } else if (TIndexFileItem* entry = FindIndexEntry(remote, toDestination)) {
            // The server still holds what the old date describes: recording the new
            // date would make the next run take the stale copy for an unchanged one.
            entry->Seen = true;
        }
    }
    return outcome == Upload::Done;
} catch (...) {
    ReportException(sourceFile);
    return false;
}

TFtpStorage::Upload TFtpStorage::UploadWithComparison(const std::string& local,
                                                      const std::string& remote) {
    const TTask& task = Task();
    const bool synchronize = task.TaskAction == taSynchronize;
    const std::string parent = FtpParentOf(remote);
    const std::string name = FtpNameOf(remote);

    MakeCurrent(parent);
    if (Stopped()) return Upload::Failed;
    // A source deleted since the scan would read as an empty file and be skipped as
    // one: say plainly that it is gone and keep the copy on the server.
    struct stat sourceStat {};
    if (::lstat(local.c_str(), &sourceStat) != 0) {
        const int code = errno;
        const std::string text =
            Format(CopyFailureText(), {local, remote, SystemErrorMessage(code), code});
        Line(llError, text);
        Ask(akError, kButtonsContinueStop, text);
        return Upload::Failed;
    }

    const bool inUse = FileInUse(local);
    const std::int64_t size = FileSize(local);
    const bool exists = RemoteFileExists(remote);
    std::int64_t remoteSize = exists ? RemoteSize(name) : -1;

    if (exists) {
        int comparison = 1;  // the source is newer
        if (IndexLoaded(toDestination))
            comparison = CompareDates(FileDate(local), IndexedDate(remote, toDestination), true,
                                      toDestination);
        const bool older = comparison<0, newer = comparison> 0;
        if (!synchronize && ((older && task.BackupOverwriteNeverDestination) ||
                             (newer && inUse && task.BackupCopyInUseFiles) || (newer && !inUse))) {
            SaveVersion(remote);
            EnterFtpFolder(parent);
            // The listing is fresh now: a remote file kept as a version is gone.
            remoteSize = RemoteSize(name);
        }
        if (Stopped()) return Upload::Failed;
        if (older) {
            if (synchronize) return Upload::Skipped;
            if (task.BackupOverwriteNeverDestination) {
                const std::string text = Format(
                    GetLangString(
                        "Overwriting newer destination file \"%s\" by older source file \"%s\".",
                        "strBackupFileOverwritingNewer"),
                    {local, remote});
                Line(llWarning, text);
                Ask(akWarning, kButtonsContinueStop, text);
            } else {
                const std::string text =
                    Format(GetLangString("Skipping older file \"%s\" (than \"%s\").",
                                         "strBackupFileSkipOlder"),
                           {local, remote});
                Line(llWarning, text);
                Ask(akWarning, kButtonsContinueStop, text);
                return Upload::Skipped;
            }
        } else if (!newer) {
            if (remoteSize >= size) {
                if (task.LogIncludeSkipping() && !synchronize)
                    Line(llSkipped, Format(GetLangString("Skipping unchanged \"%s\".",
                                                         "strBackupFileSkipUnchanged"),
                                           {local}));
                Report(RunEventKind::SkippedUnchanged, local, remote);
                return Upload::Skipped;
            }
            if (!task.OptionsDontSkipIfDateEqButSrcBiggerDst) {
                Line(llWarning,
                     Format("Skipping file %s. Modification dates are equal, but destination size "
                            "is less than source size.",
                            {local}));
                return Upload::Skipped;
            }
            Line(llWarning,
                 Format("Modification dates are equal, but according to Task's settings program "
                        "overwriting destination file with bigger source file (%s).",
                        {local}));
        }
    }

    if (size == 0 && remoteSize > 0) {
        const std::string text =
            task.CopyIfSourceLengthIsZero
                ? Format(GetLangString(
                             "Copying empty source file \"%s\" over non-empty destination \"%s\".",
                             "strBackupFileCopyEmptySource"),
                         {local, remote})
                : Format(GetLangString("Skipping copying empty source file \"%s\" over non-empty "
                                       "destination \"%s\".",
                                       "strBackupFileCopySkipEmptySource"),
                         {local, remote});
        Line(llWarning, text);
        Ask(akWarning, kButtonsContinueStop, text);
        if (!task.CopyIfSourceLengthIsZero) return Upload::Skipped;
    }
    if (Stopped()) return Upload::Failed;

    if (inUse) {
        const std::string text =
            task.BackupCopyInUseFiles
                ? Format(GetLangString("Copying in use file \"%s\" to \"%s\".",
                                       "strBackupFileCopyInUse"),
                         {local, remote})
                : Format(GetLangString("Skipping in use file \"%s\".", "strBackupFileSkipInUse"),
                         {local});
        Line(llWarning, text);
        Ask(akWarning, kButtonsContinueStop, text);
        if (!task.BackupCopyInUseFiles) return Upload::Skipped;
    } else {
        const std::string text = Format(
            GetLangString("Copying \"%s\" to \"%s\".", "strBackupFileCopy"), {local, remote});
        Line(llFileOperation, text);
        Ask(akFileOperation, kButtonsContinueStop, text);
    }
    if (Stopped()) return Upload::Failed;

    // The upload goes into the server's current folder, so it must be the file's own:
    // anywhere else the file would be stored under a wrong path.
    const bool uploaded = currentFolder_ == parent && UploadAs(local, name);
    if (uploaded) {
        NoteStored(remote, size);
        Report(exists ? RunEventKind::Replaced : RunEventKind::CopiedNew, local, remote, size);
        return Upload::Done;
    }
    if (Stopped()) return Upload::Failed;
    const std::string text = Format(CopyFailureText(), {local, remote, ClientError(), 0});
    Line(llError, text);
    Ask(akError, kButtonsContinueStop, text);
    return Upload::Failed;
}

bool TFtpStorage::MayTransfer(const std::string& file, TDirection direction) try {
    return MayTransferByIndex(file, direction, [&] {
        return RemoteFileExists(direction == toDestination
                                    ? RemotePathOf(file)
                                    : NormalizeFtpPath(Task().FtpRootPathOf(file)));
    });
} catch (...) {
    ReportException(file);
    return false;
}

// ---- prepared files ----

std::string TFtpStorage::ArchiveStagingPath() {
    return currentFolder_ + FtpNameOf(Task().ArchiveFileName());
}

std::string TFtpStorage::FileStagingPath(const std::string& path) const {
    return currentFolder_ + FtpNameOf(path);
}

bool TFtpStorage::PutStaged(const std::string& prepared, const std::string& folder,
                            const std::string& remoteName) {
    MakeCurrent(folder);
    const std::string remote = folder + remoteName;
    const std::string text = Format(GetLangString("Uploading temporary file from \"%s\" to \"%s\".",
                                                  "strBackupFtpTmpFileUpload"),
                                    {prepared, remote});
    Line(llFileOperation, text);
    Ask(akFileOperation, kButtonsContinueStop, text);
    // A dry run made no file: how big it would be is known only once it is made.
    const std::int64_t size = DryRun() ? 0 : FileSize(prepared);
    bool uploaded = false;
    if (!Stopped()) {
        uploaded = currentFolder_ == folder && UploadAs(prepared, remoteName);
        if (uploaded) {
            NoteStored(remote, size);
            Report(RunEventKind::CopiedNew, remote, remote, size);
        } else if (!Stopped()) {
            // Said out loud: otherwise the run would end as if the file were stored.
            const std::string failure =
                Format(CopyFailureText(), {prepared, remote, ClientError(), 0});
            Line(llError, failure);
            Ask(akError, kButtonsContinueStop, failure);
        }
    }
    if (!DryRun()) DeleteFileForced(prepared);
    return uploaded;
}

bool TFtpStorage::PutEncryptedFile(const std::string& sourceFile, std::string& prepared) try {
    const std::string remote = Task().AddProcessingExtension(RemotePathOf(sourceFile));
    return PutStaged(prepared, FtpParentOf(remote), FtpNameOf(remote));
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TFtpStorage::PutCompressedFile(const std::string& sourceFile, std::string& prepared) try {
    const std::string remote = Task().AddProcessingExtension(RemotePathOf(sourceFile));
    return PutStaged(prepared, FtpParentOf(remote), FtpNameOf(remote));
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TFtpStorage::ProcessedCopyExists(const std::string& sourceFile) try {
    return RemoteFileExists(Task().AddProcessingExtension(RemotePathOf(sourceFile)));
} catch (...) {
    ReportException(sourceFile);
    return false;
}

bool TFtpStorage::PutArchive(std::string& prepared) try {
    // The single archive goes to the destination root, as the local storage puts it.
    return PutStaged(prepared, RemoteRoot(), FtpNameOf(Task().ArchiveFileName()));
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TFtpStorage::PutEncryptedArchive(std::string& prepared) try {
    return PutStaged(prepared, RemoteRoot(), FtpNameOf(Task().EncryptedArchiveFileName()));
} catch (...) {
    ReportException(prepared);
    return false;
}

// ---- index files ----
// The destination's index lives in the FTP destination root. The source side's index
// (a synchronisation) stays in the first source folder, as with a local destination:
// on the server it would have the same name as the destination's and replace it.

bool TFtpStorage::LocateIndexForLoad(const std::string&, std::string& path,
                                     TDirection direction) try {
    if (direction == toSource) {
        path = LocalIndexHome(direction) + FtpNameOf(path);
        return true;
    }
    const std::string root = RemoteRoot();
    EnterFtpFolder(root);
    const std::string remote = root + FtpNameOf(path);
    if (DryRun()) {
        // A dry run has no temporary folder of its own: the index is read from a
        // private file of its own, which goes with the storage.
        if (RemoteSize(FtpNameOf(path)) < 0 || !MakeDryRunIndexCopy()) return false;
        path = dryRunIndexCopy_;
    }
    // Whoever controls the server controls what arrives here: an index above the size any
    // index may have is damaged, and is never allowed to fill the temporary folder.
    if (Attempt([&] { return Client().Download(remote, path, std::int64_t(kMaxIndexFileSize)); }))
        return true;
    // A missing index is the normal case of a first run; one that is there but could not
    // be fetched says why.
    if (RemoteSize(FtpNameOf(path)) >= 0 && !Stopped()) Line(llWarning, Client().Error());
    return false;
} catch (...) {
    ReportException(path);
    return false;
}

bool TFtpStorage::MakeDryRunIndexCopy() {
    if (!dryRunIndexCopy_.empty()) return true;
    std::string pattern = TempDir() + "quillbarrow-index-XXXXXX";
    const int fd = ::mkstemp(pattern.data());  // 0600, a name nobody else has
    if (fd < 0) {
        const int code = errno;
        Line(llWarning, Format(GetLangString("Unable to read the index file (Description: %s).",
                                             "strFtpDryRunIndexCopy"),
                               {SystemErrorMessage(code)}));
        return false;
    }
    ::close(fd);
    dryRunIndexCopy_ = pattern;
    return true;
}

bool TFtpStorage::PrepareIndexSave(const std::string&, std::string& path,
                                   TDirection direction) try {
    // A local index is saved where it is loaded from; StoreIndexFile puts it there.
    if (direction == toSource) return true;
    return EnterFtpFolder(RemoteRoot());
} catch (...) {
    ReportException(path);
    return false;
}

bool TFtpStorage::StoreIndexFile(const std::string& writtenFile, TDirection direction) try {
    if (direction == toSource) return StoreLocalIndexFile(writtenFile, direction);
    const std::string root = RemoteRoot();
    const std::string name = FtpNameOf(writtenFile);
    if (DryRun()) return false;  // a dry run writes no index
    const bool stored = currentFolder_ == root && UploadAs(writtenFile, name);
    if (!stored)
        Line(llError, Format(GetLangString("Can't copy file \"%s\" to \"%s\"!",
                                           "strBackupFileCopyErrorNoDesc"),
                             {writtenFile, root + name}));
    DeleteFileForced(writtenFile);
    return stored;
} catch (...) {
    ReportException(writtenFile);
    return false;
}

bool TFtpStorage::DiscardIndex(TDirection direction) try {
    if (direction == toSource) return DiscardLocalIndex(direction);
    if (DryRun()) return false;
    const std::string remote = RemoteRoot() + Task().IndexFileName();
    const bool deleted = Attempt([&] { return Client().DeleteFile(remote); });
    if (deleted) NoteRemoved(remote);
    return deleted;
} catch (...) {
    ReportException(Task().IndexFileName());
    return false;
}

}  // namespace qb
