#include "engine/storage/sftp/SftpStorage.h"

#include <algorithm>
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

TSftpStorage::TSftpStorage(TTask& task, TaskRunServices& run) : TRemoteStorage(task, run) {}

TSftpStorage::~TSftpStorage() = default;

// ---- the connection ----

std::vector<std::string> TSftpStorage::Secrets() const {
    return {Task().DestSFTP_Password, Task().DestSFTP_KeyPassphrase};
}

std::string TSftpStorage::ClientError() const {
    return MaskSecrets(client_.Error(), Secrets());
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

// ---- what the server holds ----

bool TSftpStorage::ReadFolder(const std::string& folder) {
    std::vector<VolumeEntry> entries;
    // A folder the dry run would have made is not on the server: it holds what the dry
    // run would have put there.
    if (!DryRun() || !dryRun_.Made(folder)) {
        std::vector<SftpEntry> listed;
        if (!Attempt([&] { return client_.List(folder, listed); })) return false;
        const std::vector<std::string> roots{RemoteRoot()};
        for (const SftpEntry& entry : listed) {
            // The pid in the name says which local process uploaded it; one that is gone
            // left it behind when it crashed or was killed.
            if (!DryRun() && entry.IsFile && IsLeftoverTemporaryName(entry.Name) &&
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
            entries.push_back({entry.Name, entry.Size, entry.IsFolder || !entry.IsFile});
        }
    }
    if (DryRun()) dryRun_.ApplyTo(folder, entries);
    listing_.clear();
    listedFolder_ = folder;
    for (VolumeEntry& entry : entries) listing_[entry.Name] = std::move(entry);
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
    if (DryRun()) dryRun_.NoteStored(path, size);
    if (FtpParentOf(path) != listedFolder_) return;
    const std::string name = FtpNameOf(path);
    listing_[name] = {name, size, false};
}

void TSftpStorage::NoteRemoved(const std::string& path) {
    if (DryRun()) dryRun_.NoteRemoved(path);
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
    return MakeFolderWithRetries(folder, [&] {
        // Each level from the top: a level that is there already is passed by.
        for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
            const std::string level = path.substr(0, slash);
            SftpEntry entry;
            if (DryRun() && dryRun_.Made(level + "/")) {
                // made already, in the dry run's picture of the server
            } else if (!Attempt([&] { return client_.Stat(level, entry); })) {
                if (Stopped()) return false;
                if (DryRun())
                    dryRun_.NoteFolderMade(level);
                else if (!Attempt([&] { return client_.MakeFolder(level); }))
                    return false;
            } else if (!entry.IsFolder) {
                return false;
            }
            if (slash == std::string::npos) return true;
        }
    });
}

bool TSftpStorage::RenameFile(const std::string& from, const std::string& to, VolumeError& error) {
    if (!MayChange(from) || !MayChange(to)) {
        error = ClientFailure();
        return false;
    }
    const RemoteCopyFacts moved = Remote(from);
    // The server never renames over an existing file; neither does a dry run.
    if (DryRun() ? !Remote(to).Exists : Attempt([&] { return client_.Rename(from, to, false); })) {
        NoteRemoved(from);
        NoteStored(to, moved.Size);
        return true;
    }
    error = ClientFailure();
    return false;
}

bool TSftpStorage::DeleteFile(const std::string& path, VolumeError& error) {
    if (MayChange(path) && (DryRun() || Attempt([&] { return client_.DeleteFile(path); }))) {
        NoteRemoved(path);
        return true;
    }
    error = ClientFailure();
    return false;
}

bool TSftpStorage::RemoveFolder(const std::string& folder, VolumeError& error) {
    const std::string withSlash = WithFtpSlash(folder);
    if (!MayChange(withSlash) ||
        !(DryRun() || Attempt([&] { return client_.RemoveFolder(WithoutFtpSlash(folder)); }))) {
        error = ClientFailure();
        return false;
    }
    NoteRemoved(withSlash);
    return true;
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

void TSftpStorage::PrepareFolder(const std::string& folder) {
    if (listedFolder_ != folder && !ReadFolder(folder) && !Stopped()) {
        MakeFoldersWithRetries(folder);
        ReadFolder(folder);
    }
}

bool TSftpStorage::Send(const std::string& local, const std::string& remote) {
    return DryRun() || UploadInPlace(local, remote);  // a dry run decides, sends nothing
}

bool TSftpStorage::PutFolder(const std::string& sourceFolder) try {
    PrepareFolder(WithFtpSlash(RemotePathOf(sourceFolder)));
    return false;
} catch (...) {
    ReportException(sourceFolder);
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
    if (DryRun() && !DryRunIndexCopy(path)) return false;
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

}  // namespace qb
