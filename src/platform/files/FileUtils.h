#pragma once
// File and drive facts and operations the run engine relies on: the facts that drive
// the copy decisions (date, size, in use), the throttled copy with its stop check,
// deletion, the trash, folder checks, free space and drive descriptions.
//
// Paths are POSIX byte strings. Symbolic links are never followed: the facts are those
// of the link itself, a link is deleted rather than what it points to, and a link is
// not copied as a file. Nothing here throws; failures come back as results, with the
// errno value and the path concerned in a FileError where one is given.
//
// A "drive" on this system is a mount point ("/", "/media/anna/STICK").

#include <cstdint>
#include <functional>
#include <string>

#include "common/DateTime.h"
#include "common/FileDescriptor.h"
#include "platform/FileAttributes.h"
#include "platform/Mounts.h"

namespace qb {

// What went wrong: the errno value, or kCopyStopped, and the path it concerns.
struct FileError {
    int code = 0;
    std::string path;

    void Set(int errorCode, const std::string& errorPath) {
        code = errorCode;
        path = errorPath;
    }
    void Clear() {
        code = 0;
        path.clear();
    }
};

// The error of a copy that a stop request or the progress callback ended.
constexpr int kCopyStopped = -1;
// The error of a copy whose source was written to (its size or modification time
// changed) while it was copied: the copy would match neither version of the file.
constexpr int kSourceChanged = -2;

// The system's text for an errno value ("No space left on device"); for kCopyStopped,
// "Operation stopped"; for kSourceChanged, "The file changed while it was copied".
std::string SystemErrorMessage(int code);

// --- facts about one entry (one system call each) ---------------------------------

// The last-write time as a local date-time to the millisecond (the precision of a
// date-time and of the index files); 0 for a missing entry, a folder, or a time outside
// the years 1..9999. A change one second after the last one is a change: only where a
// volume keeps two-second times do CompareFileDates' callers round (see there).
TDateTime FileDate(const std::string& path);
// The size in bytes; 0 for a missing entry or a folder.
std::int64_t FileSize(const std::string& path);
// What FileDate, FileSize and "is there a file" tell, from one lookup: a caller that
// needs several of them for one decision asks once.
struct EntryFacts {
    bool exists = false;    // present and not a folder (a symbolic link counts)
    TDateTime date = 0;     // as FileDate
    std::int64_t size = 0;  // as FileSize
    FileTime modified;      // the last-write time as the file system keeps it
};
EntryFacts ReadEntryFacts(const std::string& path);
// The same for the entry `name` of the open folder `folderFd`.
EntryFacts ReadEntryFactsAt(int folderFd, const std::string& name);
// The same from what a folder scan read of the entry.
EntryFacts EntryFactsOf(const FileFacts& facts);
// Orders two modification dates (-1, 0, 1) the way the copy rules need: to the
// millisecond, or, with `twoSecond` (a FAT or exFAT volume on either side, which keeps
// file times in two-second steps), by their two-second steps.
int CompareFileDates(TDateTime a, TDateTime b, bool twoSecond);
// Whether the file system holding `path` (its nearest existing folder) keeps file times
// in two-second steps: FAT and exFAT, also through FUSE.
bool KeepsTwoSecondTimes(const std::string& path);

// Whether the entry has every one of `bits`; when its attributes cannot be read, true
// only for no bits.
bool HasAttributes(const std::string& path, FileAttributes bits);
// Whether the file is open for writing by any process, including this one (a read lease
// is refused). Also true when it cannot be opened at all (missing, no permission). A
// file whose lease this user may not take (somebody else's file) or whose file system
// keeps no leases counts as not in use.
bool FileInUse(const std::string& path);
// The same; when the file is not in use, `opened` keeps it open for reading (without
// the lease, which would hold up any writer), so that a copy of it that follows needs
// not look it up again. Left closed when the file could not be opened.
bool FileInUse(const std::string& path, UniqueFd& opened);

// --- deletion -----------------------------------------------------------------------

// Deletes the file or symbolic link (the read-only attribute does not protect a file
// on this system: deletion is a right of its folder). Folders are refused (EISDIR).
bool DeleteFileForced(const std::string& path, FileError* error = nullptr);

enum class RecycleOutcome { Trashed, DeletedPermanently };
// Moves the file (or folder, or link) to the desktop trash of its volume. On a volume
// that offers no trash the entry is deleted permanently, as deleting to the Recycle Bin
// does on a drive without one; `outcome` tells which happened so that the caller can
// say so.
bool RecycleFile(const std::string& path, FileError* error = nullptr,
                 RecycleOutcome* outcome = nullptr);

// Deletes the folder (a trailing "/" is ignored) with everything in it, permanently.
// Links inside are removed, never followed; folders of ours without write permission
// are opened up to be emptied; the walk does not enter another mounted volume (EXDEV)
// and refuses "/" and an empty path (EINVAL). A link given as the folder is removed
// itself. Goes on after a failure and reports the first.
bool DeleteFolder(const std::string& folder, FileError* error = nullptr);

// Whether the folder tree holds nothing but plain folders: every entry, at any depth,
// is a folder that is neither hidden nor read-only. So DeleteFolder on a folder that
// passes cannot lose a file. False when the folder or one below cannot be read.
bool FolderHasNoFiles(const std::string& folder);

// Whether `path` names a folder the program may use: a non-empty absolute path without
// NUL bytes and without empty components ("//"), that exists as a folder (a link to one
// counts) or, with `create`, was created with every missing parent.
bool ValidFolder(const std::string& path, bool create, FileError* error = nullptr);

// --- volumes ------------------------------------------------------------------------

// The bytes available to this user on the volume that holds `path` (its nearest
// existing folder); INT64_MAX, read as unlimited, when it cannot be told.
std::int64_t FreeSpace(const std::string& path);
// Whether the volume of `mountPoint` is mounted read-only. `mountPoint` must be an
// absolute path ("Invalid drive path" otherwise, a programming error: asserted,
// false in release builds).
bool DriveReadOnly(const std::string& mountPoint);
// Whether a volume is mounted at exactly `mountPoint` and answers a size query.
bool DrivePresent(const std::string& mountPoint);
// "Removable", "Fixed", "Network", "CDROM", "RAM" for the drive type codes 2 to 6 (their
// low 7 bits), "Unknown" for anything else.
std::string DriveTypeName(int type);

// What the task properties dialog shows of a drive.
struct DriveDescription {
    std::string Letter;    // the mount point: this system's drive letter
    std::string TypeName;  // DriveTypeName of its type
    std::string Access;    // "R/O" or "R/W"; empty when not present
    std::int64_t Size = 0;
    std::int64_t Free = 0;
    std::uint32_t Serial = 0;
    std::string Label;
    bool Present = false;
};
// Describes the drive mounted at `mountPoint`; when none is, only Letter and TypeName
// are filled.
DriveDescription DescribeDrive(const std::string& mountPoint);

// --- copying and checksums ------------------------------------------------------------

// Monotonic time as the rate limit sees it; tests pass a clock that moves when waited on.
class CopyClock {
  public:
    virtual ~CopyClock() = default;
    virtual std::int64_t NowMilliseconds() = 0;
    virtual void Wait(std::int64_t milliseconds) = 0;
};

class TransferRateLimit;

struct CopyOptions {
    // Bytes per second, or negative for no limit. 0 cannot be met and is refused
    // (EINVAL). Below 256 KiB the copy goes in blocks of one second's quota.
    std::int64_t rateLimit = -1;
    // The run's limit, shared with its other transfers; when set, it replaces rateLimit.
    TransferRateLimit* sharedRate = nullptr;
    // Clears the source's archive attribute once the copy is complete.
    bool clearArchive = false;
    // Told the source's size and the bytes copied so far after every block; false stops
    // the copy.
    std::function<bool(std::int64_t size, std::int64_t copied)> progress;
    // Asked after every block and while waiting for the rate limit; true stops the copy.
    // The place where a suspended run may park.
    std::function<bool()> stopRequested;
    CopyClock* clock = nullptr;  // null: the steady clock
};

// Copies the regular file `source` to `destination`, which it creates (an entry already
// there is deleted first; a folder there is an error, EISDIR). The new file is private
// (0600) while it is written and gets the source's permission bits, its access and
// modification times and, when the program runs as root, its owner at the end.
//
// Contract: true means `destination` is complete and closed, a copy of the source as
// it was when the copy began and still is. On false, `error` says why (kCopyStopped for
// a stop, kSourceChanged for a source written to meanwhile) and nothing is left at
// `destination`: a partly written file is removed. Writing to a temporary name and renaming it over
// the old copy is the caller's part. Refused with EINVAL: the same file as source and destination
// (also through another spelling or a hard link), a rate limit of 0, a source that is not a regular
// file (ELOOP for a symbolic link, EISDIR for a folder).
//
// Without a rate limit the kernel copies (copy_file_range: no data through user space,
// a reflink where the file system can); with one, blocks are read and written through
// one buffer per thread of at most 256 KiB. Either way the source is dropped from the
// page cache afterwards, so a backup does not push the user's working set out.
bool CopyFileThrottled(const std::string& source, const std::string& destination,
                       const CopyOptions& options, FileError& error);
// The same copy into a new file `name` of the open folder `folderFd`, which it creates
// and never replaces: EEXIST when the name is taken, and the caller picks another. When
// `opened` holds the source open for reading already (FileInUse), the copy reads it;
// otherwise `source` is opened. `destination` names the new file in `error`.
bool CopyFileIntoFolder(const std::string& source, UniqueFd opened, int folderFd,
                        const std::string& name, const std::string& destination,
                        const CopyOptions& options, FileError& error);

// The CRC-32 of the file's bytes (the ZIP one, zlib's crc32); 0 for an empty file or
// one that cannot be read (then with the reason in `error`).
std::uint32_t FileCrc32(const std::string& path, FileError* error = nullptr);
// Whether both files could be read and have the same CRC-32. Two unreadable files are
// not equal: a check that could not read is no proof.
bool FilesEqualByCrc(const std::string& a, const std::string& b);

}  // namespace qb
