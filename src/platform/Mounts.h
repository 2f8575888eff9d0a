#pragma once
// The mounted volumes as this process sees them (/proc/self/mountinfo) and what kind of
// drive each is: the Linux side of drive types, drive presence and volume labels and
// serial numbers. A "drive" here is a mount point.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// Drive type codes, numbered as the classic drive-type query numbers them so that stored
// data and texts keyed by them read the same.
enum DriveType : int {
    kDriveUnknown = 0,    // a pseudo file system (proc, sysfs, cgroup ...)
    kDriveNoRootDir = 1,  // nothing is mounted there
    kDriveRemovable = 2,  // the block device reports removable media
    kDriveFixed = 3,
    kDriveRemote = 4,  // network file systems
    kDriveCdRom = 5,   // optical media: iso9660/udf or an sr device
    kDriveRamDisk = 6  // tmpfs, ramfs
};

// One line of /proc/self/mountinfo.
struct MountEntry {
    int id = 0;
    int parentId = 0;
    unsigned major = 0;      // st_dev of the file system (anonymous, major 0, for btrfs,
    unsigned minor = 0;      // tmpfs, network file systems ...)
    std::string root;        // the part of the file system mounted here
    std::string mountPoint;  // absolute, escapes decoded
    std::string mountOptions;
    std::string fsType;  // "fuse.sshfs" for FUSE file systems with a subtype
    std::string source;  // "/dev/sdb1", "server:/export", "tmpfs" ...
    std::string superOptions;
    bool readOnly = false;  // mounted read-only ("ro" among the mount options)
};

// Parses mountinfo text; lines that do not have the documented shape are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// The mount table of this process. Empty with errno in `error` when it cannot be read.
std::vector<MountEntry> ReadMountTable(int* error = nullptr);

// The visible mount exactly at `mountPoint` (trailing "/" ignored): the last one mounted
// there when several are stacked. Null when `mountPoint` is not a mount point.
const MountEntry* FindMountAt(const std::vector<MountEntry>& table, std::string_view mountPoint);
// The mount whose mount point is the longest prefix of the absolute `path` (compared by
// whole components, not following links). Null only for a relative path or an empty table.
const MountEntry* FindMountHolding(const std::vector<MountEntry>& table, std::string_view path);
// The mount that holds `path`, which need not exist: the mount of its nearest existing
// folder, resolved to its real path. A symbolic link at the end is not followed. Null
// with errno in `error` when no part of the path can be resolved.
const MountEntry* FindMountOfPath(const std::vector<MountEntry>& table, const std::string& path,
                                  int* error = nullptr);

bool IsNetworkFileSystem(std::string_view fsType);

// The drive type of a mounted volume. Block devices are looked up below `sysRoot`
// (/sys/dev/block/MAJ:MIN, whose "removable" file, or the whole disk's for a partition,
// says whether the medium is removable).
int DriveTypeOf(const MountEntry& mount, const std::string& sysRoot = "/sys");
// The drive type of the volume that holds `path` (its nearest existing folder); a path
// that cannot be placed on any mount gives kDriveNoRootDir.
int DriveTypeOfPath(const std::string& path);

// The label and serial number of a mounted volume, read from its block device with
// libblkid, falling back to udev's /dev/disk/by-label and by-uuid links when the device
// cannot be read (no permission). Volumes without a block device (network, tmpfs) have
// neither.
struct VolumeIdentity {
    std::string label;
    std::string uuid;  // as blkid prints it, "" when unknown
    std::uint32_t serial = 0;
    std::string type;  // the file system blkid found on the device; "" when not read
};
VolumeIdentity ReadVolumeIdentity(const MountEntry& mount);

// Whether the mounted file system keeps file times in two-second steps (FAT, exFAT;
// a FUSE block mount is asked of its device).
bool KeepsTwoSecondTimes(const MountEntry& mount);

// What tells one volume from another for as long as it exists: "UUID=<uuid>" of its
// file system, or, for a volume without one (network shares, tmpfs), its type, source
// and mount point. Empty when no mount holds `path` (its nearest existing folder).
std::string VolumeIdentityOfPath(const std::string& path);

// The folders in which the system mounts volumes: /media, /mnt and /run/media.
const std::vector<std::string>& MountPointFolders();
// Where making the missing folders of `folder` would have to begin inside a mount-point
// folder (one of `mountPointFolders`, or a folder below it that no volume of its own is
// mounted on): the existing folder the first missing one would be made in. Such a folder
// stands for a disk that is not mounted, and filling it would fill the disk of the
// mount-point folder instead. Empty when `folder` exists or may be made.
std::string MissingFolderOnMountPointFolder(
    const std::string& folder,
    const std::vector<std::string>& mountPointFolders = MountPointFolders());

// The 32-bit volume serial number of a file system UUID: for FAT and exFAT the UUID
// "ABCD-1234" without its hyphen; for NTFS the low 32 bits of its 64-bit serial (the last
// 8 of its 16 hex digits), as other systems show it; for any other file system the first
// 8 hex digits of the UUID. 0 when the UUID holds too few hex digits.
std::uint32_t SerialFromUuid(std::string_view uuid, std::string_view fsType);

}  // namespace qb
