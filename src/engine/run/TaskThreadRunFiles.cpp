// What a run does with each accepted folder and file: hand it to the storage, or first
// compress or encrypt it into the run's temporary folder; and, for a move, delete the
// source once its copy is stored.
#include <unistd.h>

#include <cerrno>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/Storage.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"
#include "model/task/Task.h"
#include "platform/FileAttributes.h"

namespace qb {

namespace {

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string TTaskThread::CompressorExtension() const {
    return ExternalCompressors()->GetExtension(task_.CompressType);
}

std::string TTaskThread::EncryptorExtension() const {
    return ExternalEncryptors()->GetExtension(task_.CryptType);
}

void TTaskThread::RemoveTempFile(const std::string& path) {
    // Only files the run made in its own folder are removed here; a dry run made none.
    if (DryRun() || tempFolder_.empty()) return;
    if (!path.empty() && path.compare(0, tempFolder_.size(), tempFolder_) == 0)
        ::unlink(path.c_str());
}

void TTaskThread::ProcessFolder(const std::string& path, TDirection direction) {
    if (task_.CompressionActive() && !task_.CompressSeparate) {
        LogEvent(llFileOperation, path);
        return;
    }
    if (direction == toDestination)
        storage_->PutFolder(path);
    else
        storage_->GetFolder(path);
}

bool TTaskThread::SkipUnchangedProcessed(const std::string& path, TDateTime sourceDate) {
    // The destination holds a processed file whose own date says nothing about the
    // source; the index remembers the date of the source it was made from.
    TIndexFileItem* entry = storage_->FindIndexEntry(task_.DestinationPathOf(path), toDestination);
    if (!entry || !storage_->IndexLoaded(toDestination) || !storage_->ProcessedCopyExists(path))
        return false;
    entry->Seen = true;
    if (storage_->CompareDates(sourceDate, entry->Date, true, toDestination) != 0) return false;
    // An entry of an older index takes the finer date of the unchanged file.
    entry->Date = sourceDate;
    LogEvent(
        llSkipped,
        Format(GetLangString("Skipping unchanged \"%s\".", "strBackupFileSkipUnchanged"), {path}));
    RunEvent event;
    event.Kind = RunEventKind::SkippedUnchanged;
    event.Path = path;
    ReportEvent(event);
    return true;
}

void TTaskThread::ProcessFile(const std::string& path, TDirection direction, const FileFacts& facts,
                              const CounterpartAhead* counterpart) {
    const bool processed =
        direction == toDestination && (task_.CompressionActive() || task_.EncryptionActive());
    TDateTime sourceDate = 0;
    if (processed) {
        sourceDate = EntryFactsOf(facts).date;  // 0 when not expressible: not recordable
        if (SkipUnchangedProcessed(path, sourceDate)) return;
    }
    // The new date is recorded only once the processed file is stored: recorded before,
    // a failed store would make every later run skip the file as unchanged.
    auto recordStored = [&] {
        if (processed && storage_->IndexEnabled())
            storage_->RecordIndexEntry(task_.DestinationPathOf(path), toDestination, sourceDate);
    };

    if (!(direction == toDestination && task_.CompressionActive())) {
        if (task_.EncryptionActive()) {
            std::string encrypted = tempFolder_ + FileNameOf(path) + "." + EncryptorExtension();
            const std::string made = encrypted;
            if (Encrypt(path, encrypted) && storage_->PutEncryptedFile(path, encrypted)) {
                recordStored();
                DeleteSourceFile(path);
            }
            RemoveTempFile(made);
        } else if (direction == toSource) {
            storage_->GetFile(path);
        } else {
            // The scan looked at the file a moment ago; the storage need not look again.
            const ScannedFactsOffer offer(*storage_, path, EntryFactsOf(facts), counterpart);
            storage_->PutFile(path);
        }
    } else if (task_.CompressSeparate) {
        if (CompressSeparately(path)) recordStored();
    } else {
        // Goes into the one archive once the scan is done.
        recordStored();
        LogEvent(llFileOperation, path);
    }
}

bool TTaskThread::Encrypt(const std::string& file, std::string& encrypted) {
    // A dry run hands nothing to the encryptor: the storage decides on the file the
    // encryptor would have made.
    return DryRun() || encryptor_->EncryptFile(file, encrypted);
}

bool TTaskThread::CompressSeparately(const std::string& path) {
    std::string archive = tempFolder_ + FileNameOf(path) + "." + CompressorExtension();
    const std::string archiveMade = archive;
    std::string encryptedMade;
    bool stored = false;
    // A dry run hands nothing to the archiver: the storage decides on the archive
    // the archiver would have made.
    if (DryRun() || compressor_->CompressFile(path, archive)) {
        if (task_.EncryptionActive()) {
            // Named after the source file, not the archive.
            std::string encrypted = tempFolder_ + FileNameOf(path) + "." + EncryptorExtension();
            encryptedMade = encrypted;
            stored = Encrypt(archive, encrypted) && storage_->PutEncryptedFile(path, encrypted);
        } else {
            stored = storage_->PutCompressedFile(path, archive);
        }
        if (stored) DeleteSourceFile(path);
    }
    RemoveTempFile(archiveMade);
    RemoveTempFile(encryptedMade);
    return stored;
}

void TTaskThread::CompressIntoOneArchive() {
    std::string archive = tempFolder_ + FileNameOf(task_.ArchiveFileName());
    const std::string archiveMade = archive;
    if (!DryRun() && !compressor_->CompressFiles(*sourceFiles_, archive)) {
        LogEvent(llError, GetLangString("Error compressing files!", "strTaskCompressError"));
    } else if (task_.EncryptionActive()) {
        std::string encrypted = tempFolder_ + FileNameOf(archive) + "." + EncryptorExtension();
        const std::string encryptedMade = encrypted;
        if (Encrypt(archive, encrypted) && storage_->PutEncryptedArchive(encrypted))
            DeleteAllSourceFiles();
        RemoveTempFile(encryptedMade);
        RemoveTempFile(archiveMade);
    } else if (storage_->PutArchive(archive)) {
        DeleteAllSourceFiles();
    }
}

bool TTaskThread::DeleteSourceFile(const std::string& path) {
    if (task_.TaskAction != taMove) return true;
    // Unlinking needs no write permission on the file itself, so a read-only source
    // goes like any other. A dry run only says so.
    if (DryRun() || ::unlink(path.c_str()) == 0) {
        LogEvent(llFileOperation,
                 Format(GetLangString("Source file deleted: %s.", "strTaskMoveSourceFileDeleted"),
                        {path}));
        return true;
    }
    LogEvent(llError, Format(GetLangString("Error deleting Source file: %s.",
                                           "strTaskMoveSourceFileDeleteError"),
                             {path}));
    return false;
}

void TTaskThread::DeleteAllSourceFiles() {
    if (task_.TaskAction != taMove) return;
    LogEvent(llInformation,
             GetLangString("Deleting Source files...", "strTaskMoveDeleteSourceBegin"));
    for (const std::string& path : *sourceFiles_) {
        // Folder entries (kept for empty folders in the archive) are not files to delete.
        if (!path.empty() && path.back() == '/') continue;
        if (DryRun() || ::unlink(path.c_str()) == 0)
            LogEvent(llFileOperation, Format("Source file deleted: %s.", {path}));
        else
            LogEvent(llError, Format("Error deleting Source file: %s.", {path}));
    }
    LogEvent(llInformation, GetLangString("...deletion done!", "strTaskMoveDeleteSourceDone"));
}

}  // namespace qb
