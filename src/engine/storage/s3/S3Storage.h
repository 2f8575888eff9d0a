#pragma once
// The storage of a destination in S3-compatible object storage. Like the FTP storage it
// only ever sends: every file becomes an object whose key is the task's prefix plus the
// file's path below its source, spelled here as a remote path ("/" + key). A put
// replaces an object at once and whole, so the old copy stays until the new one is
// complete; large files go up in parts. Earlier versions and obsolete files are kept as
// stamped objects (a rename is a server-side copy and a delete), folders are marker
// objects ("key/"), and the run's index is an object in the destination root. Nothing
// is fetched back into the sources.
//
// Versions, quotas and obsolete files follow the shared policy (StoragePolicy.h); this
// storage supplies the plain operations and refuses to store, copy or delete anything
// outside the destination root and the task's archive folders. Secrets never reach the
// log.
//
// A dry run checks the bucket, lists and reads the index like a run, and changes nothing
// in the bucket (no object stored, copied or deleted, no folder marker): each change it
// decides on is laid over the listings that follow (DryRunChanges.h).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/RemoteStorage.h"
#include "net/s3/S3Client.h"

namespace qb {

// The client settings of the task's S3 destination, its credentials taken from where
// the task says. False, with the reason, when something needed is missing or unusable.
bool S3SettingsOf(const TTask& task, S3Settings& settings, std::string& problem);
// The S3 key of a remote path of the storage ("/a/b.txt" -> "a/b.txt").
std::string S3KeyOf(const std::string& remotePath);

class TS3Storage : public TRemoteStorage, private S3ClientEvents {
  public:
    TS3Storage(TTask& task, TaskRunServices& run);
    ~TS3Storage() override;

    // ---- The storage interface ----
    void Open() override;
    void Close() override {}
    bool PutFolder(const std::string& sourceFolder) override;
    bool LocateIndexForLoad(const std::string& name, std::string& path,
                            TDirection direction) override;
    bool PrepareIndexSave(const std::string& name, std::string& path,
                          TDirection direction) override;

  private:
    // ---- StorageVolume ----
    bool FileExists(const std::string& path) override { return RemoteFileExists(path); }
    bool ListFolder(const std::string& folder, std::vector<VolumeEntry>& entries) override;
    bool MakeFolders(const std::string& folder, VolumeError& error) override;
    bool RenameFile(const std::string& from, const std::string& to, VolumeError& error) override;
    bool DeleteFile(const std::string& path, VolumeError& error) override;
    bool RemoveFolder(const std::string& folder, VolumeError& error) override;

    // ---- TRemoteStorage ----
    // Objects need no folder to be made first.
    void PrepareFolder(const std::string&) override {}
    RemoteCopyFacts RemoteCopy(const std::string& remote) override;
    bool Send(const std::string& local, const std::string& remote) override;
    void NoteStored(const std::string& remotePath, std::int64_t size) override;
    std::string ClientError() const override;

    // ---- S3ClientEvents ----
    bool TransferProgress(std::int64_t bytesSoFar) override;
    bool Retrying(const std::string& why, std::int32_t pauseMs) override;

    // The objects and sub-folders directly in `folder` (a remote folder path), from one
    // listing kept in step with this storage's own changes (a dry run: with them laid
    // over).
    bool ListInto(const std::string& folder);
    bool RemoteFileExists(const std::string& remotePath);
    std::int64_t RemoteSize(const std::string& remotePath);
    void NoteRemoved(const std::string& remotePath);

    // Uploads a local file to `remote`, the source's time as the object's metadata.
    bool UploadAs(const std::string& local, const std::string& remote);

    std::unique_ptr<S3Client> client_;
    std::int64_t transferAccounted_ = 0;
    std::string listedFolder_;
    bool listed_ = false;
    std::map<std::string, std::int64_t> listedFiles_;  // name -> size
};

}  // namespace qb
