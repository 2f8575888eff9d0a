#pragma once
// The storage of a run: everything a run does to its destination goes through one
// TCustomStorage. A storage decides whether and how each file is transferred, keeps
// earlier versions and obsolete files, and keeps the run's index files. The run calls
// the operations below in a fixed order:
//
//   Open                                  once, after the program before and the dial-up
//   LoadIndex(toDestination)              when IndexEnabled(); a synchronisation then
//   LoadIndex(toSource)                     also loads the source side's index
//   PutFolder / PutFile ...               the pass towards the destination, depth first;
//     PutEncryptedFile, PutCompressedFile   files processed into the temporary folder
//   PutArchive / PutEncryptedArchive      compression into one archive, after the scan
//   ProcessObsolete(toDestination)
//   GetFolder / GetFile ...               synchronisation: the pass back to the source
//   ProcessObsolete(toSource)
//   SaveIndex(toDestination[, toSource])  when IndexEnabled()
//   Close                                 not called when the run was stopped
//
// Operations never throw: each reports its own failures through the run's LogEvent
// (level 7 or 6), usually asks the user, and returns; an answer of Stop calls the run's
// Terminate. All calls come from the run's worker thread; a storage belongs to one run.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/DateTime.h"
#include "engine/log/LogLevels.h"
#include "engine/run/RunEvents.h"
#include "engine/storage/IndexFileList.h"
#include "platform/files/FileUtils.h"
#include "platform/files/TransferRateLimit.h"

namespace qb {

class TTask;
class TaskRunServices;

// The side a pass, an index or a transfer concerns.
enum TDirection : bool {
    toSource = false,      // the source side: files brought from the destination
    toDestination = true,  // the destination side: files brought from the sources
};

// The paths a run collected, in the order it found them, each once. Membership is a
// hashed lookup of the exact bytes (file names on Linux are case-sensitive, so a.txt
// and A.txt are two files), so collecting N paths costs O(N).
class TFilesList {
  public:
    TFilesList() = default;
    TFilesList(const TFilesList&) = delete;
    TFilesList& operator=(const TFilesList&) = delete;

    // The position of `path`, appending it first when the list does not hold it yet.
    std::size_t FileAdd(const std::string& path);
    // The position of `path`; -1 when absent.
    std::ptrdiff_t IndexOf(std::string_view path) const;
    bool Contains(std::string_view path) const { return IndexOf(path) >= 0; }

    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    const std::string& operator[](std::size_t i) const { return items_[i]; }
    void Clear();

    std::deque<std::string>::const_iterator begin() const { return items_.begin(); }
    std::deque<std::string>::const_iterator end() const { return items_.end(); }

  private:
    // A deque never moves its elements when it grows, so the keys may point into them.
    std::deque<std::string> items_;
    std::unordered_map<std::string_view, std::size_t> positions_;
};

// What a thread reading ahead of the scan saw of a file's counterpart (ScanAhead.h,
// TCustomStorage::CounterpartFolder), and the storage's change count before it looked.
struct CounterpartAhead {
    EntryFacts facts;
    std::uint64_t changes = 0;
};

class TCustomStorage {
  public:
    TCustomStorage(TTask& task, TaskRunServices& run);
    virtual ~TCustomStorage();
    TCustomStorage(const TCustomStorage&) = delete;
    TCustomStorage& operator=(const TCustomStorage&) = delete;

    TTask& Task() const { return task_; }
    TaskRunServices& Run() const { return run_; }

    // The task's bandwidth limit in bytes per second; -1 when the rate is free (also for
    // a Value of 0, which no transfer could honour).
    std::int64_t BandwidthLimit() const;
    // The run's one bandwidth budget, shared by every file the storage moves (uploads
    // and downloads alike); null when the rate is free.
    TransferRateLimit* RunRate();

    // ---- The operations every storage implements ----
    // Paths are full paths; a folder path ends in "/". A string parameter passed by
    // non-const reference is one the operation may change.

