// Free space and drive descriptions, over statvfs and the mount table.

#include <sys/statvfs.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "common/Utils.h"
#include "platform/files/FileUtils.h"

namespace qb {

namespace {

// Reports free space and descriptions of mounted drives from statvfs and the mount table. Byte
// counts are block counts times the fragment size, capped at kUnlimited, which FreeSpace also
// returns when no volume can be found, so an unknown volume never looks full. DrivePresent and
// DescribeDrive accept only paths starting with '/' that the mount table lists as a mount point.
constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

// blocks × block size, saturated at the largest signed 64-bit value.
std::int64_t Bytes(std::uint64_t blocks, std::uint64_t blockSize) {
    // Dividing first avoids the overflow of the product; e.g. with 4096-byte blocks anything above
    // about 2.25e15 blocks saturates. A block size of 0 gives 0.
    if (blockSize != 0 && blocks > static_cast<std::uint64_t>(kUnlimited) / blockSize) {
        return kUnlimited;
    }
    return static_cast<std::int64_t>(blocks * blockSize);
}

// statvfs of `path` or, while it does not exist yet, of its nearest existing parent:
// a destination folder still to be created lies on the volume of its parent.
bool VolumeOf(const std::string& path, struct statvfs& vfs) {
    std::string probe = path.empty() ? std::string(".") : path;
    for (;;) {
        if (::statvfs(probe.c_str(), &vfs) == 0) return true;
        // Only a missing path or a non-folder component moves on to the parent; other errors such
        // as EACCES fail at once.
        if (errno != ENOENT && errno != ENOTDIR) return false;
        std::string trimmed = ExcludeTrailingSlash(probe);
        auto slash = trimmed.rfind('/');
        if (trimmed == "/" || trimmed == ".") return false;
        // Example: "/a/b/" trims to "/a/b", then "/a", then "/"; a relative "x" becomes "."; once
        // "/" or "." itself fails, the search gives up.
        probe = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
    }
}

bool IsDriveSpecification(const std::string& mountPoint) {
    return !mountPoint.empty() && mountPoint[0] == '/';
}

}  // namespace

std::int64_t FreeSpace(const std::string& path) {
    struct statvfs vfs;
    if (!VolumeOf(path, vfs)) return kUnlimited;
    return Bytes(vfs.f_bavail, vfs.f_frsize);
}

bool DriveReadOnly(const std::string& mountPoint) {
    // Checked in debug builds only; in release a relative path just answers false.
    assert(IsDriveSpecification(mountPoint) && "Invalid drive path");
    if (!IsDriveSpecification(mountPoint)) return false;
    struct statvfs vfs;
    return ::statvfs(mountPoint.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

bool DrivePresent(const std::string& mountPoint) {
    if (!IsDriveSpecification(mountPoint)) return false;
    auto table = ReadMountTable();
    struct statvfs vfs;
    return FindMountAt(table, mountPoint) && ::statvfs(mountPoint.c_str(), &vfs) == 0;
}

std::string DriveTypeName(int type) {
    // Only the low seven bits select the type name; higher bits are ignored.
    switch (type & 0x7F) {
        case kDriveRemovable:
            return "Removable";
        case kDriveFixed:
            return "Fixed";
        case kDriveRemote:
            return "Network";
        case kDriveCdRom:
            return "CDROM";
        case kDriveRamDisk:
            return "RAM";
        default:
            return "Unknown";
    }
}

DriveDescription DescribeDrive(const std::string& mountPoint) {
    DriveDescription drive;
    drive.Letter = mountPoint;
    auto table = ReadMountTable();
    const MountEntry* mount =
        IsDriveSpecification(mountPoint) ? FindMountAt(table, mountPoint) : nullptr;
    drive.TypeName = DriveTypeName(mount ? DriveTypeOf(*mount) : kDriveNoRootDir);
    struct statvfs vfs;
    // Without a mount entry or statvfs result the description carries only Letter and TypeName and
    // is not marked present.
    if (!mount || ::statvfs(mountPoint.c_str(), &vfs) != 0) return drive;
    drive.Access = (vfs.f_flag & ST_RDONLY) ? "R/O" : "R/W";
    drive.Size = Bytes(vfs.f_blocks, vfs.f_frsize);
    drive.Free = Bytes(vfs.f_bavail, vfs.f_frsize);
    VolumeIdentity identity = ReadVolumeIdentity(*mount);
    drive.Serial = identity.serial;
    drive.Label = identity.label;
    drive.Present = true;
    return drive;
}

}  // namespace qb
