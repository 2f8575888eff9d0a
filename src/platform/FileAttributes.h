#pragma once
// The file attributes the program reasons about, mapped onto what a Linux file system
// records:
//   read-only   the owner's write permission bit is clear
//   hidden      the name starts with "."
//   system      the entry is neither a regular file nor a folder (symbolic link, device,
//               pipe, socket)
//   archive     "changed since it was last copied with the archive bit cleared": the
//               extended attribute user.quillbarrow.archived holds "<mtime_ns>:<size>" of
//               the file as it was copied; the bit counts as set when that stamp is absent
//               or no longer matches the file. Without user xattrs it is always set.
//   compressed, encrypted   statx STATX_ATTR_COMPRESSED / STATX_ATTR_ENCRYPTED
// The bit values are the classic ones so that code and stored data written with them
// in mind (for example "the archive bit 0x20") read naturally.
// Symbolic links are never followed: the facts are those of the link itself.

#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

using FileAttributes = std::uint32_t;

constexpr FileAttributes faReadOnly = 0x0001;
constexpr FileAttributes faHidden = 0x0002;
constexpr FileAttributes faSystem = 0x0004;
constexpr FileAttributes faDirectory = 0x0010;
constexpr FileAttributes faArchive = 0x0020;
constexpr FileAttributes faCompressed = 0x0800;
constexpr FileAttributes faEncrypted = 0x4000;

// The extended attribute that records "copied with the archive bit cleared".
extern const char* const kArchivedXattrName;

// A point in time as the file system keeps it: seconds since the Unix epoch (UTC).
struct FileTime {
    std::int64_t sec = 0;
    std::int64_t nsec = 0;
};

// What one lookup of a directory entry tells about it.
struct FileFacts {
    std::uint32_t mode = 0;  // st_mode: type and permission bits
    FileAttributes attributes = 0;
    // False when the entry was read without its archive stamp (ReadArchive::Skip); the
    // faArchive bit is then reported set, the state of a file never copied.
    bool archiveKnown = true;
    std::int64_t size = 0;
    // The birth time where the file system records it, else the last-write time.
    FileTime created;
    FileTime modified;
    FileTime accessed;

    bool IsFolder() const { return (attributes & faDirectory) != 0; }
    bool IsRegularFile() const;
};

// One entry of a folder as the scanner and the file filters see it.
struct DirEntry {
    std::string name;  // the last path component, bytes as the file system has them
    FileFacts facts;

    bool IsFolder() const { return facts.IsFolder(); }
};

// Whether a lookup also reads the archive stamp (one more system call per regular file).
enum class ReadArchive { Read, Skip };

// Fills `facts` for `path` (not following a final symbolic link). False on failure with
// the errno value in `error` when given.
bool ReadFileFacts(const std::string& path, FileFacts& facts, int* error = nullptr,
                   ReadArchive archive = ReadArchive::Read);
// The same for `name` inside the open folder `dirFd`: the scanner's cheap form, one
// statx per entry (plus one xattr read for a regular file when the archive bit is read).
bool ReadFileFactsAt(int dirFd, const char* name, FileFacts& facts, int* error = nullptr,
                     ReadArchive archive = ReadArchive::Read);

// The attribute set of `path` (0 with *ok false when it cannot be read).
FileAttributes ReadFileAttributes(const std::string& path, bool* ok = nullptr);

// The bits that follow from a stat result and the entry's name alone (everything but
// faArchive): `statxAttributes` are statx's stx_attributes masked by stx_attributes_mask.
FileAttributes AttributesFromStat(std::uint32_t mode, std::string_view name,
                                  std::uint64_t statxAttributes = 0);

// Whether the regular file `path` has the archive bit, i.e. has changed (or was never
// copied with the bit cleared) since its stamp was written. Folders, links and other
// entries that are not regular files never have it; a path that cannot be looked up
// reports true (it counts as changed).
bool HasArchiveAttribute(const std::string& path);

// Clears the archive bit of the regular file `path`: stamps it with the last-write time
// and size it had when it was copied (`copiedModified`, `copiedSize`). A file changed
// after the copy therefore keeps its archive bit. A read-only file is stamped too (its
// owner write bit is lifted for the moment and put back). On a file system without user
// extended attributes this is a no-op that succeeds. False with errno in `error`.
bool ClearArchiveAttribute(const std::string& path, const FileTime& copiedModified,
                           std::int64_t copiedSize, int* error = nullptr);
// The same with the file's present last-write time and size.
bool ClearArchiveAttribute(const std::string& path, int* error = nullptr);
// Sets the archive bit again (removes the stamp). A missing stamp is success.
bool SetArchiveAttribute(const std::string& path, int* error = nullptr);

// Makes a file or folder read-only (every write permission bit cleared) or writable
// again (the owner write bit set; group and others keep theirs). Not for symbolic
// links, whose permissions mean nothing: false with EINVAL.
bool SetReadOnlyAttribute(const std::string& path, bool readOnly, int* error = nullptr);

}  // namespace qb
