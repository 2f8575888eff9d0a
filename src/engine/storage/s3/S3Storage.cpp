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

// The modification time of a local file as "seconds.nanoseconds", the way S3 tools
// keep it in an object's metadata.
std::string MtimeText(const std::string& path) {
    // stat follows links, and a failure gives an empty text, so the upload then carries no mtime
    // metadata; tv_sec 12 and tv_nsec 5 give "12.000000005".
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(st.st_mtim.tv_sec),
                  st.st_mtim.tv_nsec);
    return text;
}

}  // namespace

// Only one leading slash is stripped: "/a/b.txt" gives "a/b.txt", "/" gives an empty key, and a
// path without a leading slash is used unchanged.
std::string S3KeyOf(const std::string& remotePath) {
    return remotePath.empty() || remotePath[0] != '/' ? remotePath : remotePath.substr(1);
}

// Checks run in this order: bucket named, endpoint acceptable, then credentials by source; on any
// failure the result is false and problem holds the reason.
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
    // An empty problem text from S3EndpointProblem means the endpoint passed the check.
    if (problem = S3EndpointProblem(settings.Endpoint); !problem.empty()) return false;
    switch (task.DestS3_CredentialSource) {
        case s3csEnvironment:
            return S3CredentialsFromEnvironment(settings.Credentials, problem);
        case s3csProfile:
            return S3CredentialsFromProfile(S3SharedCredentialsFile(), task.DestS3_Profile,
                                            settings.Credentials, problem);
        // Any other credential source takes the key pair stored in the task; the access key is
        // trimmed, the secret key is used as typed.
        default:
            settings.Credentials = {Trim(task.DestS3_AccessKey), task.DestS3_SecretKey, ""};
            if (settings.Credentials.Complete()) return true;
            problem = "The task has no S3 access key and secret key.";
            return false;
    }
}

TS3Storage::TS3Storage(TTask& task, TaskRunServices& run) : TRemoteStorage(task, run) {}

TS3Storage::~TS3Storage() = default;

// ---- the connection ----

