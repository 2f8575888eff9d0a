// The walk over a source (or, in a synchronisation, the destination): depth first, the
// files of a folder before its sub-folders, entries in the order the file system lists
// them. Every entry costs one statx on the open folder; nothing is built up front, each
// accepted file is handed on as it is found.
//
// Symbolic links are never followed: a link is an entry of its own (the storage copies
// it as a link or skips it), and sub-folders are opened with O_NOFOLLOW relative to
// their parent, so a folder swapped for a link during the walk is not entered either.
// Fifos, sockets and devices are skipped with a warning: reading one could block the run
// for ever or copy endless data.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "common/Format.h"
#include "common/language.h"
#include "engine/run/ScanAhead.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/Storage.h"
#include "model/task/Task.h"
#include "model/task/TaskFilters.h"
#include "platform/FileAttributes.h"
#include "platform/files/TemporaryNames.h"

namespace qb {

struct TTaskThread::ScanState {
    TFilesList& list;
    TDirection direction;
    std::string caption;
    TRunTotals& totals;
    bool includeSubfolders;
    CompiledFilters filters;
    std::string indexFileName;
    bool skipVersionCopies;
    ReadArchive archive;
    // Archive folders of kept versions and obsolete files that lie below a source are
    // not scanned ("n/a" when not kept in a folder).
    std::string versionsArchive;
    std::string deletedArchive;
    // The run writes to the scanned side: its leftovers there are its own to remove.
    bool removeLeftovers;
    // The collected paths are read afterwards (by the compression into one archive);
    // otherwise each file is handed on and nothing is kept of it, so that a run over a
    // million files does not hold a million paths.
    bool keepList;
    // The entries listed and read ahead, for every folder of the walk in turn.
    ScanAhead* ahead = nullptr;
};

namespace {

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool IsSymbolicLink(const FileFacts& facts) {
    return S_ISLNK(facts.mode);
}

// A folder entry is handled only once the folder's files are done.
struct PendingFolder {
    DirEntry entry;
};

// Entries whose facts are read ahead: only worth a thread where there is a core for it.
bool ReadAheadOnThisMachine() {
    static const bool worth = std::thread::hardware_concurrency() >= 2;
    return worth;
}

// Names of a folder listed ahead of the one being handled: at most this many. The
// storage starts on the files among them while the run decides on the one at hand.
constexpr std::size_t kListAhead = 12;

// Tells the storage, when a stop ends the walk of a folder, that the files it was told
// of and did not get will not come.
class UpcomingGuard {
  public:
    explicit UpcomingGuard(TCustomStorage& storage) : storage_(storage) {}
    ~UpcomingGuard() { storage_.UpcomingFilesDropped(); }
    UpcomingGuard(const UpcomingGuard&) = delete;
    UpcomingGuard& operator=(const UpcomingGuard&) = delete;

  private:
    TCustomStorage& storage_;
};

}  // namespace

struct TTaskThread::ListingEnd {
    bool reached = false;
    int error = 0;  // the errno of a listing that failed
};

void TTaskThread::ListAhead(DIR* dir, int counterpartFd, ScanAhead& ahead, std::size_t count,
                            ListingEnd& end) {
    while (!end.reached && ahead.Size() < count) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (!item) {
            end.reached = true;
            end.error = errno;
            return;
        }
        // The scan reads the facts of every entry but dot entries and temporary copies.
        ahead.Push(::dirfd(dir), counterpartFd, item->d_name, item->d_type,
                   !IsDotEntry(item->d_name) && !IsTemporaryName(item->d_name));
    }
}

void TTaskThread::OfferAhead(const std::string& folder, const ScanAhead& ahead,
                             std::size_t& offered) {
    for (; offered < std::min(ahead.Size(), kListAhead); ++offered) {
        const std::string& name = ahead.NameAt(offered);
        const unsigned char type = ahead.TypeAt(offered);
        if ((type == DT_REG || type == DT_UNKNOWN) && !IsDotEntry(name.c_str()) &&
            !IsTemporaryName(name))
            storage_->UpcomingFile(folder + name);
    }
}

