// The built-in ZIP compressor of a run.
#include "engine/run/BuiltinZipCompressor.h"

#include <filesystem>
#include <vector>

#include "common/Format.h"
#include "common/language.h"
#include "engine/log/LogLevels.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/Storage.h"
#include "model/task/Task.h"
#include "platform/FileAttributes.h"

namespace qb {

namespace {

// Level and password are copied unchanged. Any CompressEncryption other than zeTraditional selects
// AES-256, and BackupOverwriteNeverDestination chooses Replace over Update.
ZipWriterSettings SettingsOf(const TTask& task) {
    ZipWriterSettings settings;
    settings.level = task.CompressLevel;
    settings.password = task.CompressPassword;
    settings.encryption = task.CompressEncryption == zeTraditional ? ZipEncryption::Traditional
                                                                   : ZipEncryption::Aes256;
    settings.updateMode =
        task.BackupOverwriteNeverDestination ? ZipUpdateMode::Replace : ZipUpdateMode::Update;
    return settings;
}

// Folders are recognised only by a trailing "/" in the path string.
bool IsFolderEntry(const std::string& path) {
    return !path.empty() && path.back() == '/';
}

std::string BareNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

TZipCompressor::TZipCompressor(TTask& task, TaskRunServices& run)
    : task_(task), run_(run), writer_(SettingsOf(task)) {
    directoryEntries_ = IncludeEmptyFolders(task.Filters);
    // configured_ stays false for the object's life, so each later CompressFiles call logs its
    // start and then returns false.
    if (task.CompressLevel < 0 || task.CompressLevel > 9) {
        // A damaged level would make every archive fail half-way; stop before any work.
        configured_ = false;
        run_.Terminate();
    }
}

std::string TZipCompressor::RootFolderOf(const std::string& path) {
    if (task_.KeepStructureFromRoot) return "/";
    const int source = task_.SourceIndexOf(path);
    if (source < 0) return "/";
    return task_.SourcePath(source);
}

// Example: with root "/home/u/docs/", "/home/u/docs/a/b.txt" becomes "a/b.txt". A path outside the
// root is kept whole and only loses its leading slashes, so with the root "/" the path "/etc/x"
// becomes "etc/x".
std::string TZipCompressor::EntryNameOf(const std::string& path) {
    if (!storePaths_) return BareNameOf(path);
    const std::string root = RootFolderOf(path);
    std::string name = path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
    // The root itself never becomes an entry, and names are never absolute.
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

bool TZipCompressor::CompressFiles(const TFilesList& files, const std::string& archive) {
    std::vector<ZipInput> inputs;
    inputs.reserve(files.Count());
    for (const std::string& path : files) {
        // Folder entries are kept only when the filters include empty folders and entry names
        // carry paths.
        if (IsFolderEntry(path) && (!directoryEntries_ || !storePaths_)) continue;
        std::string name = EntryNameOf(path);
        // A source folder itself maps to an empty name (its path equals its root) and is dropped
        // here.
        if (name.empty() || name == "/") continue;
        inputs.push_back({path, std::move(name)});
    }

    run_.SetProgress(GetLangString("Compressing", "strBackupProgressCompressing"), 100);
    run_.LogEvent(llFileOperation, Format("Creating archive file \"%s\"...", {archive}));
    // The progress and the start line are logged before this check, so a refused or stopped run
    // still shows which archive it was about to make.
    if (!configured_ || run_.IsStopRequested()) return false;

    ZipWriterEvents events;
    // A true Checkpoint result makes a callback return false, which ends the write. Checkpoint is
    // asked before every entry and at every progress step.
    events.aboutToStore = [&](std::size_t index) {
        const std::string& path = inputs[index].sourcePath;
        const std::string root = storePaths_ ? RootFolderOf(path) : std::string();
        run_.LogEvent(
            llFileOperation,
            Format(GetLangString("Compressing \"%s\".", "strBackupFileCompressing") + " (%s)",
                   {path, root}));
        return !run_.Checkpoint();
    };
    events.percentDone = [&](int percent) {
        run_.SetProgressDone(static_cast<std::uint64_t>(percent));
        return !run_.Checkpoint();
    };
    events.message = [&](const std::string& subject, const std::string& text) {
        run_.LogEvent(llWarning, Format(GetLangString("Compressor message: \"%s %s\".",
                                                      "strBackupFileCompresMessage"),
                                        {subject, text}));
    };

    ZipWriteResult result;
    ZipError error;
    if (!writer_.Write(archive, inputs, events, result, error)) {
        // The caller reports the failure as an error; the reason goes along as a plain
        // line so the log says why, without counting the error twice.
        if (!run_.IsStopRequested()) run_.LogEvent(llInformation, error.Describe());
        return false;
    }
    run_.LogEvent(llFileOperation, Format("Compression done %s: %d file(s) added/updated.",
                                          {archive, result.entriesWritten}));

    if (task_.ClearSourceArchiveBit) {
        // Only once the archive is complete: a failed archive must leave the files
        // marked for the next run.
        for (const ZipInput& input : inputs)
            if (!IsFolderEntry(input.sourcePath)) ClearArchiveAttribute(input.sourcePath);
    }
    return true;
}

bool TZipCompressor::CompressFile(const std::string& source, const std::string& archive) {
    TFilesList one;
    one.FileAdd(source);
    // Uses bare entry names, so the one-file archive holds the file under its file name only.
    storePaths_ = false;
    if (CompressFiles(one, archive)) return true;
    // Unlike CompressFiles, this logs the failure itself as an error, naming only the archive's
    // file name.
    run_.LogEvent(llError, Format("Compression failed (%s)!", {BareNameOf(archive)}));
    return false;
}

}  // namespace qb