void TS3Storage::Open() try {
    S3Settings settings;
    std::string problem;
    // Each failure terminates the run; when the bucket check fails, client_ stays set for
    // ClientError to read.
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

// Secret and access key are masked in the client's message before it reaches the log; without a
// client the text is empty.
std::string TS3Storage::ClientError() const {
    const TTask& task = Task();
    return MaskSecrets(client_ ? client_->Error() : std::string(),
                       {task.DestS3_SecretKey, task.DestS3_AccessKey});
}

// bytesSoFar is the running total of the current transfer; only the growth since the last call is
// charged to the rate limit, so totals 1000 then 3000 charge 1000 and then 2000.
bool TS3Storage::TransferProgress(std::int64_t bytesSoFar) {
    Run().SetProgressDone(bytesSoFar > 0 ? std::uint64_t(bytesSoFar) : 0);
    // A total lower than the one already charged means the transfer restarted; resetting to zero
    // charges the resent bytes again, so 3000 then 500 charges 500.
    if (bytesSoFar < transferAccounted_) transferAccounted_ = 0;  // a retried transfer
    if (TransferRateLimit* rate = RunRate(); rate && bytesSoFar > transferAccounted_) {
        const std::int64_t fresh = bytesSoFar - transferAccounted_;
        transferAccounted_ = bytesSoFar;
        if (!rate->Take(fresh, Run().StopCallback())) return false;
    }
    // Returning false tells the client to abort, when the rate limit's wait was stopped or the
    // checkpoint asks to stop.
    return !Run().Checkpoint();
}

// Continues the retry only when neither the checkpoint nor the pause was interrupted by a stop.
bool TS3Storage::Retrying(const std::string& why, std::int32_t pauseMs) {
    Line(llWarning,
         Format("%s Retrying in %d ms.", {MaskSecrets(why, {Task().DestS3_SecretKey}), pauseMs}));
    return !Run().Checkpoint() && !Run().PauseFor(pauseMs);
}

// ---- the listing of one folder ----

bool TS3Storage::ListInto(const std::string& folder) {
    const std::string path = WithFtpSlash(folder);
    // One folder's listing is cached; the cache is emptied before any call that can fail, so a
    // failure leaves listed_ false.
    if (listed_ && listedFolder_ == path) return true;
    listed_ = false;
    listedFiles_.clear();
    if (!client_) return false;
    // A prefix with nothing below it lists empty: a folder the dry run would have made
    // needs no care of its own.
    S3Listing listing;
    const std::string prefix = S3KeyOf(path);
    if (!client_->List(prefix, "/", listing)) return false;
    for (const auto& object : listing.Objects) {
        // Sizes are stored under names relative to the prefix; the folder's own marker object has
        // an empty name and is skipped.
        const std::string name = object.Key.substr(prefix.size());
        if (!name.empty()) listedFiles_[name] = object.Size;  // not the folder's own marker
    }
    for (const auto& sub : listing.Prefixes) {
        const std::string name = sub.substr(prefix.size());
        // Sub-folders are stored as "name/" with size -2, which keeps them apart from a file of
        // the same name.
        if (name.size() > 1) listedFiles_[name] = -2;  // "name/": a folder
    }
    // In a dry run the recorded simulated changes are applied to the real listing and the cache is
    // rebuilt from the result, so later look-ups see what the dry run stored or removed.
    if (DryRun()) {
        std::vector<VolumeEntry> entries;
        for (const auto& [name, size] : listedFiles_)
            entries.push_back(size == -2 ? VolumeEntry{WithoutFtpSlash(name), -1, true}
                                         : VolumeEntry{name, size, false});
        dryRun_.ApplyTo(path, entries);
        listedFiles_.clear();
        for (const VolumeEntry& entry : entries)
            listedFiles_[entry.IsFolder ? entry.Name + "/" : entry.Name] =
                entry.IsFolder ? -2 : entry.Size;
    }
    listedFolder_ = path;
    listed_ = true;
    return true;
}

bool TS3Storage::RemoteFileExists(const std::string& remotePath) {
    return RemoteSize(remotePath) >= 0;
}

RemoteCopyFacts TS3Storage::RemoteCopy(const std::string& remote) {
    const std::int64_t size = RemoteSize(remote);
    if (size < 0) return {};
    return {true, size};
}

// Returns -1 when the parent cannot be listed or the name is not in it.
std::int64_t TS3Storage::RemoteSize(const std::string& remotePath) {
    if (!ListInto(FtpParentOf(remotePath))) return -1;
    const auto found = listedFiles_.find(FtpNameOf(remotePath));
    return found == listedFiles_.end() ? -1 : found->second;
}

// A change in the listed folder updates the cache in place; a change deeper below it may add a
// sub-folder prefix, so the listing is dropped and read again on the next request.
void TS3Storage::NoteStored(const std::string& remotePath, std::int64_t size) {
    if (DryRun()) dryRun_.NoteStored(remotePath, size);
    if (listed_ && FtpParentOf(remotePath) == listedFolder_)
        listedFiles_[FtpNameOf(remotePath)] = size;
    else if (listed_ && remotePath.rfind(listedFolder_, 0) == 0)
        listed_ = false;  // a new sub-folder: listed again when asked
}

void TS3Storage::NoteRemoved(const std::string& remotePath) {
    if (DryRun()) dryRun_.NoteRemoved(remotePath);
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
    // A "name/" entry in the parent listing is either a marker or a prefix with objects beneath
    // it; either way the folder is visible already.
    if (ListInto(FtpParentOf(bare)) && listedFiles_.count(FtpNameOf(bare) + "/")) return false;
    VolumeError error;
    // The failure is logged unless the run was stopped.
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
    // A refused path and a missing client both report the client's last failure.
    if (!MayMakeFolder(path) || !client_) {
        error = ClientFailure();
        return false;
    }
    if (path == "/") return true;  // the bucket itself
    // A dry run only records the folder; in both cases the cache is dropped because the parent's
    // listing now has one more entry.
    if (DryRun()) {
        dryRun_.NoteFolderMade(path);
    } else if (!client_->PutBytes(S3KeyOf(path), "")) {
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
    // A dry run checks the cached listing; a real run asks the service, so an object outside the
    // cache still blocks the rename.
    if (DryRun() ? RemoteFileExists(to) : client_->Head(S3KeyOf(to), existing)) {
        error = {EEXIST, "\"" + to + "\" exists already."};
        return false;
    }
    // The size comes from the listing, -1 when the source is not found there, and is passed to the
    // copy as is.
    const std::int64_t size = RemoteSize(from);
    // An object store has no rename: the copy is complete before the original goes, so
    // a failure leaves both, never neither.
    if (!DryRun() && !client_->Copy(S3KeyOf(from), S3KeyOf(to), size)) {
        error = ClientFailure();
        return false;
    }
    // The cache records the copy before the delete, so a failed delete leaves both names visible,
    // matching the bucket.
    NoteStored(to, size);
    if (!DryRun() && !client_->Delete(S3KeyOf(from))) {
        error = ClientFailure();
        return false;
    }
    NoteRemoved(from);
    return true;
}

bool TS3Storage::DeleteFile(const std::string& path, VolumeError& error) {
    // A dry run deletes nothing but still drops the name from the cache.
    if (MayChange(path) && client_ && (DryRun() || client_->Delete(S3KeyOf(path)))) {
        NoteRemoved(path);
        return true;
    }
    error = ClientFailure();
    return false;
}

bool TS3Storage::RemoveFolder(const std::string& folder, VolumeError& error) {
    const std::string withSlash = WithFtpSlash(folder);
    // Only the "folder/" marker object is deleted; objects whose keys lie below it are not
    // touched.
    if (!MayChange(withSlash) || !client_ || !(DryRun() || client_->Delete(S3KeyOf(withSlash)))) {
        error = ClientFailure();
        return false;
    }
    NoteRemoved(WithoutFtpSlash(withSlash));
    listed_ = false;
    return true;
}

// ---- single files ----

bool TS3Storage::UploadAs(const std::string& local, const std::string& remote) {
    if (!MayChange(remote) || !client_) return false;
    // Rate accounting restarts with each file, so progress reported by the previous transfer is
    // not subtracted from this one.
    transferAccounted_ = 0;
    const std::string mtime = MtimeText(local);
    std::vector<std::pair<std::string, std::string>> metadata;
    if (!mtime.empty()) metadata.emplace_back("mtime", mtime);
    // The progress total is the local file size, or 0 when the size cannot be read.
    Run().SetProgress("Upload", std::uint64_t(std::max<std::int64_t>(FileSize(local), 0)));
    return client_->PutFile(S3KeyOf(remote), local, metadata);
}

bool TS3Storage::Send(const std::string& local, const std::string& remote) {
    // Without a client this fails even in a dry run.
    return client_ && (DryRun() || UploadAs(local, remote));  // a dry run sends nothing
}

// ---- the index object ----
// The destination's index is an object in the destination root; the source side's
// stays in the first source folder.

bool TS3Storage::LocateIndexForLoad(const std::string&, std::string& path,
                                    TDirection direction) try {
    // The source side's index lives locally, under the same file name as the remote one.
    if (direction == toSource) {
        path = LocalIndexHome(direction) + FtpNameOf(path);
        return true;
    }
    if (!client_) return false;
    const std::string remote = RemoteRoot() + FtpNameOf(path);
    // A dry run downloads the index only when the object appears in the listing and
    // DryRunIndexCopy succeeds; otherwise it returns false.
    if (DryRun() && (!RemoteFileExists(remote) || !DryRunIndexCopy(path))) return false;
    // Whoever controls the bucket controls what arrives here: never more than any index
    // may hold.
    if (client_->GetToFile(S3KeyOf(remote), path, std::int64_t(kMaxIndexFileSize))) return true;
    // A 404 means the index object does not exist and returns false with no warning; any other
    // failure logs the masked client error unless the run was stopped.
    if (client_->LastStatus() != 404 && !Stopped()) Line(llWarning, ClientError());
    return false;
} catch (...) {
    ReportException(path);
    return false;
}

// The index object needs no preparation before a save, so this always succeeds.
bool TS3Storage::PrepareIndexSave(const std::string&, std::string&, TDirection) {
    return true;
}

}  // namespace qb
