#pragma once
// The storage of a destination that is a folder of the file system (a local, removable
// or network-mounted disk). It decides whether each file is copied, skipped or moved
// (dates, sizes, empty and in-use files), verifies copies, creates folders in the image
// of their source folders, checks free space (disk spanning on removable media, retries
// on fixed ones), throttles to the task's bandwidth, and keeps earlier versions and
// obsolete files as stamped copies.
//
// A file is never overwritten in place: the new data goes to a temporary name in the
// target folder and is renamed over the old file only once complete, so a stopped or
// failed copy leaves the previous copy as it was.
//
// Whatever it writes, renames or deletes lies below one of the run's folders (the
// destination root, the sources, the archive folders and the run's temporary folder),
// reached from that folder without following a symbolic link (BeneathFolder.h).

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "engine/log/LogLevels.h"
#include "engine/storage/Storage.h"
#include "engine/storage/StoragePolicy.h"
#include "engine/storage/StorageVolume.h"
#include "platform/files/FileUtils.h"

namespace qb {

class BeneathFolder;
class CopyAhead;
class PartialCopyNote;

class TLocalStorage : public TCustomStorage, private StorageVolume {
  public:
    TLocalStorage(TTask& task, TaskRunServices& run);
    ~TLocalStorage() override;

    // ---- The storage interface ----
    void Open() override {}
    void Close() override {}
    bool PutFolder(const std::string& sourceFolder) override;
    bool GetFolder(const std::string& destinationFolder) override;
    bool PutFile(const std::string& sourceFile) override;
    bool GetFile(const std::string& destinationFile) override;
    bool PutEncryptedFile(const std::string& sourceFile, std::string& prepared) override;
    bool StoreIndexFile(const std::string& writtenFile, TDirection direction) override;
    bool IndexFileUnchanged(const std::string& name, TDirection direction) override;
    bool PutArchive(std::string& prepared) override;
    bool PutCompressedFile(const std::string& sourceFile, std::string& prepared) override;
    bool PutEncryptedArchive(std::string& prepared) override;
    bool LocateIndexForLoad(const std::string& name, std::string& path,
                            TDirection direction) override;
    bool PrepareIndexSave(const std::string& name, std::string& path,
                          TDirection direction) override;
    bool DiscardIndex(TDirection direction) override;
    void SaveVersion(const std::string& destinationFile) override;
    void ProcessObsolete(TDirection direction) override;
    bool MayTransfer(const std::string& file, TDirection direction) override;
    // While new files are being copied, the next ones are copied ahead (CopyAhead.h).
    bool WantsUpcomingFiles(TDirection direction) const override;
    // The destination folder of a source folder, for a plain copy or move (the names stay).
    UniqueFd CounterpartFolder(const std::string& folder, TDirection direction) override;
    void UpcomingFile(const std::string& sourceFile) override;
    void UpcomingFilesDropped() override;
    // How many files of the run so far were put in place from copies made ahead.
    std::size_t CopiesTakenAhead() const;

    // The full name for an obsolete copy of `file`, whose side's root folder is `root`,
    // after the quota was enforced; empty when the archive folder is unusable (the run
    // is then stopped).
    void MakeObsoleteName(const std::string& file, const std::string& root, std::string& name);
    // The full name for a new version of `file`, after the quota was enforced; empty
    // when the versions folder is unusable (the run is then stopped).
    void MakeVersionName(const std::string& file, std::string& name);

