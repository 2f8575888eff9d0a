#include "engine/storage/sftp/SftpStorage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/Format.h"
#include "common/Text.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/IndexFileFormat.h"
#include "engine/storage/StorageContainment.h"
#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"
#include "platform/files/FileUtils.h"
#include "platform/files/TemporaryNames.h"

namespace qb {

namespace {

// How often one operation is repeated after the connection was made again.
constexpr int kMaxRepeatsAfterReconnect = 3;
constexpr int kDefaultTimeoutSeconds = 30;

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::string KnownHostsFile() {
    const char* portable = std::getenv("QUILLBARROW_HOME");
    if (portable && *portable) return ConfigDir() + "known_hosts";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.ssh/known_hosts";
}

SftpClientSettings SftpClientSettingsOf(const TTask& task) {
    SftpClientSettings settings;
    settings.Host = Trim(task.DestSFTP_Host);
    settings.Port = task.DestSFTP_Port;
    settings.User = task.DestSFTP_User;
    settings.Auth = task.DestSFTP_AuthMethod == 1 ? SftpAuth::KeyFile : SftpAuth::Password;
    settings.Password = task.DestSFTP_Password;
    settings.KeyFile = task.DestSFTP_KeyFile;
    settings.KeyPassphrase = task.DestSFTP_KeyPassphrase;
    settings.KnownHostsFile = KnownHostsFile();
    const int seconds = task.DestFTP_TimeOut > 0 ? task.DestFTP_TimeOut : kDefaultTimeoutSeconds;
    settings.TimeoutMs = seconds * 1000;
    return settings;
}

SftpHostKeyProbe ProbeSftpHostKey(const TTask& task) {
    SftpClient client;
    client.Configure(SftpClientSettingsOf(task));
    client.Connect();
    SftpHostKeyProbe probe{client.HostKey(), client.HostKeyFingerprint(), client.Error()};
    // A log-in that failed after the key was checked says nothing against the key.
    if (probe.State == HostKeyState::Known) probe.Error.clear();
    client.Disconnect();
    return probe;
}

TSftpStorage::TSftpStorage(TTask& task, TaskRunServices& run)
    : TCustomStorage(task, run), policy_(*this, *this) {}

TSftpStorage::~TSftpStorage() = default;

// ---- the connection ----

std::vector<std::string> TSftpStorage::Secrets() const {
    return {Task().DestSFTP_Password, Task().DestSFTP_KeyPassphrase};
}

std::string TSftpStorage::ClientError() const {
    return MaskSecrets(client_.Error(), Secrets());
}

VolumeError TSftpStorage::ClientFailure() const {
    return {0, ClientError()};
}

bool TSftpStorage::RetryPause(std::int32_t seconds) {
    for (std::int32_t step = 0; step < 2 * seconds + 1; ++step)
        if (Run().Checkpoint() || Run().PauseFor(500)) return true;
    return false;
}

bool TSftpStorage::Connect() {
    client_.Configure(SftpClientSettingsOf(Task()));
    const TTask& task = Task();
    const std::int32_t retries = std::max(1, task.DestFTP_ReconnectRetries);
    const std::int32_t pause = task.DestFTP_PauseBeforeRetry;
    for (std::int32_t attempt = 1;; ++attempt) {
        const std::string text = Format("Connecting to SFTP server at '%s:%d'...",
                                        {task.DestSFTP_Host, task.DestSFTP_Port});
        Run().SetProgress(text, 100);
        Line(llInformation, text);
        if (client_.Connect()) {
            Line(
                llInformation,
                Format(GetLangString("Connected to %s as \"%s\"; host key %s.", "strSftpConnected"),
                       {task.DestSFTP_Host, task.DestSFTP_User, client_.HostKeyFingerprint()}));
            return true;
        }
        Line(llError, Format(GetLangString("Can't connect to %s: %s", "strSftpConnectFailed"),
                             {task.DestSFTP_Host, ClientError()}));
        // A key that is not trusted, or credentials the server refused, stay so: asking
        // again would only repeat the refusal (and hammer the server with log-ins).
        if (client_.HostKey() == HostKeyState::Unknown ||
            client_.HostKey() == HostKeyState::Changed ||
            client_.HostKey() == HostKeyState::Known) {
            refused_ = true;
            if (client_.HostKey() == HostKeyState::Unknown)
                Line(llError,
                     Format(GetLangString("The server's host key %s is not trusted yet. Accept it "
                                          "in the task's properties or with "
                                          "\"quillbarrow-cli set TASK --accept-host-key %s\" once "
                                          "you have checked it is the server's.",
                                          "strSftpHostKeyUnknown"),
                            {client_.HostKeyFingerprint(), client_.HostKeyFingerprint()}));
            return false;
        }
        if (attempt >= retries || Stopped()) return false;
        Line(llError, Format("Retry attempts remained: %d.", {retries - attempt}));
        if (pause > 0) {
            Line(llWarning, Format("Pause before next retry: %d seconds.", {pause}));
            if (RetryPause(pause)) return false;
        }
    }
}

void TSftpStorage::Open() try {
    if (Trim(Task().DestSFTP_Host).empty()) {
        Line(llError, GetLangString("No SFTP server is given.", "strSftpNoHost"));
        Run().Terminate();
        return;
    }
    if (!Connect()) Run().Terminate();
} catch (...) {
    ReportException(Task().DestSFTP_Host);
    Run().Terminate();
}

void TSftpStorage::Close() {
    client_.Disconnect();
}

bool TSftpStorage::Reconnect() {
    Line(llError, Format("Connection to %s failed!", {Task().DestSFTP_Host}));
    if (refused_ || !Connect()) {
        Line(llError,
             Format(GetLangString("The connection to %s could not be made again; the run stops.",
                                  "strFtpReconnectFailed"),
                    {Task().DestSFTP_Host}));
        Run().Terminate();
        return false;
    }
    return true;
}

bool TSftpStorage::Attempt(const std::function<bool()>& operation) {
    for (int repeat = 0;; ++repeat) {
        if (!client_.IsConnected() && !Stopped() && !Reconnect()) return false;
        if (operation()) return true;
        if (!client_.ConnectionLost() || repeat >= kMaxRepeatsAfterReconnect || Stopped())
            return false;
        // What the server held may have changed with the break (a partial upload).
        listedFolder_.clear();
        listing_.clear();
    }
}

// ---- paths and containment ----

std::string TSftpStorage::RemotePathOf(const std::string& sourcePath) {
    const std::string path = NormalizeFtpPath(Task().FtpDestinationPathOf(sourcePath));
    return path.empty() ? "/" : path;
}

std::string TSftpStorage::RemoteRoot() {
    return WithFtpSlash(RemotePathOf(std::string()));
}

std::vector<std::string> TSftpStorage::IndexEntryRoots(TDirection direction) {
    if (direction == toSource) return TCustomStorage::IndexEntryRoots(direction);
    return {RemoteRoot(), IncludeTrailingSlash(Task().DestinationFolder(-1))};
}

std::vector<std::string> TSftpStorage::SideRoots(TDirection side) {
    if (side == toSource) return {};
    return {RemoteRoot()};
}

std::string TSftpStorage::VersionsArchiveFolder() {
    return FtpFolderPath(Task().VersionsArchivePath());
}

std::string TSftpStorage::DeletedFilesArchiveFolder() {
    return FtpFolderPath(Task().DeletedFilesArchivePath());
}

bool TSftpStorage::MayChange(const std::string& path) {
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

bool TSftpStorage::MayMakeFolder(const std::string& folder) {
    const std::string path = FtpFolderPath(folder);
    if (path == RemoteRoot() || path == VersionsArchiveFolder() ||
        path == DeletedFilesArchiveFolder())
        return true;
    return MayChange(path);
}

// ---- what the server holds ----

bool TSftpStorage::ReadFolder(const std::string& folder) {
    std::vector<SftpEntry> entries;
    if (!Attempt([&] { return client_.List(folder, entries); })) return false;
    listing_.clear();
    listedFolder_ = folder;
    const std::vector<std::string> roots{RemoteRoot()};
    for (const SftpEntry& entry : entries) {
        // The pid in the name says which local process uploaded it; one that is gone
        // left it behind when it crashed or was killed.
        if (entry.IsFile && IsLeftoverTemporaryName(entry.Name) &&
            ContainedBelowAny(folder + entry.Name, roots) &&
            client_.DeleteFile(folder + entry.Name)) {
            Line(llFileOperation,
                 Format(GetLangString("Removed \"%s\", a partial copy left by an ended run.",
                                      "strTaskLeftoverRemoved"),
                        {folder + entry.Name}));
            continue;
        }
        // Only regular files count as copies: a link planted on the server is neither
        // read nor followed, and a name held by one is not overwritten through it.
        listing_[entry.Name] = {entry.Name, entry.Size, entry.IsFolder || !entry.IsFile};
    }
    return true;
}

RemoteCopyFacts TSftpStorage::Remote(const std::string& path) {
    const std::string parent = FtpParentOf(path);
    if (parent.empty() || parent.front() != '/') return {};
    if (listedFolder_ != parent && !ReadFolder(parent)) return {};
    const auto found = listing_.find(FtpNameOf(path));
    if (found == listing_.end() || found->second.IsFolder) return {};
    return {true, found->second.Size};
}

void TSftpStorage::NoteStored(const std::string& path, std::int64_t size) {
    if (FtpParentOf(path) != listedFolder_) return;
    const std::string name = FtpNameOf(path);
    listing_[name] = {name, size, false};
}

void TSftpStorage::NoteRemoved(const std::string& path) {
    const std::string bare = WithoutFtpSlash(path);
    if (FtpParentOf(bare) == listedFolder_) listing_.erase(FtpNameOf(bare));
    if (WithFtpSlash(bare) == listedFolder_) {
        listedFolder_.clear();
        listing_.clear();
    }
}

bool TSftpStorage::FileExists(const std::string& path) {
    return Remote(path).Exists;
}

// ---- the primitives for the shared policy ----

bool TSftpStorage::ListFolder(const std::string& folder, std::vector<VolumeEntry>& entries) {
    entries.clear();
    const std::string path = WithFtpSlash(folder);
    if (!ReadFolder(path)) return false;
    for (const auto& [name, entry] : listing_) entries.push_back(entry);
    return true;
}

bool TSftpStorage::MakeFolders(const std::string& folder, VolumeError& error) {
    if (MayMakeFolder(folder) && MakeFoldersWithRetries(FtpFolderPath(folder))) return true;
    error = ClientFailure();
    return false;
}

bool TSftpStorage::MakeFoldersWithRetries(const std::string& folder) {
    if (!MayMakeFolder(folder)) return false;
    const std::string path = WithoutFtpSlash(folder);
    if (path.empty()) return true;  // the server's root is always there
    const std::int32_t pause = Task().DestFTP_PauseBeforeRetry;
    Run().ResetRetryErrors();
    do {
        if (Stopped()) return false;
        bool made = true;
        // Each level from the top: a level that is there already is passed by.
        for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
            const std::string level = path.substr(0, slash);
            SftpEntry entry;
            if (!Attempt([&] { return client_.Stat(level, entry); })) {
                if (Stopped()) return false;
                if (!Attempt([&] { return client_.MakeFolder(level); })) {
                    made = false;
                    break;
                }
            } else if (!entry.IsFolder) {
                made = false;
                break;
            }
            if (slash == std::string::npos) break;
        }
        if (made) return true;
        if (Stopped()) return false;
        Line(llError, Format("Can't create directory %s. Retry attempts remained: %d.",
                             {folder, Run().RetriesLeft()}));
        if (!client_.Error().empty())
            Line(llInformation,
                 Format(GetLangString("Reason: %s", "strFtpFailureReason"), {ClientError()}));
        if (Run().RetriesLeft() > 0 && pause > 0) {
            Line(llWarning, Format("Pause before next retry: %d seconds.", {pause}));
            if (RetryPause(pause)) return false;
        }
    } while (Run().RetriesLeft() > 0);
    Line(llError, Format("Error creating directory '%s'", {folder}));
    Run().Terminate();
    return false;
}

bool TSftpStorage::RenameFile(const std::string& from, const std::string& to, VolumeError& error) {
    if (!MayChange(from) || !MayChange(to)) {
        error = ClientFailure();
        return false;
    }
    const RemoteCopyFacts moved = Remote(from);
    if (Attempt([&] { return client_.Rename(from, to, false); })) {
        NoteRemoved(from);
        NoteStored(to, moved.Size);
        return true;
    }
    error = ClientFailure();
    return false;
}

bool TSftpStorage::DeleteFile(const std::string& path, VolumeError& error) {
    if (MayChange(path) && Attempt([&] { return client_.DeleteFile(path); })) {
        NoteRemoved(path);
        return true;
    }
    error = ClientFailure();
    return false;
}

bool TSftpStorage::RemoveFolder(const std::string& folder, VolumeError& error) {
    const std::string withSlash = WithFtpSlash(folder);
    if (!MayChange(withSlash) ||
        !Attempt([&] { return client_.RemoveFolder(WithoutFtpSlash(folder)); })) {
        error = ClientFailure();
        return false;
    }
    NoteRemoved(withSlash);
    return true;
}

void TSftpStorage::SaveVersion(const std::string& remoteFile) {
    policy_.SaveVersion(remoteFile);
}

void TSftpStorage::ProcessObsolete(TDirection direction) {
    policy_.ProcessObsolete(direction);
}

// ---- transfers ----

bool TSftpStorage::UploadInPlace(const std::string& local, const std::string& remote) {
    if (!MayChange(remote)) return false;
    const std::string folder = FtpParentOf(remote);
    const std::string name = FtpNameOf(remote);
    const std::int64_t size = FileSize(local);
    Run().SetProgress("Upload", size > 0 ? std::uint64_t(size) : 0);
    const auto progress = [&](std::int64_t bytes) {
        Run().SetProgressDone(bytes > 0 ? std::uint64_t(bytes) : 0);
        if (TransferRateLimit* rate = RunRate(); rate && bytes > transferAccounted_) {
            const std::int64_t fresh = bytes - transferAccounted_;
            transferAccounted_ = bytes;
            if (!rate->Take(fresh, Run().StopCallback())) return false;
        }
        return !Run().Checkpoint();
    };
    std::string previous;
    return Attempt([&] {
        // A fresh temporary name for every try: a part left by a broken connection is
        // never appended to, and goes once the connection is back.
        if (!previous.empty()) client_.DeleteFile(previous);
        const std::string partial = folder + TemporaryNameFor(name);
        previous = partial;
        transferAccounted_ = 0;
        if (!client_.Upload(local, partial, progress)) {
            if (client_.IsConnected()) client_.DeleteFile(partial);
            return false;
        }
        if (client_.Rename(partial, remote, true)) return true;
        if (client_.IsConnected()) client_.DeleteFile(partial);
        return false;
    });
}

bool TSftpStorage::PutFolder(const std::string& sourceFolder) try {
    const std::string remote = WithFtpSlash(RemotePathOf(sourceFolder));
    if (listedFolder_ != remote && !ReadFolder(remote) && !Stopped()) {
        MakeFoldersWithRetries(remote);
        ReadFolder(remote);
    }
    return false;
} catch (...) {
    ReportException(sourceFolder);
    return false;
}

bool TSftpStorage::PutFile(const std::string& sourceFile) try {
    if (IsSymbolicLink(sourceFile)) {
        Line(llWarning,
             Format(GetLangString("Skipping symbolic link \"%s\": an FTP server can't store links.",
                                  "strBackupFtpSkipLink"),
                    {sourceFile}));
        return false;
    }
    if (!MayTransfer(sourceFile, toDestination)) return false;
    const std::string remote = RemotePathOf(sourceFile);
    const std::string folder = FtpParentOf(remote);
    const TDateTime sourceDate = FileDate(sourceFile);
    const std::int64_t size = FileSize(sourceFile);

    bool uploaded = false, failed = false;
    struct stat sourceStat {};
    if (listedFolder_ != folder && !ReadFolder(folder) && !Stopped()) {
        MakeFoldersWithRetries(folder);
        ReadFolder(folder);
    }
    if (Stopped()) {
        failed = true;
    } else if (::lstat(sourceFile.c_str(), &sourceStat) != 0) {
        // A source deleted since the scan: say so and keep the copy on the server.
        const int code = errno;
        const std::string text =
            Format(RemoteCopyFailureText(), {sourceFile, remote, SystemErrorMessage(code), code});
        Line(llError, text);
        Ask(akError, kButtonsContinueStop, text);
        failed = true;
    } else {
        const RemoteCopyFacts copy = Remote(remote);
        const RemoteUploadDecision decision =
            DecideRemoteUpload(*this, sourceFile, remote, copy, FileInUse(sourceFile), size, [&] {
                SaveVersion(remote);
                return Remote(remote);
            });
        if (decision == RemoteUploadDecision::Fail) {
            failed = true;
        } else if (decision == RemoteUploadDecision::Upload) {
            if (UploadInPlace(sourceFile, remote)) {
                uploaded = true;
                NoteStored(remote, size);
                Report(copy.Exists ? RunEventKind::Replaced : RunEventKind::CopiedNew, sourceFile,
                       remote, size);
            } else if (!Stopped()) {
                const std::string text =
                    Format(RemoteCopyFailureText(), {sourceFile, remote, ClientError(), 0});
                Line(llError, text);
                Ask(akError, kButtonsContinueStop, text);
                failed = true;
            } else {
                failed = true;
            }
        }
    }
    Run().AddProgress(size > 0 ? std::uint64_t(size) : 0);
    if (IndexEnabled()) {
        if (!failed) {
            RecordIndexEntry(remote, toDestination, sourceDate);
        } else if (TIndexFileItem* entry = FindIndexEntry(remote, toDestination)) {
            // The server still holds what the old date describes.
            entry->Seen = true;
        }
    }
    return uploaded;
} catch (...) {
    ReportException(sourceFile);
    return false;
}

bool TSftpStorage::MayTransfer(const std::string& file, TDirection direction) try {
    return MayTransferByIndex(file, direction, [&] {
        return Remote(direction == toDestination ? RemotePathOf(file)
                                                 : NormalizeFtpPath(Task().FtpRootPathOf(file)))
            .Exists;
    });
} catch (...) {
    ReportException(file);
    return false;
}

bool TSftpStorage::PutStaged(const std::string& prepared, const std::string& remote) {
    const std::string folder = FtpParentOf(remote);
    if (listedFolder_ != folder && !ReadFolder(folder) && !Stopped()) {
        MakeFoldersWithRetries(folder);
        ReadFolder(folder);
    }
    const std::string text = Format(GetLangString("Uploading temporary file from \"%s\" to \"%s\".",
                                                  "strBackupFtpTmpFileUpload"),
                                    {prepared, remote});
    Line(llFileOperation, text);
    Ask(akFileOperation, kButtonsContinueStop, text);
    const std::int64_t size = FileSize(prepared);
    bool uploaded = false;
    if (!Stopped()) {
        uploaded = UploadInPlace(prepared, remote);
        if (uploaded) {
            NoteStored(remote, size);
            Report(RunEventKind::CopiedNew, remote, remote, size);
        } else if (!Stopped()) {
            const std::string failure =
                Format(RemoteCopyFailureText(), {prepared, remote, ClientError(), 0});
            Line(llError, failure);
            Ask(akError, kButtonsContinueStop, failure);
        }
    }
    DeleteFileForced(prepared);
    return uploaded;
}

bool TSftpStorage::PutEncryptedFile(const std::string& sourceFile, std::string& prepared) try {
    return PutStaged(prepared, Task().AddProcessingExtension(RemotePathOf(sourceFile)));
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TSftpStorage::PutCompressedFile(const std::string& sourceFile, std::string& prepared) try {
    return PutStaged(prepared, Task().AddProcessingExtension(RemotePathOf(sourceFile)));
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TSftpStorage::ProcessedCopyExists(const std::string& sourceFile) try {
    return Remote(Task().AddProcessingExtension(RemotePathOf(sourceFile))).Exists;
} catch (...) {
    ReportException(sourceFile);
    return false;
}

bool TSftpStorage::PutArchive(std::string& prepared) try {
    return PutStaged(prepared, RemoteRoot() + FtpNameOf(Task().ArchiveFileName()));
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TSftpStorage::PutEncryptedArchive(std::string& prepared) try {
    return PutStaged(prepared, RemoteRoot() + FtpNameOf(Task().EncryptedArchiveFileName()));
} catch (...) {
    ReportException(prepared);
    return false;
}

// ---- index files ----
// The destination's index lives in the destination root on the server; the source
// side's stays in the first source folder.

bool TSftpStorage::LocateIndexForLoad(const std::string&, std::string& path,
                                      TDirection direction) try {
    if (direction == toSource) {
        path = LocalIndexHome(direction) + FtpNameOf(path);
        return true;
    }
    const std::string remote = RemoteRoot() + FtpNameOf(path);
    const RemoteCopyFacts index = Remote(remote);
    if (!index.Exists) return false;  // a first run
    // Whoever controls the server controls what arrives here: an index above the size
    // any index may have is damaged and never fills the temporary folder.
    if (Attempt([&] {
            return client_.Download(remote, path, std::int64_t(kMaxIndexFileSize), nullptr);
        }))
        return true;
    if (!Stopped()) Line(llWarning, ClientError());
    return false;
} catch (...) {
    ReportException(path);
    return false;
}

bool TSftpStorage::PrepareIndexSave(const std::string&, std::string& path,
                                    TDirection direction) try {
    if (direction == toSource) return true;
    VolumeError error;
    return MakeFolders(RemoteRoot(), error);
} catch (...) {
    ReportException(path);
    return false;
}

bool TSftpStorage::StoreIndexFile(const std::string& writtenFile, TDirection direction) try {
    if (direction == toSource) return StoreLocalIndexFile(writtenFile, direction);
    const std::string remote = RemoteRoot() + FtpNameOf(writtenFile);
    const bool stored = UploadInPlace(writtenFile, remote);
    if (stored)
        NoteStored(remote, FileSize(writtenFile));
    else
        Line(llError, Format(GetLangString("Can't copy file \"%s\" to \"%s\"!",
                                           "strBackupFileCopyErrorNoDesc"),
                             {writtenFile, remote}));
    DeleteFileForced(writtenFile);
    return stored;
} catch (...) {
    ReportException(writtenFile);
    return false;
}

bool TSftpStorage::DiscardIndex(TDirection direction) try {
    if (direction == toSource) return DiscardLocalIndex(direction);
    const std::string remote = RemoteRoot() + Task().IndexFileName();
    const bool deleted = Attempt([&] { return client_.DeleteFile(remote); });
    if (deleted) NoteRemoved(remote);
    return deleted;
} catch (...) {
    ReportException(Task().IndexFileName());
    return false;
}

}  // namespace qb