void TTaskThread::CollectFolder(const std::string& root, TFilesList& list, TDirection direction,
                                const std::string& caption, TRunTotals& totals,
                                bool includeSubfolders) {
    const bool keepsStampedCopies =
        task_.VersionsKeepType == vkSameFolder || task_.VersionsKeepType == vkArcFolder ||
        task_.DeleteKind == adkMoveSameFolder || task_.DeleteKind == adkMoveArcFolder;
    CompiledFilters filters(task_.Filters);
    const ReadArchive archive =
        filters.NeedsArchiveAttribute() ? ReadArchive::Read : ReadArchive::Skip;
    const bool ownDestination = task_.DestType == dtLocal || task_.DestType == dtFtp ||
                                task_.DestType == dtSftp || task_.DestType == dtS3;
    ScanState scan{
        list,
        direction,
        caption,
        totals,
        includeSubfolders,
        std::move(filters),
        task_.IndexFileName(),
        task_.TaskAction == taSynchronize || keepsStampedCopies,
        archive,
        ownDestination && task_.VersionsKeepType == vkArcFolder ? task_.VersionsArchivePath()
                                                                : std::string(),
        ownDestination && task_.DeleteKind == adkMoveArcFolder ? task_.DeletedFilesArchivePath()
                                                               : std::string(),
        task_.TaskAction == taSynchronize && !DryRun(),
        direction == toDestination && task_.CompressionActive() && !task_.CompressSeparate};

    // The root's counterpart is made even when everything goes into one archive.
    if (direction == toDestination)
        storage_->PutFolder(root);
    else
        storage_->GetFolder(root);

    // The root is the folder the user named: a link there is followed.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        (direction == toDestination ? incompleteToDestination_ : incompleteToSource_) = true;
        LogEvent(llError,
                 Format(GetLangString("Can't read folder \"%s\" (%s).", "strTaskFolderReadError"),
                        {root, std::strerror(error)}));
        return;
    }
    const ScanBatch batch(*this);
    ScanAhead ahead(ReadAheadOnThisMachine(), archive, storage_->Changes());
    scan.ahead = &ahead;
    ScanFolder(scan, root, fd);
}

bool TTaskThread::SkipArchiveFolder(const ScanState& scan, const std::string& subfolder) const {
    // Compared as whole folder names: "File" must not hide "File Versions Archive/".
    auto below = [&](const std::string& archive) {
        return !archive.empty() && archive.compare(0, subfolder.size(), subfolder) == 0;
    };
    return below(scan.versionsArchive) || below(scan.deletedArchive);
}

