// Earlier versions of overwritten files: a destination file about to be replaced is
// renamed to a stamped version name, beside itself or in the versions archive folder,
// and the oldest versions beyond the task's quota are deleted.

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "common/Format.h"
#include "common/Utils.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/FileVersions.h"
#include "engine/storage/local/LocalStorage.h"
#include "model/task/Task.h"

namespace qb {
namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string TLocalStorage::RootOf(const std::string& path) {
    const std::string destinationRoot = IncludeTrailingSlash(Task().DestinationFolder(-1));
    if (StartsWith(path, destinationRoot)) return destinationRoot;
    // A source file of a synchronisation, about to be overwritten by the pass back.
    const int source = Task().SourceIndexOf(path);
    if (source >= 0) return IncludeTrailingSlash(Task().SourcePath(source));
    return FolderOf(path);
}

std::string TLocalStorage::NewStampedName(const std::string& folder, const std::string& file,
                                          const std::string& word) {
    for (;;) {
        const std::string name = KeptCopyName(folder, file, word, CurrentTime());
        if (!Exists(name)) return name;
        // A copy of this file was kept within the same second: wait for the next stamp.
        if (Stopped()) return std::string();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void TLocalStorage::EnforceQuota(const std::string& folder, const std::string& file,
                                 const std::string& word, std::int32_t keep,
                                 const std::string& overQuotaText) {
    if (keep <= 0) return;
    const auto slash = file.rfind('/');
    const std::string fileName = slash == std::string::npos ? file : file.substr(slash + 1);
    const std::vector<std::string> copies = KeptCopiesOf(folder, fileName, word);
    // The stamps sort chronologically, so the oldest go first; one place is left for the
    // copy about to be made.
    for (std::size_t i = 0; copies.size() - i >= std::size_t(keep); ++i) {
        Line(llWarning, Format(overQuotaText, {copies[i]}));
        DeleteFileForced(copies[i]);
    }
}

void TLocalStorage::MakeVersionName(const std::string& file, std::string& name) {
    name.clear();
    const std::string relative = FolderOf(file).substr(RootOf(file).size());
    std::string folder;
    if (Task().VersionsKeepType == vkArcFolder)
        folder = IncludeTrailingSlash(Task().VersionsArchivePath()) +
                 (Task().VersionsKeepArcFolderKeepStruct ? relative : std::string());
    else
        folder = FolderOf(file);
    folder = IncludeTrailingSlash(folder);

    FileError error;
    if (!MakeFolder(folder, true, error)) {
        const std::string text = Format(
            GetLangString("Invalid versions folder \"%s\"!", "strBackupVersionsFolderInvalid"),
            {folder});
        Line(llError, text);
        Run().AskUser(akError, kButtonsStop, text);
        Run().Terminate();
        return;
    }
    name = NewStampedName(folder, file, kVersionWord);
    if (name.empty()) return;
    EnforceQuota(folder, file, kVersionWord, Task().VersionsKeepFilesNum,
                 "Deleting old file version stored over quota \"%s\".");
}

void TLocalStorage::SaveVersion(const std::string& destinationFile) try {
    const TTask& task = Task();
    if ((task.DestType != dtLocal && task.DestType != dtFtp) || task.CompressionActive() ||
        task.VersionsKeepType == vkNone || !Exists(destinationFile))
        return;
    std::string version;
    MakeVersionName(destinationFile, version);
    if (Stopped() || version.empty()) return;

    const std::string text =
        Format(GetLangString("Saving \"%s\" file version to \"%s\".", "strBackupVersionsFileSave"),
               {destinationFile, version});
    if (Ask(akFileOperation, kButtonsContinueStop, text) == arStop) return;
    Line(llFileOperation, text);
    FileError error;
    if (MoveFileData(destinationFile, version, error)) return;
    // The file stays where it is and is overwritten by the copy that follows.
    const std::string failure =
        Format(GetLangString("Cannot save \"%s\" file version!", "strBackupVersionsFileSaveError"),
               {destinationFile});
    Line(llError, failure);
    Ask(akError, kButtonsContinueStop, failure);
} catch (...) {
    ReportException(destinationFile);
}

}  // namespace qb
