// The FTP storage's transfers: what the server holds at a path, the upload into the
// current folder, and the index files.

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

RemoteCopyFacts TFtpStorage::RemoteCopy(const std::string& remote) {
    if (!RemoteFileExists(remote)) return {};
    return {true, RemoteSize(FtpNameOf(remote))};
}

RemoteCopyFacts TFtpStorage::RemoteCopyAfterVersion(const std::string& remote) {
    EnterFtpFolder(FtpParentOf(remote));
    // The listing is fresh now: a remote file kept as a version is gone.
    const std::int64_t size = RemoteSize(FtpNameOf(remote));
    return {size >= 0, size};
}

bool TFtpStorage::Send(const std::string& local, const std::string& remote) {
    // The upload goes into the server's current folder, so it must be the file's own:
    // anywhere else the file would be stored under a wrong path.
    return currentFolder_ == FtpParentOf(remote) && UploadAs(local, FtpNameOf(remote));
}

// ---- prepared files ----

std::string TFtpStorage::ArchiveStagingPath() {
    return currentFolder_ + FtpNameOf(Task().ArchiveFileName());
}

std::string TFtpStorage::FileStagingPath(const std::string& path) const {
    return currentFolder_ + FtpNameOf(path);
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
        if (RemoteSize(FtpNameOf(path)) < 0 || !DryRunIndexCopy(path)) return false;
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

bool TFtpStorage::PrepareIndexSave(const std::string&, std::string& path,
                                   TDirection direction) try {
    // A local index is saved where it is loaded from; StoreIndexFile puts it there.
    if (direction == toSource) return true;
    return EnterFtpFolder(RemoteRoot());
} catch (...) {
    ReportException(path);
    return false;
}

}  // namespace qb