    // Once when the run begins, after the program before and the dial-up.
    virtual void Open() = 0;
    // Once after the index files were saved, before the program after.
    virtual void Close() = 0;
    // Makes the destination counterpart of a source folder exist.
    virtual bool PutFolder(const std::string& sourceFolder) = 0;
    // Synchronisation: makes the source counterpart of a destination folder exist.
    virtual bool GetFolder(const std::string& destinationFolder) = 0;
    // Brings one source file to the destination by the task's rules (copy, move or
    // skip), keeping versions, maintaining both indexes (RecordIndexEntry also when the
    // file was skipped or failed) and adding the file's size to the run's progress.
    // Calls MayTransfer first.
    virtual bool PutFile(const std::string& sourceFile) = 0;
    // Synchronisation: brings one destination file to the source by the same rules.
    virtual bool GetFile(const std::string& destinationFile) = 0;
    // Stores the run's encrypted temporary file `prepared` as DestinationPathOf(source)
    // + "." + the encryptor's extension and removes the temporary file. True = stored.
    virtual bool PutEncryptedFile(const std::string& sourceFile, std::string& prepared) = 0;
    // Places the index file written in the temporary folder at its home for `direction`
    // and removes the temporary copy.
    virtual bool StoreIndexFile(const std::string& writtenFile, TDirection direction) = 0;
    // Stores the single archive as ArchiveFileName(), removing the temporary file.
    virtual bool PutArchive(std::string& prepared) = 0;
    // Stores a per-file archive as DestinationPathOf(source) + "." + the compressor's
    // extension.
    virtual bool PutCompressedFile(const std::string& sourceFile, std::string& prepared) = 0;
    // Stores the encrypted single archive as EncryptedArchiveFileName().
    virtual bool PutEncryptedArchive(std::string& prepared) = 0;
    // Called with the index file's name and its path in the run's temporary folder; true
    // when the index of `direction` is now readable at `path`, which the storage may
    // change (to the file at its home, or to a downloaded copy).
    virtual bool LocateIndexForLoad(const std::string& name, std::string& path,
                                    TDirection direction) = 0;
    // Called after the index was written to the temporary folder; false: do not store it.
    virtual bool PrepareIndexSave(const std::string& name, std::string& path,
                                  TDirection direction) = 0;
    // Removes the index file of `direction` at its home (reading it failed).
    virtual bool DiscardIndex(TDirection direction) = 0;
    // True when the index file `name` of `direction` at its home already holds the
    // index as it would be written now, so that saving it may be left out. The base
    // knows of no such file.
    virtual bool IndexFileUnchanged(const std::string& name, TDirection direction);
    // Just before the existing destination file is overwritten: keeps it as an earlier
    // version when the task keeps versions.
    virtual void SaveVersion(const std::string& destinationFile) = 0;
    // After the pass of `direction`: every entry of that index not seen in this run
    // describes a file deleted on the other side; treats each by the task's rule and
    // removes its entry.
    virtual void ProcessObsolete(TDirection direction) = 0;
    // Asked first by PutFile and GetFile: false means the file must not be transferred.
    // Storages answer with MayTransferByIndex and their own test for the counterpart.
    virtual bool MayTransfer(const std::string& file, TDirection direction) = 0;
    // Whether the compressed or encrypted copy of `sourceFile` is at the destination: an
    // unchanged file is skipped only while its copy is still there. The base looks in
    // the file system at DestinationPathOf(source) with the processing extension.
    virtual bool ProcessedCopyExists(const std::string& sourceFile);

    // ---- Services of the run for the storage and its policy ----

    // Asks the user; a Stop answer stops the run. Returns the answer.
    std::int32_t Ask(TAlertKind kind, const char* buttons, const std::string& text);
    void Line(TLogLevel level, const std::string& text);
    bool Stopped() const;
    // A decision that took effect (in a dry run: that would have), for the run's events.
    void Report(RunEventKind kind, const std::string& path, const std::string& destination,
                std::int64_t size = 0);
    // The run decides without acting: the storage's writes are recorded, not made.
    bool DryRun() const;
    // A dry run: whether a decision of this run took the file at `path` away (deleted,
    // moved, renamed), so that a later pass does not meet it as a run would not.
    bool DryRunRemoved(const std::string& path) const;
    // Called from a catch block: a failure nobody foresaw (out of memory) ends the
    // operation on `path` with an error line, and the run goes on with the next item.
    void ReportException(const std::string& path) noexcept;
    // The clock of kept-copy stamps; tests replace it.
    virtual TDateTime CurrentTime();