    // ---- The transfer rules ----
    // Copies `source` to `destination` unless the dates, sizes or the in-use state say
    // otherwise. True = copied.
    bool CopyOneFile(const std::string& source, const std::string& destination,
                     TDirection direction);
    // The same with the facts of `source` the caller has just read.
    bool CopyOneFile(const std::string& source, const std::string& destination,
                     TDirection direction, const EntryFacts& sourceFacts);
    // Moves `source` to `destination` by the same rules; an in-use file is never moved.
    bool MoveOneFile(const std::string& source, const std::string& destination);
    bool MoveOneFile(const std::string& source, const std::string& destination,
                     const EntryFacts& sourceFacts);
    // With BackupCompareAfterCopy: whether both files have the same CRC-32 (a mismatch is
    // reported). Without it false, and nothing is read.
    bool VerifyCopy(const std::string& source, const std::string& destination);
    // Makes `folder` exist; a folder it creates takes the times and permissions of
    // `model` (when one is given). True when the folder exists.
    bool EnsureFolder(const std::string& folder, const std::string& model);
    // Returns once there is room for `source` in the folder of `destination`, the user
    // proceeds anyway, or the run was stopped. `sourceSize`, when not negative, is the
    // size the caller has just read; a retry reads it again.
    void EnsureFreeSpace(const std::string& source, const std::string& destination,
                         std::int64_t sourceSize = -1);
    // Puts a file the run prepared in its temporary folder at `target`, replacing what
    // is there. `failureText` is the catalogue text of the failure line.
    bool StorePrepared(const std::string& prepared, const std::string& target,
                       const std::string& failureText);

    // ---- Data movement (no decisions, no lines) ----
    // The throttled copy to a temporary name beside `destination`, renamed over it when
    // complete. False at once when a stop is requested.
    // `opened`, when valid, is the source held open for reading since its in-use check.
    bool CopyFileData(const std::string& source, const std::string& destination, FileError& error,
                      UniqueFd opened = UniqueFd());
    // Renames `source` to `destination` when that does not replace anything; otherwise
    // (an existing destination, another volume) copies and deletes the source.
    bool MoveFileData(const std::string& source, const std::string& destination, FileError& error);
    // Makes the folder exist (with `create`) or checks it; false when a stop is requested.
    bool MakeFolder(const std::string& path, bool create, FileError& error);
    // Deletes a file of either side; a failure is reported and asked about.
    bool DeleteDestinationFile(const std::string& path);

    // ---- Obsolete files and empty folders, by the shared policy ----
    bool HandleObsolete(const std::string& file, TDirection direction);
    // Removes `folder` and each parent that is left empty, never a root of the task.
    bool RemoveEmptyFolders(const std::string& folder);
    static bool IsFolderEmpty(const std::string& folder);
    bool DeleteEmptyFolder(const std::string& folder);

  protected:
    // Seams of the volume; tests replace them to play a full disk or a removable medium.
    virtual std::int64_t FreeSpaceOf(const std::string& folder);
    // The threads that copy new files ahead of the run (CopyAhead::WorkersFor the cores
    // of this machine); 0: none, every file is copied by the run itself.
    virtual int CopyAheadWorkers() const;
    virtual int DriveTypeOfFolder(const std::string& folder);

  private:
    // ---- StorageVolume: the plain operations the shared policy uses ----
    std::vector<std::string> SideRoots(TDirection side) override;
    std::string VersionsArchiveFolder() override;
    std::string DeletedFilesArchiveFolder() override;
    bool FileExists(const std::string& path) override;
    bool ListFolder(const std::string& folder, std::vector<VolumeEntry>& entries) override;
    // Deletes the partial copy `name` of an ended run in `folder`; true when it went.
    bool RemoveLeftover(const std::string& folder, const std::string& name);
    bool MakeFolders(const std::string& folder, VolumeError& error) override;
    bool RenameFile(const std::string& from, const std::string& to, VolumeError& error) override;
    bool DeleteFile(const std::string& path, VolumeError& error) override;
    bool RemoveFolder(const std::string& folder, VolumeError& error) override;
    bool HasTrash() const override { return true; }
    bool TrashFile(const std::string& path, VolumeError& error, bool& permanently) override;

    // Every folder the storage may change: the destination root, the sources, the
    // archive folders of versions and obsolete files, and the run's temporary folder.
    std::vector<std::string> WritableRoots();

