// The slots of the local storage that place whole files: transfers of single files in
// either direction, prepared files of the temporary folder and the index files.

#include "engine/storage/local/LocalStorage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <thread>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/IndexFileFormat.h"
#include "engine/storage/IndexFilePlacement.h"
#include "engine/storage/local/BeneathFolder.h"
#include "engine/storage/local/CopyAhead.h"
#include "model/task/Task.h"
#include "platform/Mounts.h"
#include "platform/files/RunTempFolders.h"

namespace qb {
namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TLocalStorage::TLocalStorage(TTask& task, TaskRunServices& run)
    : TCustomStorage(task, run), policy_(*this, *this) {}

// The copies made ahead go first: their notes lie in the run's folder.
TLocalStorage::~TLocalStorage() = default;

// ---- services of the run ----

std::int64_t TLocalStorage::FreeSpaceOf(const std::string& folder) {
    return FreeSpace(folder);
}

int TLocalStorage::DriveTypeOfFolder(const std::string& folder) {
    return DriveTypeOfPath(folder);
}

// ---- folders ----

bool TLocalStorage::PutFolder(const std::string& sourceFolder) try {
    return EnsureFolder(Task().DestinationPathOf(sourceFolder), sourceFolder);
} catch (...) {
    ReportException(sourceFolder);
    return false;
}

bool TLocalStorage::GetFolder(const std::string& destinationFolder) try {
    return EnsureFolder(Task().SourcePathOf(destinationFolder), destinationFolder);
} catch (...) {
    ReportException(destinationFolder);
    return false;
}

// ---- single files ----

bool TLocalStorage::PutFile(const std::string& sourceFile) try {
    if (!MayTransfer(sourceFile, toDestination)) return false;
    const std::string target = Task().DestinationPathOf(sourceFile);
    // The source is looked at once, before a move takes the file away; its date and size
    // serve the index, the progress and every rule of the copy or move.
    const EntryFacts* scanned = ScannedFacts(sourceFile);
    const EntryFacts source = scanned ? *scanned : ReadEntryFacts(sourceFile);
    if (Task().TaskAction == taSynchronize && IndexEnabled())
        RecordIndexEntry(sourceFile, toSource, source.date);
    bool done = false;
    if (Task().TaskAction == taMove) {
        done = MoveOneFile(sourceFile, target, source);
    } else {
        done = CopyOneFile(sourceFile, target, toDestination, source);
        if (done) VerifyCopy(sourceFile, target);
    }
    Run().AddProgress(std::uint64_t(source.size));
    // A skipped or failed file keeps its place in the index, so that it is not taken for
    // a deleted one, but not the new date: its copy was not made from it.
    if (done)
        RecordIndexEntry(target, toDestination, source.date);
    else
        KeepIndexEntry(target, toDestination, source.date, [&] { return FileDate(target); });
    return done;
} catch (...) {
    ReportException(sourceFile);
    return false;
}

bool TLocalStorage::GetFile(const std::string& destinationFile) try {
    if (!MayTransfer(destinationFile, toSource)) return false;
    const std::string target = Task().SourcePathOf(destinationFile);
    const EntryFacts source = ReadEntryFacts(destinationFile);
    if (Task().TaskAction == taSynchronize && IndexEnabled())
        RecordIndexEntry(destinationFile, toDestination, source.date);
    const bool done = CopyOneFile(destinationFile, target, toSource, source);
    if (done) VerifyCopy(destinationFile, target);
    Run().AddProgress(std::uint64_t(source.size));
    if (done)
        RecordIndexEntry(target, toSource, source.date);
    else
        KeepIndexEntry(target, toSource, source.date, [&] { return FileDate(target); });
    return done;
} catch (...) {
    ReportException(destinationFile);
    return false;
}

bool TLocalStorage::MayTransfer(const std::string& file, TDirection direction) try {
    return MayTransferByIndex(file, direction, [&] {
        return FileExists(direction == toDestination ? Task().DestinationPathOf(file)
                                                     : Task().SourcePathOf(file));
    });
} catch (...) {
    ReportException(file);
    return false;
}

// ---- files ahead of the pass ----

int TLocalStorage::CopyAheadWorkers() const {
    static const int workers = CopyAhead::WorkersFor(std::thread::hardware_concurrency());
    return workers;
}

bool TLocalStorage::WantsUpcomingFiles(TDirection direction) const {
    // Only plain copies towards the destination: a move takes the file away, a
    // processed file is made in the temporary folder first, a limited rate is shared
    // file by file, and a dry run copies nothing.
    const TTask& task = Task();
    return newFilesComing_ && direction == toDestination && CopyAheadWorkers() > 0 && !DryRun() &&
           (task.TaskAction == taBackup || task.TaskAction == taSynchronize) &&
           !task.CompressionActive() && !task.EncryptionActive() && BandwidthLimit() < 0;
}

UniqueFd TLocalStorage::CounterpartFolder(const std::string& folder, TDirection direction) try {
    // Only where a file keeps its name at the destination, and not in a dry run (whose
    // changes exist only in its own records).
    const TTask& task = Task();
    if (direction != toDestination || DryRun() || task.CompressionActive() ||
        task.EncryptionActive())
        return UniqueFd();
    int code = 0;
    const BeneathFolder* held = HeldFolder(Task().DestinationPathOf(folder), code);
    return held ? UniqueFd(::fcntl(held->Fd(), F_DUPFD_CLOEXEC, 0)) : UniqueFd();
} catch (...) {
    return UniqueFd();
}

void TLocalStorage::UpcomingFile(const std::string& sourceFile) try {
    if (!copyAhead_)
        copyAhead_ = std::make_unique<CopyAhead>(Run().StopFlagRef(), WritableRoots(),
                                                 Run().TempFolder(), CopyAheadWorkers());
    copyAhead_->Offer(sourceFile, Task().DestinationPathOf(sourceFile));
} catch (...) {
    // Nothing is copied ahead; the run copies the file itself when it comes.
}

void TLocalStorage::UpcomingFilesDropped() {
    if (copyAhead_) copyAhead_->DropAll();
}

std::size_t TLocalStorage::CopiesTakenAhead() const {
    return copyAhead_ ? copyAhead_->Taken() : 0;
}

// ---- prepared files ----

bool TLocalStorage::StorePrepared(const std::string& prepared, const std::string& target,
                                  const std::string& failureText) {
    const std::string moving =
        Format(GetLangString("Moving \"%s\" to \"%s\".", "strBackupFileMove"), {prepared, target});
    Line(llFileOperation, moving);
    Ask(akFileOperation, kButtonsContinueStop, moving);
    FileError error;
    // The folder may be new when the source folder held nothing but this file.
    const std::string folder = FolderOf(target);
    if (!folder.empty() && !Stopped()) EnsureFolder(folder, std::string());
    const EntryFacts before = ReadEntryFacts(target);
    // A dry run made no file: how big it would be is known only once it is made.
    const std::int64_t size = DryRun() ? 0 : ReadEntryFacts(prepared).size;
    if (MoveFileData(prepared, target, error)) {
        Report(before.exists ? RunEventKind::Replaced : RunEventKind::CopiedNew, target, target,
               size);
        return true;
    }
    if (error.code == kCopyStopped && Stopped()) return false;
    const std::string text =
        Format(failureText, {prepared, target, SystemErrorMessage(error.code), error.code});
    Line(llError, text);
    Ask(akError, kButtonsContinueStop, text);
    return false;
}

namespace {

std::string MoveFailureText() {
    return GetLangString("Can't move file \"%s\" to \"%s\"!", "strBackupFileMoveError");
}

std::string CopyFailureText() {
    return GetLangString(
        "Can't copy file \"%s\" to \"%s\"! (Description: %s; System error code: %d).",
        "strBackupFileCopyError");
}

}  // namespace

bool TLocalStorage::PutEncryptedFile(const std::string& sourceFile, std::string& prepared) try {
    return StorePrepared(prepared,
                         Task().AddProcessingExtension(Task().DestinationPathOf(sourceFile)),
                         MoveFailureText());
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TLocalStorage::PutCompressedFile(const std::string& sourceFile, std::string& prepared) try {
    return StorePrepared(prepared,
                         Task().AddProcessingExtension(Task().DestinationPathOf(sourceFile)),
                         MoveFailureText());
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TLocalStorage::PutArchive(std::string& prepared) try {
    return StorePrepared(prepared, Task().ArchiveFileName(), CopyFailureText());
} catch (...) {
    ReportException(prepared);
    return false;
}

bool TLocalStorage::PutEncryptedArchive(std::string& prepared) try {
    return StorePrepared(prepared, Task().EncryptedArchiveFileName(), CopyFailureText());
} catch (...) {
    ReportException(prepared);
    return false;
}

// ---- index files ----

bool TLocalStorage::StoreIndexFile(const std::string& writtenFile, TDirection direction) try {
    return StoreLocalIndexFile(writtenFile, direction);
} catch (...) {
    ReportException(writtenFile);
    return false;
}

bool TLocalStorage::IndexFileUnchanged(const std::string& name, TDirection direction) try {
    return IndexFileHolds(LocalIndexHome(direction) + name, IndexList(direction));
} catch (...) {
    return false;  // written afresh
}

bool TLocalStorage::LocateIndexForLoad(const std::string&, std::string& path,
                                       TDirection direction) try {
    path = LocalIndexHome(direction) + FileNameOf(path);
    return true;
} catch (...) {
    ReportException(path);
    return false;
}

bool TLocalStorage::PrepareIndexSave(const std::string& folder, std::string& path,
                                     TDirection direction) {
    // A local index is saved where it is loaded from; StoreIndexFile puts it there.
    return LocateIndexForLoad(folder, path, direction);
}

bool TLocalStorage::DiscardIndex(TDirection direction) try {
    // A damaged index stays for the real run to discard.
    return !DryRun() && DiscardLocalIndex(direction);
} catch (...) {
    ReportException(Task().IndexFileName());
    return false;
}

}  // namespace qb
