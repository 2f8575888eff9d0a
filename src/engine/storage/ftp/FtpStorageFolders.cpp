// The FTP storage's remote folders: entering them (each change lists the folder, and
// that listing answers the existence and size questions that follow), making them with
// the run's retries, and where a source path lies on the server.

#include <algorithm>

#include "common/Format.h"
#include "common/Text.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/StorageContainment.h"
#include "engine/storage/ftp/FtpStorage.h"
#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"
#include "platform/files/TemporaryNames.h"

namespace qb {

bool TFtpStorage::ChangeFolder(const std::string& folder) {
    std::string path = Trim(folder);
    if (path.empty()) path = "/";
    if (DryRun() && dryRun_.Made(FtpFolderPath(path))) {
        // Never made on the server: it holds what the dry run would have put there.
        currentFolder_ = FtpFolderPath(path);
        listedFolder_ = currentFolder_;
        listing_.clear();
        dryRun_.ApplyTo(listedFolder_, listing_);
        return true;
    }
    const bool listed = Attempt([&] {
        if (!client_->ChangeFolder(path)) return false;
        currentFolder_ = FtpFolderPath(path);
        listing_.clear();
        listedFolder_.clear();
        std::vector<FtpListEntry> entries;
        if (!client_->List(entries)) return false;
        listing_ = std::move(entries);
        listedFolder_ = currentFolder_;
        return true;
    });
    if (listed && DryRun())
        dryRun_.ApplyTo(listedFolder_, listing_);
    else if (listed)
        RemoveLeftovers();
    return listed;
}

void TFtpStorage::RemoveLeftovers() {
    // Only below the destination root: the run writes nowhere else on the server.
    const std::vector<std::string> roots{RemoteRoot()};
    for (std::size_t i = 0; i < listing_.size();) {
        const FtpListEntry& entry = listing_[i];
        // The pid in the name says which local process uploaded it; one that is gone
        // left it behind when it crashed or was killed.
        if (entry.IsFolder || !IsLeftoverTemporaryName(entry.Name) ||
            !ContainedBelowAny(listedFolder_ + entry.Name, roots) ||
            !client_->DeleteFile(listedFolder_ + entry.Name)) {
            ++i;
            continue;
        }
        Line(llFileOperation,
             Format(GetLangString("Removed \"%s\", a partial copy left by an ended run.",
                                  "strTaskLeftoverRemoved"),
                    {listedFolder_ + entry.Name}));
        listing_.erase(listing_.begin() + std::ptrdiff_t(i));
    }
}

bool TFtpStorage::MakeFtpFolders(const std::string& folder) {
    const std::string path = FtpFolderPath(folder);
    if (!MayMakeFolder(path)) return false;
    const auto slashes = std::count(path.begin(), path.end(), '/');
    std::string partial;
    for (int i = 1; i < slashes; ++i) {
        partial += "/" + FtpFieldOf(path, i);
        if (ChangeFolder(partial)) continue;
        if (Stopped()) return false;
        if (DryRun())
            dryRun_.NoteFolderMade(partial);
        else if (!Attempt([&] { return client_->MakeFolder(partial); }))
            return false;
        // Entered at once, so that the walk always ends inside the full folder (and
        // the next MKD is made where the previous one left off).
        if (!ChangeFolder(partial)) return false;
    }
    return true;
}

bool TFtpStorage::MakeFtpFolderWithRetries(const std::string& folder) {
    return MakeFolderWithRetries(folder, [&] {
        if (!Connected()) Connect();
        Line(llFileOperation, Format("Creating directory '%s'", {folder}));
        return MakeFtpFolders(folder);
    });
}

bool TFtpStorage::EnterFtpFolder(const std::string& folder) {
    Run().ResetRetryErrors();
    bool entered = false;
    while (!entered && Run().RetriesLeft() > 0 && !Stopped())
        entered = ChangeFolder(folder) || MakeFtpFolderWithRetries(folder);
    if (!entered)
        Line(llFileOperation, Format("Can't change to directory '%s' (Retry apptemts count: %d)",
                                     {folder, Run().RetriesLeft()}));
    return true;
}

const FtpListEntry* TFtpStorage::Listed(const std::string& name) const {
    // Exact names: FTP servers on this kind of system tell a.txt from A.txt, and taking
    // one for the other would skip or overwrite the wrong file.
    for (const auto& entry : listing_)
        if (!entry.IsFolder && entry.Name == name) return &entry;
    return nullptr;
}

bool TFtpStorage::RemoteFileExists(const std::string& remotePath) try {
    const std::string parent = FtpParentOf(remotePath);
    // Only absolute paths name a place on the server; a relative one would be looked
    // up wherever the connection happens to be.
    if (parent.empty() || parent.front() != '/') return false;
    std::string serverFolder;
    const bool here = listedFolder_ == parent &&
                      Attempt([&] { return client_->CurrentFolder(serverFolder); }) &&
                      WithFtpSlash(serverFolder) == parent;
    if (!here && !ChangeFolder(parent)) return false;
    return Listed(FtpNameOf(remotePath)) != nullptr;
} catch (...) {
    ReportException(remotePath);
    return false;
}

std::int64_t TFtpStorage::RemoteSize(const std::string& name) const {
    const FtpListEntry* entry = Listed(name);
    return entry ? entry->Size : -1;
}

void TFtpStorage::NoteStored(const std::string& remotePath, std::int64_t size) {
    if (DryRun()) dryRun_.NoteStored(remotePath, size);
    if (FtpParentOf(remotePath) != listedFolder_) return;
    const std::string name = FtpNameOf(remotePath);
    for (auto& entry : listing_)
        if (!entry.IsFolder && entry.Name == name) {
            entry.Size = size;
            return;
        }
    listing_.push_back({name, size, false});
}

void TFtpStorage::NoteRemoved(const std::string& remotePath) {
    if (DryRun()) dryRun_.NoteRemoved(remotePath);
    if (FtpParentOf(remotePath) != listedFolder_) return;
    const std::string name = FtpNameOf(remotePath);
    listing_.erase(std::remove_if(listing_.begin(), listing_.end(),
                                  [&](const FtpListEntry& e) { return e.Name == name; }),
                   listing_.end());
}

bool TFtpStorage::PutFolder(const std::string& sourceFolder) try {
    const std::string remote = WithFtpSlash(RemotePathOf(sourceFolder));
    if (!ChangeFolder(remote) && !Stopped()) {
        MakeFtpFolderWithRetries(remote);
        EnterFtpFolder(remote);
    }
    return false;
} catch (...) {
    ReportException(sourceFolder);
    return false;
}

}  // namespace qb
