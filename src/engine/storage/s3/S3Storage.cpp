// The S3 storage: the connection, single files with the comparison of dates and sizes,
// prepared files, the index object, and the plain operations of the shared policy.

#include "engine/storage/s3/S3Storage.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/Format.h"
#include "common/Text.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/IndexFileFormat.h"
#include "engine/storage/StorageContainment.h"
#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"
#include "net/s3/S3CredentialSources.h"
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

// The modification time of a local file as "seconds.nanoseconds", the way S3 tools
// keep it in an object's metadata.
std::string MtimeText(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(st.st_mtim.tv_sec),
                  st.st_mtim.tv_nsec);
    return text;
}

}  // namespace

std::string S3KeyOf(const std::string& remotePath) {
    return remotePath.empty() || remotePath[0] != '/' ? remotePath : remotePath.substr(1);
}

bool S3SettingsOf(const TTask& task, S3Settings& settings, std::string& problem) {
    settings = S3Settings{};
    settings.Endpoint = Trim(task.DestS3_Endpoint);
    settings.Region = Trim(task.DestS3_Region);
    settings.Bucket = Trim(task.DestS3_Bucket);
    settings.PathStyle = task.DestS3_PathStyle;
    if (settings.Bucket.empty()) {
        problem = "The task names no S3 bucket.";
        return false;
    }
    if (problem = S3EndpointProblem(settings.Endpoint); !problem.empty()) return false;
    switch (task.DestS3_CredentialSource) {
        case s3csEnvironment:
            return S3CredentialsFromEnvironment(settings.Credentials, problem);
        case s3csProfile:
            return S3CredentialsFromProfile(S3SharedCredentialsFile(), task.DestS3_Profile,
                                            settings.Credentials, problem);
        default:
            settings.Credentials = {Trim(task.DestS3_AccessKey), task.DestS3_SecretKey, ""};
            if (settings.Credentials.Complete()) return true;
            problem = "The task has no S3 access key and secret key.";
            return false;
    }
}

TS3Storage::TS3Storage(TTask& task, TaskRunServices& run)
    : TCustomStorage(task, run), policy_(*this, *this) {}

TS3Storage::~TS3Storage() = default;

// ---- the connection ----

void TS3Storage::Open() try {
    S3Settings settings;
    std::string problem;
    if (!S3SettingsOf(Task(), settings, problem)) {
        Line(llError, problem);
        Run().Terminate();
        return;
    }
    client_ = std::make_unique<S3Client>(settings, static_cast<S3ClientEvents*>(this));
    const std::string text =
        Format("Connecting to S3 bucket '%s' at '%s'...", {settings.Bucket, settings.Endpoint});
    Run().SetProgress(text, 100);
    Line(llInformation, text);
    if (!client_->CheckBucket()) {
        Line(llError, Format(GetLangString("Reason: %s", "strFtpFailureReason"), {ClientError()}));
        Run().Terminate();
    }
} catch (...) {
    ReportException(Task().DestS3_Bucket);
    Run().Terminate();
}

std::string TS3Storage::ClientError() const {
    const TTask& task = Task();
    return MaskSecrets(client_ ? client_->Error() : std::string(),
                       {task.DestS3_SecretKey, task.DestS3_AccessKey});
}

bool TS3Storage::TransferProgress(std::int64_t bytesSoFar) {
    Run().SetProgressDone(bytesSoFar > 0 ? std::uint64_t(bytesSoFar) : 0);
    if (bytesSoFar < transferAccounted_) transferAccounted_ = 0;  // a retried transfer
    if (TransferRateLimit* rate = RunRate(); rate && bytesSoFar > transferAccounted_) {
        const std::int64_t fresh = bytesSoFar - transferAccounted_;
        transferAccounted_ = bytesSoFar;
        if (!rate->Take(fresh, Run().StopCallback())) return false;
    }
    return !Run().Checkpoint();
}

bool TS3Storage::Retrying(const std::string& why, std::int32_t pauseMs) {
    Line(llWarning,
         Format("%s Retrying in %d ms.", {MaskSecrets(why, {Task().DestS3_SecretKey}), pauseMs}));
    return !Run().Checkpoint() && !Run().PauseFor(pauseMs);
}

// ---- paths and roots ----

std::string TS3Storage::RemotePathOf(const std::string& sourcePath) {
    const std::string path = NormalizeFtpPath(Task().FtpDestinationPathOf(sourcePath));
    return path.empty() ? "/" : path;
}

std::string TS3Storage::RemoteRoot() {
    return WithFtpSlash(RemotePathOf(std::string()));
}

