#include "platform/files/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/FileDescriptor.h"
#include "platform/Trash.h"

namespace qb {

namespace {

bool Fail(FileError* error, int code, const std::string& path) {
    if (error) error->Set(code, path);
    return false;
}

}  // namespace

std::string SystemErrorMessage(int code) {
    if (code == kCopyStopped) return "Operation stopped";
    if (code == kSourceChanged) return "The file changed while it was copied";
    char buffer[256];
    // The GNU strerror_r, which may answer with a static text instead of the buffer.
    return ::strerror_r(code, buffer, sizeof buffer);
}

EntryFacts ReadEntryFacts(const std::string& path) {
    return ReadEntryFactsAt(AT_FDCWD, path);
}

EntryFacts ReadEntryFactsAt(int folderFd, const std::string& name) {
    EntryFacts facts;
    struct stat st;
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
        return facts;
    }
    facts.exists = true;
    facts.modified = FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    facts.date = UnixToDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    facts.size = st.st_size;
    return facts;
}

EntryFacts EntryFactsOf(const FileFacts& scanned) {
    EntryFacts facts;
    if (scanned.IsFolder()) return facts;
    facts.exists = true;
    facts.modified = scanned.modified;
    facts.date = UnixToDateTime(scanned.modified.sec, scanned.modified.nsec);
    facts.size = scanned.size;
    return facts;
}

int CompareFileDates(TDateTime a, TDateTime b, bool twoSecond) {
    if (twoSecond) return CompareDateTime(TwoSecondStepOf(a), TwoSecondStepOf(b));
    return CompareDateTime(a, b);
}

bool KeepsTwoSecondTimes(const std::string& path) {
    const std::vector<MountEntry> table = ReadMountTable();
    const MountEntry* mount = FindMountOfPath(table, path);
    return mount != nullptr && KeepsTwoSecondTimes(*mount);
}

TDateTime FileDate(const std::string& path) {
    return ReadEntryFacts(path).date;
}

std::int64_t FileSize(const std::string& path) {
    return ReadEntryFacts(path).size;
}

bool HasAttributes(const std::string& path, FileAttributes bits) {
    FileFacts facts;
    // The archive stamp costs one more call; read it only when it is asked about.
    ReadArchive archive = (bits & faArchive) ? ReadArchive::Read : ReadArchive::Skip;
    if (!ReadFileFacts(path, facts, nullptr, archive)) return bits == 0;
    return (facts.attributes & bits) == bits;
}

bool FileInUse(const std::string& path) {
    UniqueFd unused;
    return FileInUse(path, unused);
}

bool FileInUse(const std::string& path, UniqueFd& opened) {
    opened.Reset();
    // Non-blocking, so that a file under somebody's write lease or a fifo cannot hang
    // the run.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    // A file that cannot be opened at all (no permission, vanished) is not "in use": the
    // copy that follows reports the real reason as an error instead of a skip warning.
    // A symbolic link is copied as a link; nobody has a link open for writing.
    if (!fd) return false;
    // While we hold the lease, a writer opening the file makes the kernel tell us by a
    // signal, SIGIO unless another is set, and SIGIO would end the program. SIGURG,
    // which nothing here handles, is ignored by default. Closing releases the lease.
    ::fcntl(fd.Get(), F_SETSIG, SIGURG);
    if (::fcntl(fd.Get(), F_SETLEASE, F_RDLCK) == 0) {
        if (::fcntl(fd.Get(), F_SETLEASE, F_UNLCK) == 0) opened = std::move(fd);
        return false;
    }
    // EAGAIN: open for writing somewhere. EACCES, EINVAL: a lease that cannot be taken
    // here says nothing either way.
    return errno == EAGAIN;
}

bool DeleteFileForced(const std::string& path, FileError* error) {
    if (::unlink(path.c_str()) == 0) return true;
    int err = errno;
    if (err != EACCES) return Fail(error, err, path);
    // Here it is the folder's missing write permission that protects the file, as the
    // read-only attribute would elsewhere: lift it for the moment when the folder is ours.
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!dir || ::fstat(dir.Get(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & S_IWUSR) != 0 || ::fchmod(dir.Get(), (st.st_mode & 07777) | S_IWUSR) != 0) {
        return Fail(error, err, path);
    }
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    bool deleted = ::unlinkat(dir.Get(), name.c_str(), 0) == 0;
    err = errno;
    ::fchmod(dir.Get(), st.st_mode & 07777);
    return deleted || Fail(error, err, path);
}

bool RecycleFile(const std::string& path, FileError* error, RecycleOutcome* outcome) {
    int code = 0;
    switch (MoveToTrash(path, &code)) {
        case TrashStatus::Trashed:
            if (outcome) *outcome = RecycleOutcome::Trashed;
            return true;
        case TrashStatus::NoTrash: {
            if (outcome) *outcome = RecycleOutcome::DeletedPermanently;
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0) return Fail(error, errno, path);
            return S_ISDIR(st.st_mode) ? DeleteFolder(path, error) : DeleteFileForced(path, error);
        }
        case TrashStatus::Failed:
            break;
    }
    return Fail(error, code, path);
}

}  // namespace qb
