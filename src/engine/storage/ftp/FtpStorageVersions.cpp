// The FTP storage's kept copies: earlier versions of overwritten remote files and
// obsolete remote files renamed to stamped names (beside themselves or in an archive
// folder on the server) with the task's quotas, obsolete files deleted, and remote
// folders left empty by a deletion removed.

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/Format.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/FileVersions.h"
#include "engine/storage/ftp/FtpStorage.h"
#include "model/task/Task.h"
#include "model/task/TaskFtpAddress.h"

namespace qb {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// `path` below `base`, as a relative folder ("sub/"); empty when it is not below.
std::string RelativeFolder(const std::string& path, const std::string& base) {
    const std::string parent = FtpParentOf(path);
    return StartsWith(parent, base) ? parent.substr(base.size()) : std::string();
}

}  // namespace

// ---- versions ----

void TFtpStorage::SaveVersion(const std::string& remoteFile) try {
    const TTask& task = Task();
    if ((task.DestType != dtLocal && task.DestType != dtFtp) || task.CompressionActive() ||
        task.VersionsKeepType == vkNone || !RemoteFileExists(remoteFile))
        return;
    const std::int64_t size = RemoteSize(FtpNameOf(remoteFile));
    const std::string version = MakeRemoteVersionName(remoteFile);
    if (Stopped() || version.empty()) return;
    const std::string text =
        Format(GetLangString("Saving \"%s\" file version to \"%s\".", "strBackupVersionsFileSave"),
               {remoteFile, version});
    if (Ask(akFileOperation, kButtonsContinueStop, text) == arStop) return;
    Line(llFileOperation, text);
    if (Attempt([&] { return Client().Rename(remoteFile, version); })) {
        NoteRemoved(remoteFile);
        NoteStored(version, size);
        return;
    }
    const std::string failure =
        Format(GetLangString("Cannot save \"%s\" file version!", "strBackupVersionsFileSaveError"),
               {remoteFile});
    Line(llError, failure);
    Ask(akError, kButtonsContinueStop, failure);
} catch (...) {
    ReportException(remoteFile);
}

void TFtpStorage::MakeVersionName(const std::string& file, std::string& name) {
    name = MakeRemoteVersionName(file);
}

void TFtpStorage::MakeObsoleteName(const std::string& file, const std::string& root,
                                   std::string& name) {
    name = MakeRemoteObsoleteName(file, root);
}

std::string TFtpStorage::MakeRemoteVersionName(const std::string& file) {
    const TTask& task = Task();
    const std::string root = RemoteRoot();
    const std::string relative = RelativeFolder(file, root);
    std::string folder;
    if (task.VersionsKeepType == vkArcFolder) {
        folder = FtpFolderPath(Task().VersionsArchivePath());
        if (task.VersionsKeepArcFolderKeepStruct) folder = WithFtpSlash(folder + relative);
    } else {
        folder = WithFtpSlash(root + relative);
    }
    if (!ChangeFolder(folder) && !MakeFtpFolderWithRetries(folder)) {
        const std::string text = Format(
            GetLangString("Invalid versions folder \"%s\"!", "strBackupVersionsFolderInvalid"),
            {folder});
        Line(llError, text);
        Run().AskUser(akError, kButtonsStop, text);
        Run().Terminate();
        return {};
    }
    const std::string version = NewRemoteStampedName(folder, file, kVersionWord);
    if (version.empty() || task.VersionsKeepFilesNum <= 0) return version;
    EnterFtpFolder(folder);
    EnforceRemoteQuota(folder, file, kVersionWord, task.VersionsKeepFilesNum,
                       "Deleting old file version stored over quota \"%s\".");
    return version;
}

std::string TFtpStorage::MakeRemoteObsoleteName(const std::string& file, const std::string& base) {
    const TTask& task = Task();
    const std::string relative = RelativeFolder(file, base);
    std::string folder;
    if (task.DeleteKind == adkMoveArcFolder) {
        folder = FtpFolderPath(Task().DeletedFilesArchivePath());
        if (task.ArchiveFolderKeepStruct) folder = WithFtpSlash(folder + relative);
    } else {
        folder = WithFtpSlash(RemoteRoot() + relative);
    }
    if (!MakeFtpFolderWithRetries(folder)) {
        const std::string text =
            Format(GetLangString(
                       "Invalid obsolete files archive folder \"%s\" (Description: %s, Code: %d).",
                       "strBackupObsoleteFolderInvalid"),
                   {folder, ClientError(), 0});
        Line(llError, text);
        Run().AskUser(akError, kButtonsStop, text);
        Run().Terminate();
        return {};
    }
    const std::string kept = NewRemoteStampedName(folder, file, kObsoleteWord);
    if (kept.empty() || task.KeepDeletedFilesNum <= 0) return kept;
    EnterFtpFolder(folder);
    EnforceRemoteQuota(folder, file, kObsoleteWord, task.KeepDeletedFilesNum,
                       GetLangString("Deleting obsolete file stored over quota \"%s\".",
                                     "strBackupObsoleteFileDeleteOverQuota"));
    return kept;
}