    // The folders every entry of the index of `direction` must lie below, each ending in
    // "/": the destination root and the source folders. An entry anywhere else is
    // dropped when the index is read.
    virtual std::vector<std::string> IndexEntryRoots(TDirection direction);

    // ---- The index of the run ----

    // False when the task disables index files or moves its files; otherwise true for a
    // folder or FTP destination only. Every other index operation does nothing (finds
    // nothing) while this is false.
    bool IndexEnabled() const;
    // The index of `direction` was read successfully in this run.
    bool IndexLoaded(TDirection direction) const;
    TIndexList& IndexList(TDirection direction);
    const TIndexList& IndexList(TDirection direction) const;
    // The entry of `path` (exact, case-sensitive); nullptr when none.
    TIndexFileItem* FindIndexEntry(std::string_view path, TDirection direction);
    // Records that `path` was brought from a file dated `date`: updates or appends its
    // entry and marks it seen. A date of 0 (not obtainable) records nothing.
    void RecordIndexEntry(const std::string& path, TDirection direction, TDateTime date);
    // The recorded date of `path`, marking its entry seen; 0 when it has none.
    TDateTime IndexedDate(std::string_view path, TDirection direction);
    void RemoveIndexEntry(const TIndexFileItem* entry, TDirection direction);
    // Records that `path` was not brought in this run from its file dated `fileDate`
    // (unchanged, or a failed or refused copy): its entry keeps the date its copy was
    // made from and is marked seen, so the file is not taken for a deleted one; without
    // an entry, the copy's own date (`copyDate`, asked only then; 0: there is no copy)
    // is recorded. So the next run tries again instead of taking a stale copy for an
    // unchanged one. A date that compares equal to `fileDate` is replaced by it: an
    // unchanged file's entry keeps the finest date known.
    void KeepIndexEntry(const std::string& path, TDirection direction, TDateTime fileDate,
                        const std::function<TDateTime()>& copyDate);

    // ---- Comparing dates ----

    // Set by the run before its passes: a volume of the run keeps file times in
    // two-second steps (FAT, exFAT).
    void SetTwoSecondVolume(bool twoSecond) { twoSecondVolume_ = twoSecond; }
    // Orders a file's date against `otherDate`: the date of its counterpart, or (with
    // `indexed`) the date the index of `direction` recorded. To the millisecond; by
    // two-second steps where a volume of the run keeps those, or where the loaded index
    // was written by earlier versions, which stored every date at that step.
    int CompareDates(TDateTime fileDate, TDateTime otherDate, bool indexed,
                     TDirection direction) const;

    // Reads the index file of `direction` (located by LocateIndexForLoad). A missing
    // file gives false and changes nothing. Entries that name no file below
    // IndexEntryRoots (an absolute path elsewhere, "..", an empty name, a NUL byte) are
    // dropped with one warning that names the index file. A damaged one (wrong marker or separator,
    // truncated, absurd lengths) gives false and is discarded at its home
    // (DiscardIndex); entries read before the damage stay in the list, but the loaded
    // flag stays clear so that no comparison trusts them.
    bool LoadIndex(const std::string& tempFolder, TDirection direction);
    // Writes the index of `direction` into `tempFolder` and hands it to PrepareIndexSave
    // and StoreIndexFile. False on any failure; the temporary file never stays behind.
    bool SaveIndex(const std::string& tempFolder, TDirection direction);

    // What the scan saw of `sourceFile` just before the run hands it to PutFile, so that
    // a storage need not look at the file again. Offered for one call: the run clears
    // it when the call returns (ScannedFactsOffer does both).
    // `counterpart`: what was read ahead of the file's counterpart (CounterpartFolder).
    void OfferScannedFacts(const std::string& sourceFile, const EntryFacts& facts,
                           const CounterpartAhead* counterpart = nullptr);
    void ClearScannedFacts() {
        scannedFile_ = nullptr;
        counterpartOffered_ = false;
    }

