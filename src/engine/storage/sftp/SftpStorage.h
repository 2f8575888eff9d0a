#pragma once
// The storage of a destination on an SSH server, over SFTP. Like the FTP storage it
// only ever sends files: folders are made in the image of the source folders, each file
// is uploaded unless the index and the server show the remote copy unchanged, processed
// files are uploaded from the run's temporary folder, earlier versions and obsolete
// files are kept as stamped names on the server, and the run's index file is fetched
// from and stored to the destination root.
//
// Every upload goes to a temporary name in the target folder and is renamed over the
// old copy only when complete (in one step where the server offers posix-rename), so a
// broken connection or a full disk never costs the previous copy. A connection that
// breaks inside a run is made again with the task's retries and pauses and the
// interrupted operation repeated. The server's host key must be in the user's
// known_hosts; passwords and passphrases never reach the log.
//
// Versions, quotas and obsolete files follow the shared policy (StoragePolicy.h); this
// storage supplies the server's plain operations, and refuses to store, rename or
// delete anything outside the destination root and the task's archive folders.
//
// A dry run connects, lists and reads the index like a run, and changes nothing on the
// server (no upload, no folder made, no rename, no delete, no leftover removed): each
// change it decides on is laid over the listings that follow (DryRunChanges.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/RemoteStorage.h"
#include "net/ssh/SftpClient.h"

namespace qb {

// The client settings of the task's SFTP destination (the known_hosts file included).
SftpClientSettings SftpClientSettingsOf(const TTask& task);
// The known_hosts file host keys are checked against: the user's ~/.ssh/known_hosts, or
// known_hosts in QUILLBARROW_HOME when that is set (portable use, tests).
std::string KnownHostsFile();

// What the server of the task's SFTP destination presents as its host key, and whether
// known_hosts trusts it (Unchecked with Error when the server could not be reached).
struct SftpHostKeyProbe {
    HostKeyState State = HostKeyState::Unchecked;
    std::string Fingerprint;
    std::string Error;
};
SftpHostKeyProbe ProbeSftpHostKey(const TTask& task);

class TSftpStorage : public TRemoteStorage {
  public:
    TSftpStorage(TTask& task, TaskRunServices& run);
    ~TSftpStorage() override;

    void Open() override;
    void Close() override;
    bool PutFolder(const std::string& sourceFolder) override;
    bool LocateIndexForLoad(const std::string& name, std::string& path,
                            TDirection direction) override;
    bool PrepareIndexSave(const std::string& name, std::string& path,
                          TDirection direction) override;

  private:
    // ---- StorageVolume ----
    bool FileExists(const std::string& path) override;
    bool ListFolder(const std::string& folder, std::vector<VolumeEntry>& entries) override;
    bool MakeFolders(const std::string& folder, VolumeError& error) override;
    bool RenameFile(const std::string& from, const std::string& to, VolumeError& error) override;
    bool DeleteFile(const std::string& path, VolumeError& error) override;
    bool RemoveFolder(const std::string& folder, VolumeError& error) override;

    // ---- TRemoteStorage ----
    void PrepareFolder(const std::string& folder) override;
    RemoteCopyFacts RemoteCopy(const std::string& remote) override { return Remote(remote); }
    bool Send(const std::string& local, const std::string& remote) override;
    void NoteStored(const std::string& path, std::int64_t size) override;
    std::string ClientError() const override;

    bool Connect();
    bool Reconnect();
    // Runs one client operation; when the connection broke during it, connects again
    // and repeats it (a few times at most).
    bool Attempt(const std::function<bool()>& operation);
    std::vector<std::string> Secrets() const;

    // What the server holds at `path`: from the listing of its folder, read once per
    // folder and kept in step with this storage's own changes.
    RemoteCopyFacts Remote(const std::string& path);
    // Lists `folder` into the cache, removing leftovers of ended runs (a dry run: with
    // its own changes laid over, removing nothing).
    bool ReadFolder(const std::string& folder);
    void NoteRemoved(const std::string& path);
    // Makes `folder` and its missing parents, with the run's retries; stops the run when
    // they run out.
    bool MakeFoldersWithRetries(const std::string& folder);
    // Uploads `local` to a temporary name beside `remote` and renames it into place.
    bool UploadInPlace(const std::string& local, const std::string& remote);

    SftpClient client_;
    bool refused_ = false;  // a host key or log-in problem: no retry can help
    std::int64_t transferAccounted_ = 0;
    std::string listedFolder_;
    std::unordered_map<std::string, VolumeEntry> listing_;
};

}  // namespace qb