std::vector<std::string> TS3Storage::IndexEntryRoots(TDirection direction) {
    if (direction == toSource) return TCustomStorage::IndexEntryRoots(direction);
    return {RemoteRoot(), IncludeTrailingSlash(Task().DestinationFolder(-1))};
}

std::vector<std::string> TS3Storage::SideRoots(TDirection side) {
    if (side == toSource) return {};
    return {RemoteRoot()};
}

std::string TS3Storage::VersionsArchiveFolder() {
    return FtpFolderPath(Task().VersionsArchivePath());
}

std::string TS3Storage::DeletedFilesArchiveFolder() {
    return FtpFolderPath(Task().DeletedFilesArchivePath());
}

bool TS3Storage::MayChange(const std::string& path) {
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

bool TS3Storage::MayMakeFolder(const std::string& folder) {
    const std::string path = FtpFolderPath(folder);
    if (path == RemoteRoot() || path == VersionsArchiveFolder() ||
        path == DeletedFilesArchiveFolder())
        return true;
    return MayChange(path);
}

// ---- the listing of one folder ----

bool TS3Storage::ListInto(const std::string& folder) {
    const std::string path = WithFtpSlash(folder);
    if (listed_ && listedFolder_ == path) return true;
    listed_ = false;
    listedFiles_.clear();
    if (!client_) return false;
    S3Listing listing;
    const std::string prefix = S3KeyOf(path);
    if (!client_->List(prefix, "/", listing)) return false;
    for (const auto& object : listing.Objects) {
        const std::string name = object.Key.substr(prefix.size());
        if (!name.empty()) listedFiles_[name] = object.Size;  // not the folder's own marker
    }
    for (const auto& sub : listing.Prefixes) {
        const std::string name = sub.substr(prefix.size());
        if (name.size() > 1) listedFiles_[name] = -2;  // "name/": a folder
    }
    listedFolder_ = path;
    listed_ = true;
    return true;
}

bool TS3Storage::RemoteFileExists(const std::string& remotePath) {
    return RemoteSize(remotePath) >= 0;
}

std::int64_t TS3Storage::RemoteSize(const std::string& remotePath) {
    if (!ListInto(FtpParentOf(remotePath))) return -1;
    const auto found = listedFiles_.find(FtpNameOf(remotePath));
    return found == listedFiles_.end() ? -1 : found->second;
}

void TS3Storage::NoteStored(const std::string& remotePath, std::int64_t size) {
    if (listed_ && FtpParentOf(remotePath) == listedFolder_)
        listedFiles_[FtpNameOf(remotePath)] = size;
    else if (listed_ && remotePath.rfind(listedFolder_, 0) == 0)
        listed_ = false;  // a new sub-folder: listed again when asked
}

void TS3Storage::NoteRemoved(const std::string& remotePath) {
    if (listed_ && FtpParentOf(remotePath) == listedFolder_)
        listedFiles_.erase(FtpNameOf(remotePath));
    else if (listed_ && remotePath.rfind(listedFolder_, 0) == 0)
        listed_ = false;
}

// ---- folders ----

bool TS3Storage::PutFolder(const std::string& sourceFolder) try {
    // A marker object keeps an empty source folder; a folder that holds anything is
    // seen in its parent's listing already and needs none.
    const std::string remote = WithFtpSlash(RemotePathOf(sourceFolder));
    if (remote == RemoteRoot()) return false;
    const std::string bare = WithoutFtpSlash(remote);
    if (ListInto(FtpParentOf(bare)) && listedFiles_.count(FtpNameOf(bare) + "/")) return false;
    VolumeError error;
    if (!MakeFolders(remote, error) && !Stopped())
        Line(llError, Format("Can't create folder %s: %s", {remote, error.Description}));
    return false;
} catch (...) {
    ReportException(sourceFolder);
    return false;
}

// ---- the policy's plain operations ----

bool TS3Storage::ListFolder(const std::string& folder, std::vector<VolumeEntry>& entries) {
    entries.clear();
    if (!ListInto(folder)) return false;
    for (const auto& [name, size] : listedFiles_) {
        if (size == -2)
            entries.push_back({WithoutFtpSlash(name), -1, true});
        else
            entries.push_back({name, size, false});
    }
    return true;
}

bool TS3Storage::MakeFolders(const std::string& folder, VolumeError& error) {
    const std::string path = WithFtpSlash(FtpFolderPath(folder));
    if (!MayMakeFolder(path) || !client_) {
        error = ClientFailure();
        return false;
    }
    if (path == "/") return true;  // the bucket itself
    if (!client_->PutBytes(S3KeyOf(path), "")) {
        error = ClientFailure();
        return false;
    }
    listed_ = false;
    return true;
}

bool TS3Storage::RenameFile(const std::string& from, const std::string& to, VolumeError& error) {
    if (!MayChange(from) || !MayChange(to) || !client_) {
        error = ClientFailure();
        return false;
    }
    S3Object existing;
    if (client_->Head(S3KeyOf(to), existing)) {
        error = {EEXIST, "\"" + to + "\" exists already."};
        return false;
    }
    const std::int64_t size = RemoteSize(from);
    // An object store has no rename: the copy is complete before the original goes, so
    // a failure leaves both, never neither.
    if (!client_->Copy(S3KeyOf(from), S3KeyOf(to), size)) {
        error = ClientFailure();
        return false;
    }
    NoteStored(to, size);
    if (!client_->Delete(S3KeyOf(from))) {
        error = ClientFailure();
        return false;
    }
    NoteRemoved(from);
    return true;
}

bool TS3Storage::DeleteFile(const std::string& path, VolumeError& error) {
    if (MayChange(path) && client_ && client_->Delete(S3KeyOf(path))) {
        NoteRemoved(path);
        return true;
    }
    error = ClientFailure();
    return false;
}

bool TS3Storage::RemoveFolder(const std::string& folder, VolumeError& error) {
    const std::string withSlash = WithFtpSlash(folder);
    if (!MayChange(withSlash) || !client_ || !client_->Delete(S3KeyOf(withSlash))) {
        error = ClientFailure();
        return false;
    }
    NoteRemoved(WithoutFtpSlash(withSlash));
    listed_ = false;
    return true;
}

void TS3Storage::SaveVersion(const std::string& remoteFile) {
    policy_.SaveVersion(remoteFile);
}

void TS3Storage::ProcessObsolete(TDirection direction) {
    policy_.ProcessObsolete(direction);
}

// ---- single files ----

bool TS3Storage::UploadAs(const std::string& local, const std::string& remote) {
    if (!MayChange(remote) || !client_) return false;
    transferAccounted_ = 0;
    const std::string mtime = MtimeText(local);
    std::vector<std::pair<std::string, std::string>> metadata;
    if (!mtime.empty()) metadata.emplace_back("mtime", mtime);
    Run().SetProgress("Upload", std::uint64_t(std::max<std::int64_t>(FileSize(local), 0)));
    if (!client_->PutFile(S3KeyOf(remote), local, metadata)) return false;
    NoteStored(remote, FileSize(local));
    return true;
}

bool TS3Storage::PutFile(const std::string& sourceFile) try {
    if (IsSymbolicLink(sourceFile)) {
        Line(llWarning,
             Format(GetLangString("Skipping symbolic link \"%s\": an FTP server can't store links.",
                                  "strBackupFtpSkipLink"),
                    {sourceFile}));
        return false;
    }
    if (!MayTransfer(sourceFile, toDestination)) return false;
    const std::string remote = RemotePathOf(sourceFile);
    const TDateTime sourceDate = FileDate(sourceFile);
    const std::int64_t size = FileSize(sourceFile);
    const Upload outcome = UploadWithComparison(sourceFile, remote);
    Run().AddProgress(size > 0 ? std::uint64_t(size) : 0);
    if (IndexEnabled()) {
        if (outcome != Upload::Failed) {
            RecordIndexEntry(remote, toDestination, sourceDate);
        } else if (TIndexFileItem* entry = FindIndexEntry(remote, toDestination)) {
            // The bucket still holds what the old date describes.
            entry->Seen = true;
        }
    }
    return outcome == Upload::Done;
} catch (...) {
    ReportException(sourceFile);
    return false;
}

TS3Storage::Upload TS3Storage::UploadWithComparison(const std::string& local,
                                                    const std::string& remote) {
    const TTask& task = Task();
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
    std::int64_t remoteSize = RemoteSize(remote);
    const bool exists = remoteSize >= 0;

    if (exists) {
        int comparison = 1;  // without an index the source counts as newer
        if (IndexLoaded(toDestination))
            comparison = CompareDates(FileDate(local), IndexedDate(remote, toDestination), true,
                                      toDestination);
        const bool older = comparison<0, newer = comparison> 0;
        if ((older && task.BackupOverwriteNeverDestination) ||
            (newer && inUse && task.BackupCopyInUseFiles) || (newer && !inUse)) {
            SaveVersion(remote);
            remoteSize = RemoteSize(remote);
        }
        if (Stopped()) return Upload::Failed;
        if (older) {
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
                if (task.LogIncludeSkipping())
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

    if (UploadAs(local, remote)) {
        Report(exists ? RunEventKind::Replaced : RunEventKind::CopiedNew, local, remote, size);
        return Upload::Done;
    }
    if (Stopped()) return Upload::Failed;
    const std::string text = Format(CopyFailureText(), {local, remote, ClientError(), 0});
    Line(llError, text);
    Ask(akError, kButtonsContinueStop, text);
    return Upload::Failed;
}

bool TS3Storage::MayTransfer(const std::string& file, TDirection direction) try {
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

bool TS3Storage::PutStaged(const std::string& prepared, const std::string& remote) {
    const std::string text = Format(GetLangString("Uploading temporary file from \"%s\" to \"%s\".",
                                                  "strBackupFtpTmpFileUpload"),
                                    {prepared, remote});
    Line(llFileOperation, text);
    Ask(akFileOperation, kButtonsContinueStop, text);
    const std::int64_t size = FileSize(prepared);
    bool uploaded = false;
    if (!Stopped()) {
        uploaded = UploadAs(prepared, remote);
        if (uploaded) {
            Report(RunEventKind::CopiedNew, remote, remote, size);
        } else if (!Stopped()) {
            const std::string failure =
                Format(CopyFailureText(), {prepared, remote, ClientError(), 0});
            Line(llError, failure);
            Ask(akError, kButtonsContinueStop, failure);
        }
    }
    DeleteFileForced(prepared);
    return uploaded;
}

bool TS3Storage::PutEncryptedFile(const std::string& sourceFile, std::string& prepared) try {
    return PutStaged(prepared, Task().AddProcessingExtension(RemotePathOf(sourceFile)));
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TS3Storage::PutCompressedFile(const std::string& sourceFile, std::string& prepared) try {
    return PutStaged(prepared, Task().AddProcessingExtension(RemotePathOf(sourceFile)));
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TS3Storage::ProcessedCopyExists(const std::string& sourceFile) try {
    return RemoteFileExists(Task().AddProcessingExtension(RemotePathOf(sourceFile)));
} catch (...) {
    ReportException(sourceFile);
    return false;
}

bool TS3Storage::PutArchive(std::string& prepared) try {
    return PutStaged(prepared, RemoteRoot() + FtpNameOf(Task().ArchiveFileName()));
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TS3Storage::PutEncryptedArchive(std::string& prepared) try {
    return PutStaged(prepared, RemoteRoot() + FtpNameOf(Task().EncryptedArchiveFileName()));
} catch (...) {
    ReportException(prepared);
    return false;
}

// ---- the index object ----
// The destination's index is an object in the destination root; the source side's
// stays in the first source folder.

bool TS3Storage::LocateIndexForLoad(const std::string&, std::string& path,
                                    TDirection direction) try {
    if (direction == toSource) {
        path = LocalIndexHome(direction) + FtpNameOf(path);
        return true;
    }
    if (!client_) return false;
    const std::string remote = RemoteRoot() + FtpNameOf(path);
    // Whoever controls the bucket controls what arrives here: never more than any index
    // may hold.
    if (client_->GetToFile(S3KeyOf(remote), path, std::int64_t(kMaxIndexFileSize))) return true;
    if (client_->LastStatus() != 404 && !Stopped()) Line(llWarning, ClientError());
    return false;
} catch (...) {
    ReportException(path);
    return false;
}

bool TS3Storage::PrepareIndexSave(const std::string&, std::string&, TDirection) {
    return true;
}

bool TS3Storage::StoreIndexFile(const std::string& writtenFile, TDirection direction) try {
    if (direction == toSource) return StoreLocalIndexFile(writtenFile, direction);
    const std::string remote = RemoteRoot() + FtpNameOf(writtenFile);
    const bool stored = UploadAs(writtenFile, remote);
    if (!stored)
        Line(llError, Format(GetLangString("Can't copy file \"%s\" to \"%s\"!",
                                           "strBackupFileCopyErrorNoDesc"),
                             {writtenFile, remote}) +
                          " " + ClientError());
    DeleteFileForced(writtenFile);
    return stored;
} catch (...) {
    ReportException(writtenFile);
    return false;
}

bool TS3Storage::DiscardIndex(TDirection direction) try {
    if (direction == toSource) return DiscardLocalIndex(direction);
    const std::string remote = RemoteRoot() + Task().IndexFileName();
    const bool deleted = client_ && client_->Delete(S3KeyOf(remote));
    if (deleted) NoteRemoved(remote);
    return deleted;
} catch (...) {
    ReportException(Task().IndexFileName());
    return false;
}

}  // namespace qb
