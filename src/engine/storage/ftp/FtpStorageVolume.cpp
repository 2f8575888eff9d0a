// The FTP storage's share of kept copies and obsolete files: the server's plain
// operations that the shared policy (StoragePolicy.h) uses, each confined to the
// destination root and the task's archive folders.

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/StorageContainment.h"
#include "engine/storage/ftp/FtpStorage.h"
#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"

namespace qb {

// ---- the primitives ----

bool TFtpStorage::ListFolder(const std::string& folder, std::vector<VolumeEntry>& entries) {
    entries.clear();
    if (!ChangeFolder(folder)) return false;
    for (const auto& entry : listing_) entries.push_back({entry.Name, entry.Size, entry.IsFolder});
    return true;
}

bool TFtpStorage::MakeFolders(const std::string& folder, VolumeError& error) {
    if (ChangeFolder(folder)) return true;
    if (MayMakeFolder(folder) && MakeFtpFolderWithRetries(folder)) return true;
    error = ClientFailure();
    return false;
}

bool TFtpStorage::RenameFile(const std::string& from, const std::string& to, VolumeError& error) {
    if (!MayChange(from) || !MayChange(to)) {
        error = ClientFailure();
        return false;
    }
    const std::int64_t size =
        FtpParentOf(from) == listedFolder_ ? RemoteSize(FtpNameOf(from)) : std::int64_t(-1);
    if (DryRun() || Attempt([&] { return Client().Rename(from, to); })) {
        NoteRemoved(from);
        NoteStored(to, size);
        return true;
    }
    error = ClientFailure();
    return false;
}

bool TFtpStorage::DeleteFile(const std::string& path, VolumeError& error) {
    if (MayChange(path) && (DryRun() || Attempt([&] { return Client().DeleteFile(path); }))) {
        NoteRemoved(path);
        return true;
    }
    error = ClientFailure();
    return false;
}

bool TFtpStorage::RemoveFolder(const std::string& folder, VolumeError& error) {
    const std::string withSlash = WithFtpSlash(folder);
    const std::string path = WithoutFtpSlash(folder);
    const std::string parent = FtpParentOf(path);
    // Left first: some servers refuse to remove the folder a client is in.
    if (!MayChange(withSlash) || !ChangeFolder(parent) ||
        !(DryRun() || Attempt([&] { return Client().RemoveFolder(withSlash); }))) {
        error = ClientFailure();
        return false;
    }
    NoteRemoved(path);
    return true;
}

}  // namespace qb
