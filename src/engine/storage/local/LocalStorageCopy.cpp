// The decisions of the local storage: whether an existing file is replaced (dates and
// sizes), what happens to empty and in-use sources, and the copy, move and verification
// of one file with their lines and questions.

#include <cerrno>
#include <utility>

#include "common/Format.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/local/LocalStorage.h"
#include "model/task/Task.h"

namespace qb {
namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool TLocalStorage::MayReplace(const std::string& source, const std::string& destination, int order,
                               const EntryFacts& sourceFacts, const EntryFacts& destinationFacts,
                               TDirection direction) {
    if (order > 0) return true;
    if (order < 0) {
        // In a synchronisation the pass in the other direction brings the newer file back.
        if (Task().TaskAction == taSynchronize) return false;
        const bool overwrite = Task().BackupOverwriteNeverDestination;
        const std::string text =
            overwrite ? Format(GetLangString("Overwriting newer destination file \"%s\" by older "
                                             "source file \"%s\".",
                                             "strBackupFileOverwritingNewer"),
                               {source, destination})
                      : Format(GetLangString("Skipping older file \"%s\" (than \"%s\").",
                                             "strBackupFileSkipOlder"),
                               {source, destination});
        Line(llWarning, text);
        Ask(akWarning, kButtonsContinueStop, text);
        return overwrite;
    }
    if (destinationFacts.size < sourceFacts.size) {
        if (Task().OptionsDontSkipIfDateEqButSrcBiggerDst) {
            Line(llWarning, Format("Modification dates are equal, but according to Task's settings "
                                   "program overwriting destination file with bigger source file "
                                   "(%s).",
                                   {source}));
            return true;
        }
        Line(llWarning, Format("Skipping file %s. Modification dates are equal, but destination "
                               "size is less than source size.",
                               {source}));
        return false;
    }
    Line(llSkipped,
         Format(GetLangString("Skipping unchanged \"%s\".", "strBackupFileSkipUnchanged"),
                {source}));
    if (direction == toDestination) Report(RunEventKind::SkippedUnchanged, source, destination);
    return false;
}

bool TLocalStorage::MayReplaceByEmpty(const std::string& source, const std::string& destination,
                                      std::int64_t sourceSize, bool move) {
    // A missing destination has size 0, so an empty source over nothing is copied. The
    // destination is looked at now: keeping a version may just have moved it away.
    if (sourceSize != 0 || FileSize(destination) <= 0) return true;
    const bool copyEmpty = Task().CopyIfSourceLengthIsZero;
    std::string text;
    if (move)
        text = copyEmpty ? GetLangString(
                               "Moving empty source file \"%s\" over non-empty "
                               "destination \"%s\".",
                               "strBackupFileMoveEmptySource")
                         : GetLangString(
                               "Skipping moving empty source file \"%s\" over non-empty "
                               "destination \"%s\".",
                               "strBackupFileMoveSkipEmptySource");
    else
        text = copyEmpty ? GetLangString(
                               "Copying empty source file \"%s\" over non-empty "
                               "destination \"%s\".",
                               "strBackupFileCopyEmptySource")
                         : GetLangString(
                               "Skipping copying empty source file \"%s\" over non-empty "
                               "destination \"%s\".",
                               "strBackupFileCopySkipEmptySource");
    text = Format(text, {source, destination});
    Line(llWarning, text);
    Ask(akWarning, kButtonsContinueStop, text);
    return copyEmpty;
}

void TLocalStorage::LogCopyError(const std::string& source, const std::string& destination,
                                 const FileError& error) {
    const std::string text =
        Format(GetLangString("Can't copy file \"%s\" to \"%s\"! (Description: %s; System error "
                             "code: %d).",
                             "strBackupFileCopyError"),
               {source, destination, SystemErrorMessage(error.code), error.code});
    // A file still being written is no failure of the copy: the old copy stays, and the
    // next run takes the file again.
    const bool changing = error.code == kSourceChanged;
    Line(changing ? llWarning : llError, text);
    Ask(changing ? akWarning : akError, kButtonsContinueStop, text);
}

bool TLocalStorage::SourceVanished(const std::string& source, const std::string& destination,
                                   const EntryFacts& sourceFacts) {
    // A file deleted since the scan would otherwise read as dated 0 (older than any
    // destination) and as in use: say plainly that it is gone.
    if (sourceFacts.exists) return false;
    FileError error;
    error.Set(ENOENT, source);
    LogCopyError(source, destination, error);
    return true;
}

bool TLocalStorage::CopyOneFile(const std::string& source, const std::string& destination,
                                TDirection direction) {
    return CopyOneFile(source, destination, direction, ReadEntryFacts(source));
}

bool TLocalStorage::CopyOneFile(const std::string& source, const std::string& destination,
                                TDirection direction, const EntryFacts& sourceFacts) {
    // One look at each side serves every rule below. A destination that is there also
    // proves its folder exists, which spares the folder check of every unchanged file.
    const EntryFacts* readAhead = direction == toDestination ? CounterpartFacts(source) : nullptr;
    const EntryFacts destinationFacts = readAhead ? *readAhead : FactsOf(destination);
    // New files come in runs (a first copy, a new folder): the next ones are copied ahead.
    if (direction == toDestination) newFilesComing_ = !destinationFacts.exists;
    // A folder that cannot be made has said why; the copy could only fail after it.
    if (!destinationFacts.exists && !EnsureFolder(FolderOf(destination), FolderOf(source)))
        return false;
    if (Stopped()) return false;
    if (SourceVanished(source, destination, sourceFacts)) return false;

    const bool existed = destinationFacts.exists;
    if (existed) {
        // With the index of this side loaded, the destination's date is the one its
        // source had when it was brought; a later change at the destination itself does
        // not make it newer than its source.
        const bool indexed = IndexLoaded(direction);
        const int order = CompareDates(
            sourceFacts.date, indexed ? IndexedDate(destination, direction) : destinationFacts.date,
            indexed, direction);
        if (!MayReplace(source, destination, order, sourceFacts, destinationFacts, direction))
            return false;
    }

    if (Stopped()) return false;
    if (existed) SaveVersion(destination);
    if (Stopped()) return false;

    if (!MayReplaceByEmpty(source, destination, sourceFacts.size, false)) return false;

    if (Stopped()) return false;
    // The in-use check opens the file; the copy reads it through that very opening.
    UniqueFd opened;
    if (FileInUse(source, opened)) {
        const bool copyInUse = Task().BackupCopyInUseFiles;
        const std::string text =
            copyInUse
                ? Format(GetLangString("Copying in use file \"%s\" to \"%s\".",
                                       "strBackupFileCopyInUse"),
                         {source, destination})
                : Format(GetLangString("Skipping in use file \"%s\".", "strBackupFileSkipInUse"),
                         {source});
        Line(llWarning, text);
        Ask(akWarning, kButtonsContinueStop, text);
        if (!copyInUse) return false;
    } else {
        const std::string text = Format(
            GetLangString("Copying \"%s\" to \"%s\".", "strBackupFileCopy"), {source, destination});
        Line(llFileOperation, text);
        Ask(akFileOperation, kButtonsContinueStop, text);
    }

    if (Stopped()) return false;
    EnsureFreeSpace(source, destination, sourceFacts.size);
    if (Stopped()) return false;

    FileError error;
    bool copied = CopyFileData(source, destination, error, std::move(opened));
    // The free space was read a moment ago, or estimated from a reading of this folder:
    // a disk filled meanwhile is looked at afresh, with the usual questions when full.
    if (!copied && (error.code == ENOSPC || error.code == EDQUOT) && !Stopped()) {
        EnsureFreeSpace(source, destination);
        if (Stopped()) return false;
        copied = CopyFileData(source, destination, error);
    }
    if (copied) {
        Report(direction == toSource ? RunEventKind::SyncedBack
               : existed             ? RunEventKind::Replaced
                                     : RunEventKind::CopiedNew,
               source, destination, sourceFacts.size);
        return true;
    }
    // A copy ended by a stop request is no failure to report.
    if (error.code == kCopyStopped && Stopped()) return false;
    LogCopyError(source, destination, error);
    return false;
}

bool TLocalStorage::MoveOneFile(const std::string& source, const std::string& destination) {
    return MoveOneFile(source, destination, ReadEntryFacts(source));
}

bool TLocalStorage::MoveOneFile(const std::string& source, const std::string& destination,
                                const EntryFacts& sourceFacts) {
    const EntryFacts* readAhead = CounterpartFacts(source);
    const EntryFacts destinationFacts = readAhead ? *readAhead : FactsOf(destination);
    if (!destinationFacts.exists && !EnsureFolder(FolderOf(destination), FolderOf(source)))
        return false;
    if (Stopped()) return false;
    if (SourceVanished(source, destination, sourceFacts)) return false;

    const bool inUse = FileInUse(source);
    const bool existed = destinationFacts.exists;
    // A move run keeps no index: the destination's own date counts.
    if (existed &&
        !MayReplace(source, destination,
                    CompareDates(sourceFacts.date, destinationFacts.date, false, toDestination),
                    sourceFacts, destinationFacts))
        return false;

    if (Stopped()) return false;
    if (existed) SaveVersion(destination);
    if (Stopped()) return false;

    if (!MayReplaceByEmpty(source, destination, sourceFacts.size, true)) return false;

    if (Stopped()) return false;
    if (inUse) {
        // Taking a file away from a program that is writing it would lose its writes.
        const std::string text = Format(
            GetLangString("Skipping in use file \"%s\".", "strBackupFileSkipInUse"), {source});
        Line(llWarning, text);
        Ask(akWarning, kButtonsContinueStop, text);
        return false;
    }

    const std::string text = Format(GetLangString("Moving \"%s\" to \"%s\".", "strBackupFileMove"),
                                    {source, destination});
    Line(llFileOperation, text);
    Ask(akFileOperation, kButtonsContinueStop, text);
    if (Stopped()) return false;
    EnsureFreeSpace(source, destination, sourceFacts.size);
    if (Stopped()) return false;

    FileError error;
    if (MoveFileData(source, destination, error)) {
        Report(RunEventKind::Moved, source, destination, sourceFacts.size);
        return true;
    }
    if (error.code == kCopyStopped && Stopped()) return false;
    const std::string failure =
        Format(GetLangString("Can't move file \"%s\" to \"%s\"!", "strBackupFileMoveError"),
               {source, destination, SystemErrorMessage(error.code), error.code});
    Line(llError, failure);
    Ask(akError, kButtonsContinueStop, failure);
    return false;
}

bool TLocalStorage::VerifyCopy(const std::string& source, const std::string& destination) {
    // A dry run made no copy to compare.
    if (!Task().BackupCompareAfterCopy || DryRun()) return false;
    if (FilesEqualByCrc(source, destination)) return true;
    const std::string text =
        Format(GetLangString("File compare of \"%s\" with \"%s\" failed (CRC32 are different).",
                             "strBackupFileCompareFailed"),
               {source, destination});
    Line(llError, text);
    Ask(akError, kButtonsContinueStop, text);
    return false;
}

}  // namespace qb
