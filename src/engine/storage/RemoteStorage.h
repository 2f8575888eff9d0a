#pragma once
// What every storage on a server shares (FTP, SFTP, S3): it only ever sends files, below
// one remote root ("/" + the task's folder or key prefix). Here are that root and the
// containment of every change below it and the task's archive folders, the upload of a
// source file with the decision of RemoteUploadRules.h, prepared files from the run's
// temporary folder, kept copies and obsolete files by the shared policy, and what a dry
// run needs: the changes it decides on (DryRunChanges.h) and a private copy of the index.
// A server storage supplies its plain operations, what it holds at a path, and a send.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/DryRunChanges.h"
#include "engine/storage/RemoteUploadRules.h"
#include "engine/storage/Storage.h"
#include "engine/storage/StoragePolicy.h"
#include "engine/storage/StorageVolume.h"

namespace qb {

class TRemoteStorage : public TCustomStorage, protected StorageVolume {
  public:
    TRemoteStorage(TTask& task, TaskRunServices& run);
    ~TRemoteStorage() override;

    // ---- The storage interface, the same for every server ----
    bool GetFolder(const std::string&) override { return false; }
    bool PutFile(const std::string& sourceFile) override;
    bool GetFile(const std::string&) override { return false; }
    bool PutEncryptedFile(const std::string& sourceFile, std::string& prepared) override;
    bool PutArchive(std::string& prepared) override;
    bool PutCompressedFile(const std::string& sourceFile, std::string& prepared) override;
    bool PutEncryptedArchive(std::string& prepared) override;
    // The destination's index is stored in, and discarded from, the destination root;
    // the source side's stays in the first source folder.
    bool StoreIndexFile(const std::string& writtenFile, TDirection direction) override;
    bool DiscardIndex(TDirection direction) override;
    void SaveVersion(const std::string& remoteFile) override;
    void ProcessObsolete(TDirection direction) override;
    bool MayTransfer(const std::string& file, TDirection direction) override;
    bool ProcessedCopyExists(const std::string& sourceFile) override;
    // The destination's index names remote files below the destination root.
    std::vector<std::string> IndexEntryRoots(TDirection direction) override;

    // The remote path of a source path: below the destination root, which is "/" when
    // the task names no folder, so that remote paths are always absolute.
    std::string RemotePathOf(const std::string& sourcePath);
    // The destination root, with its trailing "/".
    std::string RemoteRoot();

  protected:
    // ---- What each server storage supplies ----
    // Makes `folder` (a remote folder path) ready for a file to be sent into it: entered
    // or made, and listed.
    virtual void PrepareFolder(const std::string& folder) = 0;
    // What the server holds at the remote file path `remote` (a dry run: as the run
    // would have left it).
    virtual RemoteCopyFacts RemoteCopy(const std::string& remote) = 0;
    // What is left at `remote` after SaveVersion kept the copy there.
    virtual RemoteCopyFacts RemoteCopyAfterVersion(const std::string& remote) {
        return RemoteCopy(remote);
    }
    // Sends the local file `local` to `remote`, whole or not at all; MayChange was asked.
    // A dry run sends nothing and answers whether the run would have sent it.
    virtual bool Send(const std::string& local, const std::string& remote) = 0;
    // Keeps the storage's picture of the server in step with a file it stored.
    virtual void NoteStored(const std::string& remotePath, std::int64_t size) = 0;
    // The client's last error, every secret masked, for a line's description.
    virtual std::string ClientError() const = 0;

    // ---- StorageVolume: the parts every server shares ----
    std::vector<std::string> SideRoots(TDirection side) override;
    std::string VersionsArchiveFolder() override;
    std::string DeletedFilesArchiveFolder() override;
    bool HasTrash() const override { return false; }
    bool TrashFile(const std::string& path, VolumeError& error, bool&) override {
        return DeleteFile(path, error);
    }

    // Whether the run may store, rename or delete at the remote path `path`: strictly
    // below the destination root or an archive folder the task names. A refusal is
    // logged as an error.
    bool MayChange(const std::string& path);
    // The same for a folder to be made: also the destination root itself.
    bool MayMakeFolder(const std::string& folder);
    // A failed operation's description for the policy's lines.
    VolumeError ClientFailure() const { return {0, ClientError()}; }
    // Sleeps 2 x `seconds` + 1 steps of 500 ms; true when a stop ended the pause.
    bool RetryPause(std::int32_t seconds);
    // Makes `folder` by `makeOnce` (true: made), tried again with the run's retries and
    // the task's pause between tries; when they run out the run stops.
    bool MakeFolderWithRetries(const std::string& folder, const std::function<bool()>& makeOnce);

    // A prepared temporary file: sent to `remote`, then removed (a dry run made none).
    bool PutStaged(const std::string& prepared, const std::string& remote);

    // A dry run has no temporary folder: it reads the destination's index into a private
    // folder of its own, removed with the storage. Sets `path` (the index file's path in
    // the run's temporary folder) to the copy's place there; false when none could be made.
    bool DryRunIndexCopy(std::string& path);

    // The changes a dry run decided on, laid over the server's listings.
    DryRunChanges dryRun_;

  private:
    // What became of one file.
    enum class Upload { Done, Skipped, Failed };
    Upload UploadWithComparison(const std::string& local, const std::string& remote);

    StoragePolicy policy_;
    std::string dryRunIndexFolder_;
};

}  // namespace qb