std::string TFtpStorage::NewRemoteStampedName(const std::string& folder, const std::string& file,
                                              const std::string& word) {
    for (;;) {
        const std::string name = KeptCopyName(folder, file, word, CurrentTime());
        if (!RemoteFileExists(name)) return name;
        // A copy of this file was kept within the same second: wait for the next stamp.
        if (Stopped()) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void TFtpStorage::EnforceRemoteQuota(const std::string& folder, const std::string& file,
                                     const std::string& word, std::int32_t keep,
                                     const std::string& overQuotaText) {
    if (listedFolder_ != folder) return;  // the folder could not be listed: nothing is known
    const std::string fileName = FtpNameOf(file);
    std::vector<std::string> copies;
    for (const auto& entry : listing_) {
        // Exact names: the copies of A.txt are not those of a.txt.
        if (entry.IsFolder || entry.Name.size() == fileName.size() ||
            !IsKeptCopyName(entry.Name, word))
            continue;
        if (StripStamp(entry.Name, word) == fileName) copies.push_back(entry.Name);
    }
    // The stamps sort chronologically: the oldest go first, and one place is left for
    // the copy about to be made.
    std::sort(copies.begin(), copies.end());
    for (std::size_t i = 0; copies.size() - i >= std::size_t(keep) && !Stopped(); ++i) {
        const std::string path = folder + copies[i];
        Line(llWarning, Format(overQuotaText, {path}));
        if (Attempt([&] { return Client().DeleteFile(path); })) {
            NoteRemoved(path);
            continue;
        }
        const std::string failure =
            Format(GetLangString("Cannot delete file \"%s\"!", "strBackupFileDeleteError"), {path});
        Line(llError, failure);
        Ask(akError, kButtonsContinueStop, failure);
    }
}

// ---- obsolete files ----

void TFtpStorage::ProcessObsolete(TDirection direction) try {
    const TTask& task = Task();
    if (!IndexLoaded(direction) || task.DeleteKind == adkLeave) return;
    if (Run().DiskSpanned()) {
        Line(llWarning, GetLangString("Obsolete files deletion is skipped due to Disk Spanning!",
                                      "strBackupObsoleteDeleteImpossible"));
        return;
    }
    if (task.CompressionActive()) return;
    TIndexList& list = IndexList(direction);
    for (auto entry = list.begin(); entry != list.end();) {
        // After a stop the remaining entries stay, so that the next run handles them.
        if (Stopped()) return;
        if (entry->Seen) {
            ++entry;
            continue;
        }
        const std::string file = entry->FileName;
        // Only the destination's entries name files on the server. The source index
        // names local source files, which this storage never touches: their entries
        // are only dropped.
        if (direction == toDestination && RemoteFileExists(file))
            HandleRemoteObsolete(file, direction);
        entry = list.Erase(entry);
    }
} catch (...) {
    ReportException(direction == toDestination ? "destination" : "source");
}

void TFtpStorage::HandleRemoteObsolete(const std::string& file, TDirection direction) {
    const TTask& task = Task();
    switch (task.DeleteKind) {
        case adkLeave:
            return;
        case adkDelete:
        case adkDeleteRecycle: {
            // A server has no trash: both delete.
            const std::string text = Format(
                GetLangString("Deleting obsolete file \"%s\".", "strBackupObsoleteFileDelete"),
                {file});
            Line(llWarning, text);
            Ask(akWarning, kButtonsContinueStop, text);
            if (Stopped()) return;
            if (Attempt([&] { return Client().DeleteFile(file); })) {
                NoteRemoved(file);
            } else {
                const std::string failure =
                    Format(GetLangString("Cannot delete obsolete file \"%s\"!",
                                         "strBackupObsoleteFileDeleteError"),
                           {file});
                Line(llError, failure);
                Ask(akError, kButtonsContinueStop, failure);
            }
            if (task.DeleteEmptyFolders) RemoveEmptyRemoteFolders(FtpParentOf(file));
            return;
        }
        case adkMoveSameFolder:
        case adkMoveArcFolder: {
            const std::string base =
                direction == toDestination ? RemoteRoot() : Task().SourcePath(0);
            const std::string kept = MakeRemoteObsoleteName(file, base);
            if (kept.empty() || Stopped()) return;
            const std::string text = Format(GetLangString("Saving obsolete file \"%s\" to \"%s\".",
                                                          "strBackupObsoleteFileSave"),
                                            {file, kept});
            Line(llFileOperation, text);
            Ask(akFileOperation, kButtonsContinueStop, text);
            if (Stopped()) return;
            if (Attempt([&] { return Client().Rename(file, kept); })) {
                NoteRemoved(file);
                NoteStored(kept, -1);
                return;
            }
            const std::string failure = Format(
                GetLangString("Cannot move obsolete file \"%s\" to an archive folder \"%s\"!",
                              "strBackupObsoleteFileMoveToArchiveError"),
                {file, kept});
            Line(llError, failure);
            Ask(akError, kButtonsContinueStop, failure);
            return;
        }
    }
}

bool TFtpStorage::RemoteFolderEmpty(const std::string& folder) {
    // A folder that cannot be entered and listed is not known to be empty.
    return ChangeFolder(folder) && listing_.empty();
}

void TFtpStorage::RemoveEmptyRemoteFolders(const std::string& folder) {
    // The destination root and everything outside it stay, whatever is empty: the
    // walk upwards ends below the root.
    const std::string root = RemoteRoot();
    std::string path = WithoutFtpSlash(folder);
    while (!Stopped()) {
        const std::string withSlash = WithFtpSlash(path);
        if (withSlash == root || !StartsWith(withSlash, root)) return;
        if (!RemoteFolderEmpty(withSlash)) return;
        Line(llFileOperation, "Deleting empty obsolete folder: " + path);
        const std::string parent = FtpParentOf(path);
        // Left first: some servers refuse to remove the folder a client is in.
        if (!ChangeFolder(parent)) return;
        if (!Attempt([&] { return Client().RemoveFolder(withSlash); })) return;
        NoteRemoved(path);
        path = WithoutFtpSlash(parent);
    }
}

}  // namespace qb