void TTaskThread::RemoveLeftover(int folderFd, const std::string& folder, const char* name) {
    struct stat st {};
    if (!IsLeftoverTemporaryName(name) ||
        ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
        return;
    if (::unlinkat(folderFd, name, 0) == 0)
        LogEvent(llFileOperation,
                 Format(GetLangString("Removed \"%s\", a partial copy left by an ended run.",
                                      "strTaskLeftoverRemoved"),
                        {folder + name}));
    else if (errno != ENOENT)
        LogEvent(llWarning, Format(GetLangString("Can't delete file \"%s\" (%s).",
                                                 "strTaskLeftoverDeleteError"),
                                   {folder + name, std::strerror(errno)}));
}

void TTaskThread::ScanFolder(ScanState& scan, const std::string& folder, int folderFd) {
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        const int error = errno;
        ::close(folderFd);
        (scan.direction == toDestination ? incompleteToDestination_ : incompleteToSource_) = true;
        LogEvent(llError,
                 Format(GetLangString("Can't read folder \"%s\" (%s).", "strTaskFolderReadError"),
                        {folder, std::strerror(error)}));
        return;
    }
    // The status line shows the last component of the folder; a folder path ends in
    // "/", so that component is empty and the line shows "/" and the entry's name.
    const std::string statusPrefix = scan.caption + ": /";
    bool& incomplete =
        scan.direction == toDestination ? incompleteToDestination_ : incompleteToSource_;
    std::vector<PendingFolder> subfolders;
    bool collectedHere = false;
    DirEntry entry;
    // Names listed ahead of the entry at hand, with their facts read ahead (ScanAhead.h);
    // the storage may start on the files among the next few (UpcomingFile). Each entry
    // is still handled in its turn, and a failure of the listing is reported after the
    // entries listed before it.
    ScanAhead& ahead = *scan.ahead;
    // The helper also reads the counterparts of the entries where the storage has them.
    const UniqueFd counterpart =
        ahead.ReadsAhead() ? storage_->CounterpartFolder(folder, scan.direction) : UniqueFd();
    std::size_t offered = 0;  // entries at the front the storage was told of
    ListingEnd listingEnd;
    const UpcomingGuard dropUpcoming(*storage_);
    ScanAhead::Entry listed;

    for (;;) {
        if (Checkpoint()) {
            ahead.Clear();
            ::closedir(dir);
            return;
        }
        const bool upcoming = storage_->WantsUpcomingFiles(scan.direction);
        // Listed in bursts when read ahead: the helper is woken once per burst.
        if (ahead.ReadsAhead() ? ahead.Size() * 2 <= ahead.Capacity()
                               : ahead.Size() < (upcoming ? kListAhead : 1))
            ListAhead(dir, counterpart.Get(), ahead,
                      ahead.ReadsAhead() ? ahead.Capacity()
                      : upcoming         ? kListAhead
                                         : 1,
                      listingEnd);
        if (upcoming) OfferAhead(folder, ahead, offered);
        if (ahead.Size() == 0) {
            if (listingEnd.error != 0) {
                incomplete = true;
                LogEvent(llError, Format(GetLangString("Can't read folder \"%s\" (%s).",
                                                       "strTaskFolderReadError"),
                                         {folder, std::strerror(listingEnd.error)}));
            }
            break;
        }
        ahead.Pop(listed);
        if (offered > 0) --offered;
        const char* name = listed.name.c_str();
        if (IsDotEntry(name)) continue;
        // A copy still being written (by this run or another) is no file of the user's;
        // one whose run is gone is removed where this run writes anyway.
        if (IsTemporaryName(name)) {
            if (scan.removeLeftovers) RemoveLeftover(::dirfd(dir), folder, name);
            continue;
        }
        entry.name = listed.name;
        entry.facts = listed.facts;
        if (const int error = listed.error; error != 0) {
            if (error == ENOENT) continue;  // deleted since it was listed
            incomplete = true;
            LogEvent(llWarning,
                     Format(GetLangString("Can't read \"%s\" (%s).", "strTaskEntryReadError"),
                            {folder + entry.name, std::strerror(error)}));
            continue;
        }
        if (entry.IsFolder()) {
            if (scan.includeSubfolders) subfolders.push_back({entry});
            continue;
        }
        SetProgress(statusPrefix + entry.name, 0);
        if (!scan.filters.IsIncluded(folder, entry, scan.indexFileName, scan.skipVersionCopies))
            continue;
        if (!entry.facts.IsRegularFile() && !IsSymbolicLink(entry.facts)) {
            LogEvent(llWarning,
                     Format(GetLangString(
                                "Skipping \"%s\": not a regular file, folder or symbolic link.",
                                "strTaskSkipSpecialFile"),
                            {folder + entry.name}));
            continue;
        }
        const std::string path = folder + entry.name;
        // A dry run's earlier decision took this file away: a run would not find it here.
        if (storage_->DryRunRemoved(path)) continue;
        if (scan.keepList) scan.list.FileAdd(path);
        if (listed.counterpartRead) {
            const CounterpartAhead counterpartAhead{listed.counterpart, listed.counterpartChanges};
            ProcessFile(path, scan.direction, entry.facts, &counterpartAhead);
        } else {
            ProcessFile(path, scan.direction, entry.facts);
        }
        CountFileDone();
        scan.totals.Bytes += static_cast<std::uint64_t>(entry.facts.size);
        ++scan.totals.Files;
        collectedHere = true;
    }
    ahead.Clear();  // all taken: nothing of this folder is read any more
    if (collectedHere) ++scan.totals.Folders;
    // The files named ahead and not handed over go before the subfolders are walked.
    storage_->UpcomingFilesDropped();

    const int parentFd = ::dirfd(dir);
    for (const PendingFolder& pending : subfolders) {
        if (Checkpoint()) break;
        const std::string subfolder = folder + pending.entry.name + "/";
        if (SkipArchiveFolder(scan, subfolder)) continue;
        SetProgress(statusPrefix + pending.entry.name, 0);
        if (scan.keepList && scan.filters.IncludeEmptyFolders()) scan.list.FileAdd(subfolder);
        if (!scan.filters.IsIncluded(folder, pending.entry, scan.indexFileName,
                                     scan.skipVersionCopies))
            continue;
        ProcessFolder(subfolder, scan.direction);
        const int fd = ::openat(parentFd, pending.entry.name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT) continue;  // deleted since it was listed
            incomplete = true;
            LogEvent(llError, Format(GetLangString("Can't read folder \"%s\" (%s).",
                                                   "strTaskFolderReadError"),
                                     {subfolder, std::strerror(error)}));
            continue;
        }
        ScanFolder(scan, subfolder, fd);
    }
    ::closedir(dir);
}

}  // namespace qb
