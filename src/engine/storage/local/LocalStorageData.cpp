// Moving bytes and making folders for the local storage: the throttled copy through a
// temporary name, the move that renames when it can, and folder creation in the image
// of a model folder.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "common/Format.h"
#include "common/language.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/local/LocalStorage.h"
#include "model/task/Task.h"
#include "platform/FileAttributes.h"

namespace qb {
namespace {

// Long enough to keep names apart, short enough that the temporary name of a file with
// a name of the longest allowed length still fits.
constexpr std::size_t kTempStemLength = 120;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A hidden name beside `destination` that nothing has: the copy is written there and
// renamed into place only once it is complete.
std::string TemporaryNameBeside(const std::string& destination) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    const auto slash = destination.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
    const std::string name = destination.substr(slash == std::string::npos ? 0 : slash + 1);
    for (;;) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".qbpart-%d-%u-%08x", int(::getpid()), counter++,
                      unsigned(random()));
        const std::string candidate = folder + "." + name.substr(0, kTempStemLength) + suffix;
        if (!Exists(candidate)) return candidate;
    }
}

// A symbolic link is copied as a link: the backup holds what the source held, and the
// link is never followed out of the source tree.
bool CopyLink(const std::string& source, const std::string& temporary, FileError& error) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
    if (length < 0 || std::size_t(length) >= target.size()) {
        error.Set(length < 0 ? errno : ENAMETOOLONG, source);
        return false;
    }
    target.resize(std::size_t(length));
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        error.Set(errno, temporary);
        return false;
    }
    return true;
}

}  // namespace

bool TLocalStorage::CopyFileData(const std::string& source, const std::string& destination,
                                 FileError& error) {
    const bool clearArchive = Task().ClearSourceArchiveBit && Task().TaskAction == taBackup;
    return CopyData(source, destination, clearArchive, error);
}

bool TLocalStorage::CopyData(const std::string& source, const std::string& destination,
                             bool clearArchive, FileError& error) {
    error.Clear();
    if (Stopped()) {
        error.Set(kCopyStopped, source);
        return false;
    }
    struct stat sourceStat {};
    if (::lstat(source.c_str(), &sourceStat) != 0) {
        error.Set(errno, source);
        return false;
    }
    const std::string temporary = TemporaryNameBeside(destination);
    bool copied = false;
    if (S_ISLNK(sourceStat.st_mode)) {
        copied = CopyLink(source, temporary, error);
    } else {
        CopyOptions options;
        options.rateLimit = BandwidthLimit();
        options.stopRequested = [this] { return Run().Checkpoint(); };
        copied = CopyFileThrottled(source, temporary, options, error);
        // A file written to while it was copied is taken once more from the start.
        if (!copied && error.code == kSourceChanged && !Stopped())
            copied = CopyFileThrottled(source, temporary, options, error);
    }
    if (!copied) return false;  // nothing is left at the temporary name
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        error.Set(errno, destination);
        ::unlink(temporary.c_str());
        return false;
    }
    // Only now is the copy in place; a file changed meanwhile keeps its archive bit.
    if (clearArchive && S_ISREG(sourceStat.st_mode)) {
        FileTime modified{sourceStat.st_mtim.tv_sec, sourceStat.st_mtim.tv_nsec};
        ClearArchiveAttribute(source, modified, sourceStat.st_size);
    }
    return true;
}

bool TLocalStorage::MoveFileData(const std::string& source, const std::string& destination,
                                 FileError& error) {
    error.Clear();
    if (Stopped()) {
        error.Set(kCopyStopped, source);
        return false;
    }
    // A rename never replaces an existing file here: that goes through the copy, which
    // keeps the old file until the new one is complete and honours the bandwidth limit.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    const int renameError = errno;
    if ((renameError == EINVAL || renameError == ENOSYS) && !Exists(destination) &&
        ::rename(source.c_str(), destination.c_str()) == 0)
        return true;  // a file system without the no-replace flag
    if (renameError == ENOENT && !Exists(source)) {
        error.Set(ENOENT, source);
        return false;
    }
    if (!CopyData(source, destination, false, error)) return false;
    return DeleteFileForced(source, &error);
}

bool TLocalStorage::MakeFolder(const std::string& path, bool create, FileError& error) {
    error.Clear();
    if (Stopped()) {
        error.Set(kCopyStopped, path);
        return false;
    }
    if (ValidFolder(path, create, &error)) return true;
    if (error.code == 0) error.Set(EINVAL, path);
    return false;
}

bool TLocalStorage::EnsureFolder(const std::string& folder, const std::string& model) {
    if (ValidFolder(folder, false)) return true;
    const std::string creating =
        Format(GetLangString("Creating folder \"%s\".", "strBackupCreatingFolder"), {folder});
    Line(llFileOperation, creating);
    Ask(akFolderOperation, kButtonsContinueStop, creating);
    if (Stopped()) return false;
    FileError error;
    if (!MakeFolder(folder, true, error)) {
        const std::string text =
            Format(GetLangString(
                       "Unable to create folder \"%s\"! (Description: %s; System error code: %d).",
                       "strBackupCreatingFolderError"),
                   {folder, SystemErrorMessage(error.code), error.code});
        Line(llError, text);
        Ask(akError, kButtonsContinueStop, text);
        return false;
    }
    if (model.empty()) return true;

    struct stat modelStat {};
    if (::stat(model.c_str(), &modelStat) != 0) {
        const int code = errno;
        Line(llError, Format(GetLangString("Unable to set folder date/time attributes \"%s\" "
                                           "(Description: %s, Code: %d).",
                                           "strBackupFolderSetDateTimeError"),
                             {folder, SystemErrorMessage(code), code}));
        return true;
    }
    const timespec times[2] = {modelStat.st_atim, modelStat.st_mtim};
    if (::utimensat(AT_FDCWD, folder.c_str(), times, 0) != 0) {
        const int code = errno;
        Line(llError, Format(GetLangString("Unable to set folder date/time attributes \"%s\" "
                                           "(Description: %s, Code: %d).",
                                           "strBackupFolderSetDateTimeError"),
                             {folder, SystemErrorMessage(code), code}));
    }
    // The owner keeps full access: a folder the run could not write into could not take
    // the files that follow.
    const mode_t mode = (modelStat.st_mode & 07777) | S_IRWXU;
    if (::chmod(folder.c_str(), mode) != 0) {
        const int code = errno;
        Line(llError, Format(GetLangString("Unable to set folder attributes \"%s\" (Description: "
                                           "%s, Code: %d).",
                                           "strBackupFolderSetAttributesError"),
                             {folder, SystemErrorMessage(code), code}));
    }
    return true;
}

}  // namespace qb