    // Whether an existing destination may be replaced by a copy or move. `order` is the
    // source's date compared with the destination's. An unchanged file counts once: in
    // the pass towards the destination (a synchronisation meets it again on its way back).
    bool MayReplace(const std::string& source, const std::string& destination, int order,
                    const EntryFacts& sourceFacts, const EntryFacts& destinationFacts,
                    TDirection direction = toDestination);
    // Whether an empty source (of `sourceSize` bytes) may replace a non-empty destination.
    bool MayReplaceByEmpty(const std::string& source, const std::string& destination,
                           std::int64_t sourceSize, bool move);
    // Reports a source that disappeared since the scan; true when it did.
    bool SourceVanished(const std::string& source, const std::string& destination,
                        const EntryFacts& sourceFacts);
    void LogCopyError(const std::string& source, const std::string& destination,
                      const FileError& error);
    // CopyFileData with the archive attribute's fate chosen by the caller.
    bool CopyData(const std::string& source, const std::string& destination, bool clearArchive,
                  FileError& error, UniqueFd opened = UniqueFd());
    // Renames the complete copy `temporaryName` in the open folder `folderFd` over `name`,
    // the destination there, and clears the source's archive attribute when asked.
    bool PlaceCopy(const std::string& source, const std::string& destination, int folderFd,
                   const std::string& temporaryName, const std::string& name, bool clearArchive,
                   const struct stat& sourceStat, FileError& error);

    // The folder `folder` (ending in "/") reached below the run's folders as BeneathFolder
    // does, held open while the files of one folder come one after another: each is then
    // reached from it by its name alone instead of along its whole path. Null, with
    // `code`, when it cannot be reached (missing, a link on the way, outside the roots).
    // With `linked`, a folder held open that was deleted since (by this run or anybody)
    // is let go and reached afresh.
    const BeneathFolder* HeldFolder(const std::string& folder, int& code, bool linked = false);
    void DropHeldFolder();
    // ReadEntryFacts of a file of either side, from its held folder where there is one.
    EntryFacts FactsOf(const std::string& path);
    // Makes sure a note in the run's folder names the folder of `destination` while
    // partial copies are written there (PartialCopyNote); one note serves a folder's files.
    void NotePartialCopiesIn(const std::string& destination);
    // Whether the free space last read for `folder`, less what was written since, leaves
    // room for `need` bytes with a margin; false when it must be read afresh.
    bool RoomKnown(const std::string& folder, std::int64_t need) const;

    // Copies of the next new files made ahead; null until the first is offered.
    std::unique_ptr<CopyAhead> copyAhead_;
    // The last file handed over was new at the destination: the next ones are likely
    // new too (a first copy, a new folder), so they are copied ahead. A run over an
    // unchanged tree never starts the workers.
    bool newFilesComing_ = false;
    StoragePolicy policy_;
    // The folders a dry run would have made.
    std::set<std::string> dryRunFolders_;
    // Counts a change (CountChange) once the function that may make it returns, however
    // it returns: facts read ahead before the change are then no longer trusted.
    class ChangeScope {
      public:
        explicit ChangeScope(TLocalStorage& storage) : storage_(storage) {}
        ~ChangeScope() { storage_.CountChange(); }
        ChangeScope(const ChangeScope&) = delete;
        ChangeScope& operator=(const ChangeScope&) = delete;

      private:
        TLocalStorage& storage_;
    };

    // HeldFolder's folder and its path.
    std::unique_ptr<BeneathFolder> held_;
    std::string heldPath_;
    // The note naming the folder that partial copies are written to, and that folder.
    std::unique_ptr<PartialCopyNote> folderNote_;
    std::string notedFolder_;
    // The free space of a folder as last read, when, and what the run wrote there since.
    struct FreeSpaceReading {
        std::string folder;
        std::int64_t free = 0;
        std::int64_t readAtMs = 0;
        std::int64_t writtenSince = 0;
    };
    FreeSpaceReading freeSpace_;
};

}  // namespace qb
