/*
 * Carries the destination side of a run to an FTP server. Local source paths are mapped to
 * normalized remote paths, and MayChange checks every change on the server against the remote root
 * and the archive folders in use. Single files go through UploadWithComparison, which lets
 * DecideRemoteUpload choose between skipping, failing and sending. PutFile then records index
 * entries according to that outcome. Prepared files, archives and the destination index are sent
 * from a local file that is deleted afterwards. Kept versions and obsolete files are left to the
 * shared policy, and the source side of the index to the local routines.
 */
#include "engine/storage/RemoteStorage.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/StorageContainment.h"
#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"
#include "platform/files/FileUtils.h"

namespace qb {
namespace {

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

TRemoteStorage::TRemoteStorage(TTask& task, TaskRunServices& run)
    : TCustomStorage(task, run), policy_(*this, *this) {}

// Removes the folder made for a dry run's index copy together with everything in it. Errors land
// in the error_code, so the destructor never throws.
TRemoteStorage::~TRemoteStorage() {
    if (dryRunIndexFolder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dryRunIndexFolder_, ignored);
}

// ---- the roots ----

std::string TRemoteStorage::RemotePathOf(const std::string& sourcePath) {
    // An empty mapped path stands for the destination root itself, so it becomes "/".
    const std::string path = NormalizeFtpPath(Task().FtpDestinationPathOf(sourcePath));
    return path.empty() ? "/" : path;
}

std::string TRemoteStorage::RemoteRoot() {
    // The mapping of an empty source path is the remote destination root. Callers append file
    // names directly to the result.
    return WithFtpSlash(RemotePathOf(std::string()));
}

std::vector<std::string> TRemoteStorage::IndexEntryRoots(TDirection direction) {
    // The source side keeps the roots of the base storage.
    if (direction == toSource) return TCustomStorage::IndexEntryRoots(direction);
    // The run keys the entries of processed files (archives, encrypted copies) by the
    // task's local spelling of the destination, relative when the task names none; the
    // policy still acts on nothing but remote files below the root.
    return {RemoteRoot(), IncludeTrailingSlash(Task().DestinationFolder(-1))};
}

std::vector<std::string> TRemoteStorage::SideRoots(TDirection side) {
    // The sources are local files this storage never touches.
    if (side == toSource) return {};
    return {RemoteRoot()};
}

std::string TRemoteStorage::VersionsArchiveFolder() {
    return FtpFolderPath(Task().VersionsArchivePath());
}

std::string TRemoteStorage::DeletedFilesArchiveFolder() {
    return FtpFolderPath(Task().DeletedFilesArchivePath());
}

bool TRemoteStorage::MayChange(const std::string& path) {
    // Changes are allowed below the remote root. When the task keeps versions in an archive folder
    // or moves deleted files to one, they are also allowed below that folder. Anything else is
    // logged as an error and refused.
    std::vector<std::string> roots{RemoteRoot()};
    TTask& task = Task();
    if (task.VersionsKeepType == vkArcFolder && !VersionsArchiveFolder().empty())
        roots.push_back(VersionsArchiveFolder());
    if (task.DeleteKind == adkMoveArcFolder && !DeletedFilesArchiveFolder().empty())
        roots.push_back(DeletedFilesArchiveFolder());
    if (ContainedBelowAny(path, roots)) return true;
    Line(llError,
         Format(GetLangString("Refused to change \"%s\" on the server: it lies outside the "
                              "destination folder.",
                              "strFtpOutsideDestination"),
                {path}));
    return false;
}

bool TRemoteStorage::MayMakeFolder(const std::string& folder) {
    const std::string path = FtpFolderPath(folder);
    // The root and the archive folders themselves may be created without going through the
    // containment check in MayChange.
    if (path == RemoteRoot() || path == VersionsArchiveFolder() ||
        path == DeletedFilesArchiveFolder())
        return true;
    return MayChange(path);
}

bool TRemoteStorage::RetryPause(std::int32_t seconds) {
    // Waits in 500 ms steps, 2 * seconds + 1 of them: for 3 seconds that is 7 steps, about 3.5 s.
    // Returns true as soon as Checkpoint or PauseFor returns true, and the caller then gives up.
    // Returns false once the whole wait has passed.
    for (std::int32_t step = 0; step < 2 * seconds + 1; ++step)
        if (Run().Checkpoint() || Run().PauseFor(500)) return true;
    return false;
}

bool TRemoteStorage::MakeFolderWithRetries(const std::string& folder,
                                           const std::function<bool()>& makeOnce) {
    const std::int32_t pause = Task().DestFTP_PauseBeforeRetry;
    // Retry counting starts afresh for each folder. After each failed try the reason is logged,
    // and the loop repeats while RetriesLeft is above zero, pausing between tries when the task
    // sets a pause.
    Run().ResetRetryErrors();
    do {
        if (Stopped()) return false;
        if (makeOnce()) return true;
        if (Stopped()) return false;
        Line(llError, Format("Can't create directory %s. Retry attempts remained: %d.",
                             {folder, Run().RetriesLeft()}));
        if (const std::string why = ClientError(); !why.empty())
            Line(llInformation, Format(GetLangString("Reason: %s", "strFtpFailureReason"), {why}));
        if (Run().RetriesLeft() > 0 && pause > 0) {
            Line(llWarning, Format("Pause before next retry: %d seconds.", {pause}));
            if (RetryPause(pause)) return false;
        }
    } while (Run().RetriesLeft() > 0);
    // When no try succeeds, the whole run is terminated, not just this folder.
    Line(llError, Format("Error creating directory '%s'", {folder}));
    Run().Terminate();
    return false;
}

// ---- kept copies and obsolete files, by the shared policy ----

void TRemoteStorage::SaveVersion(const std::string& remoteFile) {
    policy_.SaveVersion(remoteFile);
}

void TRemoteStorage::ProcessObsolete(TDirection direction) {
    policy_.ProcessObsolete(direction);
}

// ---- single files ----

bool TRemoteStorage::PutFile(const std::string& sourceFile) try {
    if (IsSymbolicLink(sourceFile)) {
        // A server stores no links here, and following one could leave the sources.
        Line(llWarning,
             Format(GetLangString("Skipping symbolic link \"%s\": an FTP server can't store links.",
                                  "strBackupFtpSkipLink"),
                    {sourceFile}));
        return false;
    }
    if (!MayTransfer(sourceFile, toDestination)) return false;
    const std::string remote = RemotePathOf(sourceFile);
    const TDateTime sourceDate = FileDate(sourceFile);
    // In a synchronisation, the source's date is recorded in the source-side index before the
    // upload, whatever the upload's outcome.
    if (Task().TaskAction == taSynchronize && IndexEnabled())
        RecordIndexEntry(sourceFile, toSource, sourceDate);
    const std::int64_t size = FileSize(sourceFile);
    const Upload outcome = UploadWithComparison(sourceFile, remote);
    // Progress advances by the source's size even when the upload was skipped or failed. A
    // negative size counts as zero.
    Run().AddProgress(size > 0 ? std::uint64_t(size) : 0);
    if (IndexEnabled()) {
        // Done and Skipped both record the source's date under the remote path. Only Done makes
        // PutFile return true.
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

TRemoteStorage::Upload TRemoteStorage::UploadWithComparison(const std::string& local,
                                                            const std::string& remote) {
    PrepareFolder(FtpParentOf(remote));
    if (Stopped()) return Upload::Failed;
    // A source deleted since the scan would read as an empty file and be skipped as
    // one: say plainly that it is gone and keep the copy on the server.
    struct stat sourceStat {};
    if (::lstat(local.c_str(), &sourceStat) != 0) {
        const int code = errno;
        const std::string text =
            Format(RemoteCopyFailureText(), {local, remote, SystemErrorMessage(code), code});
        Line(llError, text);
        Ask(akError, kButtonsContinueStop, text);
        return Upload::Failed;
    }
    // In-use state, size and the server copy's facts are gathered once and handed to
    // DecideRemoteUpload. The callback saves a version of the remote file and returns the server
    // copy's facts as they stand after that.
    const bool inUse = FileInUse(local);
    const std::int64_t size = FileSize(local);
    const RemoteCopyFacts copy = RemoteCopy(remote);
    const RemoteUploadDecision decision =
        DecideRemoteUpload(*this, local, remote, copy, inUse, size, [&] {
            SaveVersion(remote);
            return RemoteCopyAfterVersion(remote);
        });
    if (decision == RemoteUploadDecision::Fail) return Upload::Failed;
    if (decision == RemoteUploadDecision::Skip) return Upload::Skipped;

    // MayChange runs first, so nothing outside the allowed roots is sent. The event says Replaced
    // when the copy existed before the decision.
    if (MayChange(remote) && Send(local, remote)) {
        NoteStored(remote, size);
        Report(copy.Exists ? RunEventKind::Replaced : RunEventKind::CopiedNew, local, remote, size);
        return Upload::Done;
    }
    // A failure caused by stopping returns without a message. Any other failure is logged and
    // asked about with the client's error text and code 0.
    if (Stopped()) return Upload::Failed;
    const std::string text = Format(RemoteCopyFailureText(), {local, remote, ClientError(), 0});
    Line(llError, text);
    Ask(akError, kButtonsContinueStop, text);
    return Upload::Failed;
}

bool TRemoteStorage::MayTransfer(const std::string& file, TDirection direction) try {
    // The callback tells MayTransferByIndex whether the counterpart exists on the server. For an
    // upload that is the mapped destination path; otherwise it is the file's path mapped by
    // FtpRootPathOf.
    return MayTransferByIndex(file, direction, [&] {
        return RemoteCopy(direction == toDestination ? RemotePathOf(file)
                                                     : NormalizeFtpPath(Task().FtpRootPathOf(file)))
            .Exists;
    });
} catch (...) {
    ReportException(file);
    return false;
}

// ---- prepared files ----

bool TRemoteStorage::PutStaged(const std::string& prepared, const std::string& remote) {
    // Shared by every prepared file: it logs and asks before the upload, and sends unless the run
    // was stopped. Afterwards it deletes the local prepared file whether or not it was sent,
    // except in a dry run.
    PrepareFolder(FtpParentOf(remote));
    const std::string text = Format(GetLangString("Uploading temporary file from \"%s\" to \"%s\".",
                                                  "strBackupFtpTmpFileUpload"),
                                    {prepared, remote});
    Line(llFileOperation, text);
    Ask(akFileOperation, kButtonsContinueStop, text);
    // A dry run made no file: how big it would be is known only once it is made.
    const std::int64_t size = DryRun() ? 0 : FileSize(prepared);
    bool uploaded = false;
    if (!Stopped()) {
        uploaded = MayChange(remote) && Send(prepared, remote);
        if (uploaded) {
            NoteStored(remote, size);
            // The remote path is reported as both source and target, since the prepared file is
            // deleted right after.
            Report(RunEventKind::CopiedNew, remote, remote, size);
        } else if (!Stopped()) {
            // Said out loud: otherwise the run would end as if the file were stored.
            const std::string failure =
                Format(RemoteCopyFailureText(), {prepared, remote, ClientError(), 0});
            Line(llError, failure);
            Ask(akError, kButtonsContinueStop, failure);
        }
    }
    if (!DryRun()) DeleteFileForced(prepared);
    return uploaded;
}

bool TRemoteStorage::PutEncryptedFile(const std::string& sourceFile, std::string& prepared) try {
    // The remote name is the source's mapped path with the processing extension, the same name
    // PutCompressedFile and ProcessedCopyExists use.
    return PutStaged(prepared, Task().AddProcessingExtension(RemotePathOf(sourceFile)));
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TRemoteStorage::PutCompressedFile(const std::string& sourceFile, std::string& prepared) try {
    return PutStaged(prepared, Task().AddProcessingExtension(RemotePathOf(sourceFile)));
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TRemoteStorage::ProcessedCopyExists(const std::string& sourceFile) try {
    return RemoteCopy(Task().AddProcessingExtension(RemotePathOf(sourceFile))).Exists;
} catch (...) {
    ReportException(sourceFile);
    return false;
}

bool TRemoteStorage::PutArchive(std::string& prepared) try {
    // The single archive goes to the destination root, as the local storage puts it.
    return PutStaged(prepared, RemoteRoot() + FtpNameOf(Task().ArchiveFileName()));
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TRemoteStorage::PutEncryptedArchive(std::string& prepared) try {
    return PutStaged(prepared, RemoteRoot() + FtpNameOf(Task().EncryptedArchiveFileName()));
} catch (...) {
    ReportException(prepared);
    return false;
}

// ---- the index ----

bool TRemoteStorage::StoreIndexFile(const std::string& writtenFile, TDirection direction) try {
    // The source-side index is local and is stored by the base storage's routine.
    if (direction == toSource) return StoreLocalIndexFile(writtenFile, direction);
    if (DryRun()) return false;  // a dry run writes no index
    // The index goes to the remote root under the written file's name. The local written file is
    // then deleted whether or not the upload succeeded, and a failure is logged with the client's
    // reason when there is one.
    const std::string remote = RemoteRoot() + FtpNameOf(writtenFile);
    const bool stored = MayChange(remote) && Send(writtenFile, remote);
    if (stored) {
        NoteStored(remote, FileSize(writtenFile));
    } else {
        std::string text = Format(
            GetLangString("Can't copy file \"%s\" to \"%s\"!", "strBackupFileCopyErrorNoDesc"),
            {writtenFile, remote});
        if (const std::string why = ClientError(); !why.empty()) text += " " + why;
        Line(llError, text);
    }
    DeleteFileForced(writtenFile);
    return stored;
} catch (...) {
    ReportException(writtenFile);
    return false;
}

bool TRemoteStorage::DiscardIndex(TDirection direction) try {
    if (direction == toSource) return DiscardLocalIndex(direction);
    if (DryRun()) return false;
    VolumeError error;
    // Deletes the index at the remote root. The error details stay here; callers learn only
    // success or failure.
    return DeleteFile(RemoteRoot() + Task().IndexFileName(), error);
} catch (...) {
    ReportException(Task().IndexFileName());
    return false;
}

bool TRemoteStorage::DryRunIndexCopy(std::string& path) {
    // The folder is created once per storage and reused for every later copy; the destructor
    // removes it.
    if (dryRunIndexFolder_.empty()) {
        // A folder of its own (0700): what a download writes beside the copy is nobody
        // else's to see or to plant a link at.
        std::string pattern = TempDir() + "quillbarrow-index-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed and
        // afterwards holds the new folder's name.
        if (!::mkdtemp(pattern.data())) {
            const int code = errno;
            Line(llWarning, Format(GetLangString("Unable to read the index file (Description: %s).",
                                                 "strFtpDryRunIndexCopy"),
                                   {SystemErrorMessage(code)}));
            return false;
        }
        dryRunIndexFolder_ = pattern;
    }
    // `path` comes in naming the index and goes out as a path inside the dry-run folder, built
    // from FtpNameOf of the name it came in with.
    path = dryRunIndexFolder_ + "/" + FtpNameOf(path);
    return true;
}

}  // namespace qb