    // ---- Facts read ahead ----
    // The folder that holds, under the same names, the counterparts of the entries of
    // the scanned folder `folder` of `direction` (the destination folder of a source
    // folder), opened for a thread that reads their facts ahead of the run; invalid when
    // the storage has none (a server; names that change; a dry run).
    virtual UniqueFd CounterpartFolder(const std::string& folder, TDirection direction) {
        (void)folder, (void)direction;
        return UniqueFd();
    }
    // How many changes the storage has made to its files so far: a fact read ahead holds
    // only while the count is what it was before the fact was read.
    const std::atomic<std::uint64_t>& Changes() const { return changes_; }

    // ---- Files ahead of the pass ----
    // Whether the scan of `direction` should say which files come next (UpcomingFile).
    virtual bool WantsUpcomingFiles(TDirection direction) const {
        (void)direction;
        return false;
    }
    // The source file `sourceFile` comes to PutFile soon, after the files named before
    // it, unless the run passes it over: the storage may start on it ahead. Never fails.
    virtual void UpcomingFile(const std::string& sourceFile) { (void)sourceFile; }
    // The files named and not yet handed to PutFile will not come (their folder ended).
    virtual void UpcomingFilesDropped() {}

    // The two indexes of the run.
    TIndexList SourceIndex;       // keyed by source paths (toSource)
    TIndexList DestinationIndex;  // keyed by destination paths (toDestination)

  protected:
    // The home of a local index file of `direction`: the destination root or the first
    // source folder, with its trailing "/".
    std::string LocalIndexHome(TDirection direction);
    // Places, and removes, an index file at its local home.
    bool StoreLocalIndexFile(const std::string& writtenFile, TDirection direction);
    bool DiscardLocalIndex(TDirection direction);

    // The facts offered for `sourceFile`; nullptr when none were.
    const EntryFacts* ScannedFacts(const std::string& sourceFile) const;
    // The facts of the counterpart of `sourceFile` read ahead and offered with them,
    // while no change of the storage's own has come since; nullptr otherwise.
    const EntryFacts* CounterpartFacts(const std::string& sourceFile) const;
    // Every change to a file or folder of either side is counted, after it is made.
    void CountChange() { changes_.fetch_add(1, std::memory_order_acq_rel); }

    // The rule of a synchronisation: when the index of `direction` was loaded and the
    // file's counterpart on the other side no longer exists although the opposite index
    // knows the file itself, the file was deleted on the other side since the last
    // synchronisation and must not be brought back (the other pass then finds its entry
    // unseen and treats the file as obsolete). `counterpartExists` is asked only when
    // the answer depends on it. A kept copy (an earlier version, an obsolete copy) is
    // never carried across by a synchronisation.
    bool MayTransferByIndex(const std::string& file, TDirection direction,
                            const std::function<bool()>& counterpartExists);

  private:
    // Drops the entries of `list` outside IndexEntryRoots(direction); the count dropped.
    std::size_t DropEntriesOutside(TIndexList& list, TDirection direction);

    TTask& task_;
    TaskRunServices& run_;
    bool sourceIndexLoaded_ = false;
    bool destinationIndexLoaded_ = false;
    bool twoSecondVolume_ = false;
    bool twoSecondSourceIndex_ = false;
    bool twoSecondDestinationIndex_ = false;
    const std::string* scannedFile_ = nullptr;
    EntryFacts scannedFacts_;
    bool counterpartOffered_ = false;
    CounterpartAhead counterpart_;
    std::atomic<std::uint64_t> changes_{0};
    std::unordered_set<std::string> dryRunRemoved_;
    std::unique_ptr<TransferRateLimit> runRate_;
    bool runRateMade_ = false;
};

// Offers the scan's facts of one file for the life of this object.
class ScannedFactsOffer {
  public:
    ScannedFactsOffer(TCustomStorage& storage, const std::string& sourceFile,
                      const EntryFacts& facts, const CounterpartAhead* counterpart = nullptr)
        : storage_(storage) {
        storage_.OfferScannedFacts(sourceFile, facts, counterpart);
    }
    ~ScannedFactsOffer() { storage_.ClearScannedFacts(); }
    ScannedFactsOffer(const ScannedFactsOffer&) = delete;
    ScannedFactsOffer& operator=(const ScannedFactsOffer&) = delete;

  private:
    TCustomStorage& storage_;
};

}  // namespace qb
