#pragma once
// The storage of a destination on an FTP server. It only ever sends files: folders are
// made in the image of the source folders, each file is uploaded unless the index and
// the server's listing show the remote copy unchanged, processed files (archives,
// encrypted files) are uploaded from the run's temporary folder, earlier versions and
// obsolete files are kept as stamped names on the server, and the run's index file is
// fetched from and stored to the destination root. Nothing is fetched back into the
// sources; the pass of a synchronisation towards the source does nothing.
//
// The whole control conversation goes to the run's log (level 8) with every secret of
// the task masked. A connection that breaks inside a run is made again (with the
// task's reconnect retries and pauses), the server's folder is entered again and the
// interrupted command is repeated, so that a server restart costs no file.
//
// Versions, quotas and obsolete files follow the shared policy (StoragePolicy.h); this
// storage supplies the server's plain operations, and refuses to store, rename or
// delete anything outside the destination root and the task's archive folders.
//
// A dry run connects, lists and reads the index like a run, and sends nothing that
// changes the server (no upload, no folder made, no rename, no delete): each change it
// decides on is remembered and laid over the listings that follow, so that the later
// decisions meet the server as the run would have left it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/log/LogLevels.h"
#include "engine/storage/RemoteStorage.h"
#include "net/ftp/FtpClient.h"

namespace qb {

// The text of one piece of the control conversation as the log shows it: "» " (sent)
// or "« " (received) before the text, each line feed a blank, each carriage return a
// ";", and every occurrence of every non-blank secret replaced by twelve asterisks.
std::string FtpControlLogText(bool sent, const std::string& text,
                              const std::vector<std::string>& secrets);

class TFtpStorage : public TRemoteStorage, private FtpClientEvents {
  public:
    TFtpStorage(TTask& task, TaskRunServices& run);
    ~TFtpStorage() override;

    // ---- The storage interface ----
    void Open() override;
    void Close() override {}
    bool PutFolder(const std::string& sourceFolder) override;
    bool LocateIndexForLoad(const std::string& name, std::string& path,
                            TDirection direction) override;
    bool PrepareIndexSave(const std::string& name, std::string& path,
                          TDirection direction) override;

    // The remote name of the single archive, and of a file, in the current folder.
    std::string ArchiveStagingPath();
    std::string FileStagingPath(const std::string& path) const;

    // ---- The server ----
    // Connects (and logs in) with the task's retries and pauses; true when connected.
    bool Connect();
    bool Connected() const;
    // CWD into `folder` ("/" when blank) and list it; the listing answers the existence
    // and size questions that follow.
    bool ChangeFolder(const std::string& folder);
    // Deletes the partial uploads of ended runs from the folder just listed.
    void RemoveLeftovers();
    // Makes each missing folder of the folder path `folder` ("/a/b/c/"), ending in it.
    bool MakeFtpFolders(const std::string& folder);
    // MakeFtpFolders with the run's retry budget; stops the run when that runs out.
    bool MakeFtpFolderWithRetries(const std::string& folder);
    // Enters `folder`, making it when needed. Always true: what follows fails on its
    // own when the folder could not be entered.
    bool EnterFtpFolder(const std::string& folder);
    bool RemoteFileExists(const std::string& remotePath);
    // The size the current listing gives for `name`; -1 when unknown or absent.
    std::int64_t RemoteSize(const std::string& name) const;
    // The folder the storage last entered ("/a/b/"); empty before the first.
    const std::string& CurrentFolder() const { return currentFolder_; }

  private:
    FtpClient& Client() { return *client_; }

    // ---- StorageVolume: the server's plain operations for the shared policy ----
    bool FileExists(const std::string& path) override { return RemoteFileExists(path); }
    bool ListFolder(const std::string& folder, std::vector<VolumeEntry>& entries) override;
    bool MakeFolders(const std::string& folder, VolumeError& error) override;
    bool RenameFile(const std::string& from, const std::string& to, VolumeError& error) override;
    bool DeleteFile(const std::string& path, VolumeError& error) override;
    bool RemoveFolder(const std::string& folder, VolumeError& error) override;

    // ---- TRemoteStorage ----
    void PrepareFolder(const std::string& folder) override { MakeCurrent(folder); }
    RemoteCopyFacts RemoteCopy(const std::string& remote) override;
    RemoteCopyFacts RemoteCopyAfterVersion(const std::string& remote) override;
    bool Send(const std::string& local, const std::string& remote) override;
    void NoteStored(const std::string& remotePath, std::int64_t size) override;
    // The client's last error, masked, for a line's description.
    std::string ClientError() const override;

    // ---- FtpClientEvents: the control log, transfers and a lost connection ----
    void ControlSent(const std::string& text) override;
    void ControlReceived(const std::string& text) override;
    bool TransferBegins(bool upload, std::int64_t size) override;
    bool TransferProgress(std::int64_t bytesSoFar) override;
    bool TransferEnds() override;
    void ConnectionLost() override;
    void Warning(const std::string& text) override;

    void Configure();
    std::vector<std::string> Secrets() const;
    // Runs one client command. When the connection broke during it, connects again,
    // re-enters the current folder and repeats the command (a few times at most).
    bool Attempt(const std::function<bool()>& command);
    bool Reconnect();

    // Makes the server's folder `folder` current, entering or making it.
    void MakeCurrent(const std::string& folder);
    // Uploads `local` into the current folder under its own name.
    bool UploadAs(const std::string& local, const std::string& remoteName);

    // The listing kept in step with this storage's own changes on the server.
    const FtpListEntry* Listed(const std::string& name) const;
    void NoteRemoved(const std::string& remotePath);

    std::unique_ptr<FtpClient> client_;
    std::int32_t attempts_ = 0;
    // True while connecting (and from creation until the first connect has ended): a
    // loss of the connection then is neither reported nor answered by a reconnect.
    bool connecting_ = true;
    bool lostDuringCommand_ = false;
    // The bytes of the current transfer already counted against the run's bandwidth.
    std::int64_t transferAccounted_ = 0;
    std::string currentFolder_;
    std::string listedFolder_;
    std::vector<FtpListEntry> listing_;
};

}  // namespace qb
