#pragma once
// What a storage offers the shared policy of kept copies and obsolete files: the plain
// operations on its files and folders, with no decision and no log line of their own
// beyond what the medium itself needs (an FTP server's retries). Paths are full paths in
// the storage's own spelling; a folder path ends in "/". Every operation that writes,
// renames or deletes refuses a path outside the storage's roots (StorageContainment.h).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/Storage.h"

namespace qb {

struct VolumeEntry {
    std::string Name;
    std::int64_t Size = -1;
    bool IsFolder = false;
};

// Why an operation failed: a system error code (0 where the medium has none) and the
// text that describes it.
struct VolumeError {
    int Code = 0;
    std::string Description;
};

class StorageVolume {
  public:
    virtual ~StorageVolume() = default;

    // The folders the files of `side` lie below, each ending in "/"; an index entry of
    // that side names a file below one of them. Empty when the storage never touches
    // that side (an FTP storage and the sources).
    virtual std::vector<std::string> SideRoots(TDirection side) = 0;
    // The versions archive folder and the deleted-files archive folder of the task, in
    // the storage's spelling, each ending in "/".
    virtual std::string VersionsArchiveFolder() = 0;
    virtual std::string DeletedFilesArchiveFolder() = 0;

    // Whether a file (not a folder) is at `path`.
    virtual bool FileExists(const std::string& path) = 0;
    // The entries of `folder`; false when it cannot be listed.
    virtual bool ListFolder(const std::string& folder, std::vector<VolumeEntry>& entries) = 0;
    // Makes `folder` and its missing parents exist.
    virtual bool MakeFolders(const std::string& folder, VolumeError& error) = 0;
    // Renames a file; never replaces an existing one.
    virtual bool RenameFile(const std::string& from, const std::string& to, VolumeError& error) = 0;
    virtual bool DeleteFile(const std::string& path, VolumeError& error) = 0;
    // Removes `folder`, which the caller found empty.
    virtual bool RemoveFolder(const std::string& folder, VolumeError& error) = 0;
    // Whether deleted files can go to a trash; without one a "recycled" file is deleted.
    virtual bool HasTrash() const = 0;
    // Moves a file to the trash; `permanently` tells when the volume had none after all.
    virtual bool TrashFile(const std::string& path, VolumeError& error, bool& permanently) = 0;
};

}  // namespace qb
