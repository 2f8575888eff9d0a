/*
 * Implements the shared base of every storage: an insertion-ordered list of unique paths, and
 * TCustomStorage's services of the run and index bookkeeping. The services cover the bandwidth
 * limit, questions, log lines, event reports and the stop test. A dry run also records in Report
 * which paths it would have removed. An index is loaded from its home or a working copy in the
 * temporary folder, cleared of entries outside the side's roots and checked for two-second dates.
 * During the run its entries are looked up, recorded and kept up to date. SaveIndex writes it to
 * the temporary folder and hands it to StoreIndexFile, always removing the working copy
 * afterwards.
 */
#include "engine/storage/Storage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/FileVersions.h"
#include "engine/storage/IndexFileFormat.h"
#include "engine/storage/IndexFilePlacement.h"
#include "engine/storage/StorageContainment.h"
#include "model/task/Task.h"
#include "platform/files/FileUtils.h"

namespace qb {

// ---- TFilesList ----

std::size_t TFilesList::FileAdd(const std::string& path) {
    // A path already present returns its first position, so each path is held once.
    auto found = positions_.find(std::string_view(path));
    if (found != positions_.end()) return found->second;
    items_.push_back(path);
    const std::size_t position = items_.size() - 1;
    // The key views the stored string in `items_`, not the caller's argument.
    positions_.emplace(std::string_view(items_.back()), position);
    return position;
}

// Returns -1 when the path is absent.
std::ptrdiff_t TFilesList::IndexOf(std::string_view path) const {
    auto found = positions_.find(path);
    return found == positions_.end() ? -1 : std::ptrdiff_t(found->second);
}

// `positions_` is cleared first, because its keys view strings held in `items_`.
void TFilesList::Clear() {
    positions_.clear();
    items_.clear();
}

// ---- TCustomStorage ----

TCustomStorage::TCustomStorage(TTask& task, TaskRunServices& run) : task_(task), run_(run) {}

TCustomStorage::~TCustomStorage() = default;

// ---- services of the run ----

std::int64_t TCustomStorage::BandwidthLimit() const {
    const TTask& task = Task();
    // -1 stands for no limit: bandwidth use is off or its value is not positive.
    if (!task.BandwidthUse() || task.BandwidthValue() <= 0) return -1;
    const std::int64_t value = task.BandwidthValue();
    // The megabit setting is multiplied by 1024 × 1024 / 8 = 131072, and any other by 1024 / 8 =
    // 128. For example, 2 gives 262144 or 256.
    return task.BandwidthMeasureKind() == bmkMBits ? value * 131072 : value * 128;
}

TransferRateLimit* TCustomStorage::RunRate() {
    // The limiter is made once, on first use. With no limit it stays null, and the flag stops
    // BandwidthLimit from being asked again.
    if (!runRateMade_) {
        runRateMade_ = true;
        if (const std::int64_t limit = BandwidthLimit(); limit > 0)
            runRate_ = std::make_unique<TransferRateLimit>(limit);
    }
    return runRate_.get();
}

std::int32_t TCustomStorage::Ask(TAlertKind kind, const char* buttons, const std::string& text) {
    const std::int32_t answer = run_.AskUser(kind, buttons, text);
    // After a stop answer the run is terminated, so `Stopped()` is true for every later check.
    if (answer == arStop) run_.Terminate();
    return answer;
}

void TCustomStorage::Line(TLogLevel level, const std::string& text) {
    run_.LogEvent(level, text);
}

void TCustomStorage::Report(RunEventKind kind, const std::string& path,
                            const std::string& destination, std::int64_t size) {
    RunEvent event;
    event.Kind = kind;
    event.Path = path;
    event.Destination = destination;
    // Negative or unknown sizes are reported as 0.
    event.Size = size > 0 ? std::uint64_t(size) : 0;
    // A dry run removes nothing, so the paths it would have moved, deleted, recycled or renamed
    // are remembered for DryRunRemoved.
    if (DryRun()) {
        switch (kind) {
            case RunEventKind::Moved:
            case RunEventKind::ObsoleteDeleted:
            case RunEventKind::ObsoleteRecycled:
            case RunEventKind::ObsoleteRenamed:
                dryRunRemoved_.insert(path);
                break;
            default:
                break;
        }
    }
    run_.ReportEvent(event);
}

bool TCustomStorage::DryRunRemoved(const std::string& path) const {
    // An empty set answers without a lookup, which is the case in every run that is not a dry run.
    return !dryRunRemoved_.empty() && dryRunRemoved_.count(path) != 0;
}

bool TCustomStorage::DryRun() const {
    return run_.DryRun();
}

bool TCustomStorage::Stopped() const {
    return run_.IsStopRequested();
}

// This must be called from inside a catch handler: the bare `throw` rethrows the exception being
// handled. The outer try keeps this noexcept function from ever letting a failure of Format or
// Line escape.
void TCustomStorage::ReportException(const std::string& path) noexcept {
    try {
        std::string reason = "unknown error";
        try {
            throw;
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
        }
        Line(llError, Format(GetLangString("Unexpected failure while handling \"%s\" (%s).",
                                           "strBackupUnexpectedError"),
                             {path, reason}));
    } catch (...) {
        // Not even the line could be written; the run still goes on.
    }
}

TDateTime TCustomStorage::CurrentTime() {
    return Now();
}

std::vector<std::string> TCustomStorage::IndexEntryRoots(TDirection direction) {
    std::vector<std::string> roots;
    // The destination side has one root. The source side has one for each source path, in the
    // task's order.
    if (direction == toDestination) {
        roots.push_back(IncludeTrailingSlash(task_.DestinationFolder(-1)));
    } else {
        for (int i = 0; i < task_.SourceCount(); ++i)
            roots.push_back(IncludeTrailingSlash(task_.SourcePath(i)));
    }
    return roots;
}

// ---- local index homes ----

std::string TCustomStorage::LocalIndexHome(TDirection direction) {
    // The destination index lives in the destination folder, and the source index in the first
    // source path.
    return IncludeTrailingSlash(direction == toDestination ? task_.DestinationFolder(-1)
                                                           : task_.SourcePath(0));
}

bool TCustomStorage::StoreLocalIndexFile(const std::string& writtenFile, TDirection direction) {
    // Placed through a temporary name and a rename, so that the previous index stays
    // whole until the new one is complete. This system has no hidden attribute to set:
    // hidden names begin with a dot, and the index file's name is fixed.
    const std::string home = LocalIndexHome(direction);
    int code = 0;
    const bool stored = InstallIndexFile(writtenFile, home, &code);
    if (!stored) {
        const auto slash = writtenFile.rfind('/');
        const std::string name =
            slash == std::string::npos ? writtenFile : writtenFile.substr(slash + 1);
        Line(llError,
             Format(GetLangString("Can't copy file \"%s\" to \"%s\"! (Description: %s; System "
                                  "error code: %d).",
                                  "strBackupFileCopyError"),
                    {writtenFile, home + name, SystemErrorMessage(code), code}));
    }
    // The written file is removed whether or not it was installed.
    DeleteFileForced(writtenFile);
    return stored;
}

bool TCustomStorage::DiscardLocalIndex(TDirection direction) {
    return DeleteFileForced(LocalIndexHome(direction) + task_.IndexFileName());
}

bool TCustomStorage::IndexEnabled() const {
    // Move tasks and tasks with index files disabled have no index. Otherwise only these
    // destination types keep one.
    if (task_.DisableIndexFiles || task_.TaskAction == taMove) return false;
    return task_.DestType == dtLocal || task_.DestType == dtFtp || task_.DestType == dtSftp ||
           task_.DestType == dtS3;
}

bool TCustomStorage::IndexLoaded(TDirection direction) const {
    return direction == toDestination ? destinationIndexLoaded_ : sourceIndexLoaded_;
}

TIndexList& TCustomStorage::IndexList(TDirection direction) {
    return direction == toDestination ? DestinationIndex : SourceIndex;
}

const TIndexList& TCustomStorage::IndexList(TDirection direction) const {
    return direction == toDestination ? DestinationIndex : SourceIndex;
}

TIndexFileItem* TCustomStorage::FindIndexEntry(std::string_view path, TDirection direction) {
    if (!IndexEnabled()) return nullptr;
    return IndexList(direction).Find(path);
}

void TCustomStorage::RecordIndexEntry(const std::string& path, TDirection direction,
                                      TDateTime date) {
    // A date of 0 means unknown and is never recorded.
    if (!IndexEnabled() || date == 0) return;
    TIndexList& list = IndexList(direction);
    TIndexFileItem* entry = list.Find(path);
    // A new entry gets the date here too, and `Seen` marks the entry as present in this run.
    if (entry == nullptr) entry = list.Append(path, date);
    entry->Date = date;
    entry->Seen = true;
}

void TCustomStorage::KeepIndexEntry(const std::string& path, TDirection direction,
                                    TDateTime fileDate,
                                    const std::function<TDateTime()>& copyDate) {
    if (!IndexEnabled()) return;
    TIndexFileItem* entry = FindIndexEntry(path, direction);
    // Without an entry, the copy's date is recorded. When it matches the file's date within the
    // volume's tolerance, the file's own date is stored, so the next comparison is exact.
    if (entry == nullptr) {
        TDateTime date = copyDate();
        if (date != 0 && CompareDates(fileDate, date, false, direction) == 0) date = fileDate;
        RecordIndexEntry(path, direction, date);
        return;
    }
    // An existing entry is refreshed to the file's date only when the two compare equal under the
    // index tolerance.
    entry->Seen = true;
    if (fileDate != 0 && CompareDates(fileDate, entry->Date, true, direction) == 0)
        entry->Date = fileDate;
}

int TCustomStorage::CompareDates(TDateTime fileDate, TDateTime otherDate, bool indexed,
                                 TDirection direction) const {
    // The index's two-second tolerance applies only to indexed dates of a side whose index lay
    // wholly on the two-second step. The volume's tolerance always applies.
    const bool twoSecondIndex = indexed && (direction == toDestination ? twoSecondDestinationIndex_
                                                                       : twoSecondSourceIndex_);
    return CompareFileDates(fileDate, otherDate, twoSecondVolume_ || twoSecondIndex);
}

TDateTime TCustomStorage::IndexedDate(std::string_view path, TDirection direction) {
    TIndexFileItem* entry = FindIndexEntry(path, direction);
    // Returns 0 when the index is disabled or holds no entry for the path. Found entries are
    // marked as seen.
    if (entry == nullptr) return 0;
    entry->Seen = true;
    return entry->Date;
}

void TCustomStorage::RemoveIndexEntry(const TIndexFileItem* entry, TDirection direction) {
    IndexList(direction).Remove(entry);
}

bool TCustomStorage::LoadIndex(const std::string& tempFolder, TDirection direction) {
    if (!IndexEnabled() || tempFolder.empty()) return false;
    try {
        const std::string name = task_.IndexFileName();
        const std::string workingCopy = IncludeTrailingSlash(tempFolder) + name;
        std::string path = workingCopy;
        // LocateIndexForLoad may leave `path` on the working copy or point it at the index's home.
        if (!LocateIndexForLoad(name, path, direction)) return false;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return false;  // no index yet: not an error

        // The unreadable-index case reaches DiscardIndex below, after the entries outside the
        // roots were dropped.
        IndexFileStatus status = ReadIndexFile(path, IndexList(direction));
        // A copy fetched into the temporary folder has served its purpose.
        if (path == workingCopy) ::unlink(workingCopy.c_str());
        // Whoever can write the destination can write its index: an entry that would
        // lead a deletion or a move outside the run's folders is never acted on.
        if (const std::size_t dropped = DropEntriesOutside(IndexList(direction), direction))
            Line(llWarning,
                 Format(GetLangString("The index file \"%s\" names %d file(s) outside the "
                                      "folder it belongs to; they are ignored.",
                                      "strIndexEntriesOutsideRoot"),
                        {path == workingCopy ? IndexEntryRoots(direction).front() + name : path,
                         std::int64_t(dropped)}));
        if (status == IndexFileStatus::Loaded) {
            (direction == toDestination ? destinationIndexLoaded_ : sourceIndexLoaded_) = true;
            // Earlier versions stored every date at the two-second step; a file written
            // since holds dates to the millisecond, which almost never all lie on one.
            const TIndexList& list = IndexList(direction);
            // An empty list never counts as two-second. One date off the step clears the flag:
            // dates all on even seconds keep it, and one at 1.5 s clears it.
            bool twoSecond = !list.Empty();
            for (const TIndexFileItem& entry : list) {
                if (OnTwoSecondStep(entry.Date)) continue;
                twoSecond = false;
                break;
            }
            (direction == toDestination ? twoSecondDestinationIndex_ : twoSecondSourceIndex_) =
                twoSecond;
            return true;
        }
        // An index that could not be read is discarded from its home.
        DiscardIndex(direction);
        return false;
    } catch (...) {
        // Out of memory while reading: the file is not to blame, so it is kept.
        return false;
    }
}

bool TCustomStorage::SaveIndex(const std::string& tempFolder, TDirection direction) {
    // Without a temporary folder the file would land in the current folder.
    if (!IndexEnabled() || tempFolder.empty()) return false;
    std::string written;
    bool stored = false;
    try {
        const std::string name = task_.IndexFileName();
        // A run that changed nothing leaves the file as it is.
        if (IndexFileUnchanged(name, direction)) return true;
        written = IncludeTrailingSlash(tempFolder) + name;
        if (!WriteIndexFile(written, IndexList(direction))) return false;
        std::string path = written;
        // The index is stored only when PrepareIndexSave succeeds first.
        stored = PrepareIndexSave(name, path, direction) && StoreIndexFile(written, direction);
    } catch (...) {
        stored = false;
    }
    // Whatever the storage did with it, the working copy must not stay behind.
    if (!written.empty()) ::unlink(written.c_str());
    return stored;
}

// Here the answer is always false, so SaveIndex always writes the file.
bool TCustomStorage::IndexFileUnchanged(const std::string&, TDirection) {
    return false;
}

std::size_t TCustomStorage::DropEntriesOutside(TIndexList& list, TDirection direction) {
    const std::vector<std::string> roots = IndexEntryRoots(direction);
    std::size_t dropped = 0;
    for (auto entry = list.begin(); entry != list.end();) {
        // Entries below any root of the side are kept. Erase returns the next entry, so the
        // iterator is not advanced again.
        if (ContainedBelowAny(entry->FileName, roots)) {
            ++entry;
        } else {
            entry = list.Erase(entry);
            ++dropped;
        }
    }
    return dropped;
}

void TCustomStorage::OfferScannedFacts(const std::string& sourceFile, const EntryFacts& facts,
                                       const CounterpartAhead* counterpart) {
    // Only the caller's string's address is kept, so the string must outlive its use in
    // ScannedFacts and CounterpartFacts.
    scannedFile_ = &sourceFile;
    scannedFacts_ = facts;
    counterpartOffered_ = counterpart != nullptr;
    if (counterpart) counterpart_ = *counterpart;
}

const EntryFacts* TCustomStorage::CounterpartFacts(const std::string& sourceFile) const {
    // The counterpart's facts hold only while the change counter still equals the value they were
    // offered with; any change since then discards them.
    if (!counterpartOffered_ || !ScannedFacts(sourceFile) ||
        changes_.load(std::memory_order_acquire) != counterpart_.changes)
        return nullptr;
    return &counterpart_.facts;
}

const EntryFacts* TCustomStorage::ScannedFacts(const std::string& sourceFile) const {
    return scannedFile_ != nullptr && *scannedFile_ == sourceFile ? &scannedFacts_ : nullptr;
}

bool TCustomStorage::ProcessedCopyExists(const std::string& sourceFile) {
    // A processed copy is a regular file at the destination path with the processing extension.
    struct stat facts {};
    return ::stat(task_.AddProcessingExtension(task_.DestinationPathOf(sourceFile)).c_str(),
                  &facts) == 0 &&
           S_ISREG(facts.st_mode);
}

bool TCustomStorage::MayTransferByIndex(const std::string& file, TDirection direction,
                                        const std::function<bool()>& counterpartExists) {
    // Kept copies belong to the side that made them: a synchronisation never carries
    // an earlier version or an obsolete copy over to the other side as a file of its own.
    if (task_.TaskAction == taSynchronize) {
        const auto slash = file.rfind('/');
        const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        if (IsKeptCopyName(name, kVersionWord) || IsKeptCopyName(name, kObsoleteWord)) return false;
    }
    // Outside a synchronisation, or without an index of this side, every file may be transferred.
    if (!IndexLoaded(direction) || task_.TaskAction != taSynchronize) return true;
    const TDirection opposite = direction == toDestination ? toSource : toDestination;
    // The hashed lookup first: most files are new or present on both sides, and the
    // existence test costs a system call (or a server round trip).
    if (FindIndexEntry(file, opposite) == nullptr) return true;
    // A file the opposite index knows may have been deleted there. The transfer happens only when
    // its counterpart still exists.
    return counterpartExists();
}

}  // namespace qb
