/*
 * Parses /proc/self/mountinfo into MountEntry records and answers questions about them: which
 * mount holds a path, what kind of drive is behind it, its label, UUID and serial, and whether it
 * keeps two-second timestamps. ParseMountInfo and ParseLine only parse text, and the Find
 * functions only scan a table they are given. DriveTypeOf and ReadVolumeIdentity find an entry's
 * block device, from its /dev source node or from mountinfo's device numbers. Then they consult
 * sysfs, libblkid, or the udev links under /dev/disk.
 */
#include "platform/Mounts.h"

#include <blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace qb {

namespace {

bool SetError(int* error, int code) {
    if (error) *error = code;
    return false;
}

// mountinfo writes blank, tab, newline and backslash in paths as "\ooo" octal escapes.
std::string Unescape(std::string_view field) {
    // Only a backslash followed by exactly three octal digits, the first no higher than 3, is
    // decoded. Example: "\040" gives 0*64 + 4*8 + 0 = 32. Anything else is copied unchanged.
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool ParseInt(std::string_view text, long long& value) {
    // Digits only, with no sign. The 18-digit limit keeps the value under 10^18, well inside long
    // long, so it cannot overflow.
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Options are matched whole, comma by comma: "ro" matches in "rw,ro" but not in "rootcontext=x".
bool HasOption(std::string_view options, std::string_view wanted) {
    while (!options.empty()) {
        auto comma = options.find(',');
        if (options.substr(0, comma) == wanted) return true;
        if (comma == std::string_view::npos) break;
        options.remove_prefix(comma + 1);
    }
    return false;
}

// Returns false for a line without the "-" separator plus the type and source after it, for bad
// numbers, or for a mount point that does not start with '/'; the caller then skips that line.
bool ParseLine(std::string_view line, MountEntry& entry) {
    // Fields are separated by single blanks (blanks inside them are escaped), so an
    // empty source shows as two blanks in a row and must stay an empty field.
    std::vector<std::string_view> fields;
    for (;;) {
        auto blank = line.find(' ');
        fields.push_back(line.substr(0, blank));
        if (blank == std::string_view::npos) break;
        line.remove_prefix(blank + 1);
    }
    // Six fixed fields, any number of optional ones, "-", then type, source, options.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size()) return false;
    long long id = 0, parent = 0, major = 0, minor = 0;
    // The third field is "major:minor"; for example "8:1" gives major 8 and minor 1.
    auto colon = fields[2].find(':');
    if (!ParseInt(fields[0], id) || !ParseInt(fields[1], parent) ||
        colon == std::string_view::npos || !ParseInt(fields[2].substr(0, colon), major) ||
        !ParseInt(fields[2].substr(colon + 1), minor)) {
        return false;
    }
    if (fields[4].empty() || fields[4][0] != '/') return false;
    entry.id = static_cast<int>(id);
    entry.parentId = static_cast<int>(parent);
    entry.major = static_cast<unsigned>(major);
    entry.minor = static_cast<unsigned>(minor);
    entry.root = Unescape(fields[3]);
    entry.mountPoint = Unescape(fields[4]);
    entry.mountOptions = std::string(fields[5]);
    entry.fsType = Unescape(fields[dash + 1]);
    entry.source = Unescape(fields[dash + 2]);
    // Super options may be missing, and they are stored empty then.
    entry.superOptions = dash + 3 < fields.size() ? std::string(fields[dash + 3]) : std::string();
    entry.readOnly = HasOption(entry.mountOptions, "ro");
    return true;
}

std::string_view WithoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Whether `path` lies in `mountPoint` (component-wise: /mnt/a does not hold /mnt/ab).
bool Holds(std::string_view mountPoint, std::string_view path) {
    // Example: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab", because the character after the prefix
    // must be '/' or the path must end there.
    if (mountPoint == "/") return true;
    if (path.substr(0, mountPoint.size()) != mountPoint) return false;
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

bool ReadSmallFile(const std::string& path, std::string& text) {
    // A single read of at most 256 bytes; a failed read yields false, and an empty file yields an
    // empty string.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n < 0) return false;
    text.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

bool ContainsType(std::string_view fsType, std::initializer_list<std::string_view> types) {
    for (auto t : types) {
        if (fsType == t) return true;
    }
    return false;
}

bool IsPseudoFileSystem(std::string_view fsType) {
    return ContainsType(
        fsType,
        {"proc",      "sysfs",   "devtmpfs",    "devpts",   "cgroup", "cgroup2",    "mqueue",
         "debugfs",   "tracefs", "securityfs",  "pstore",   "bpf",    "configfs",   "fusectl",
         "hugetlbfs", "autofs",  "binfmt_misc", "efivarfs", "nsfs",   "rpc_pipefs", "selinuxfs"});
}

// The block device behind a mount: the source's device node when it is one (btrfs
// reports an anonymous st_dev in mountinfo), else mountinfo's device numbers.
bool BlockDeviceOf(const MountEntry& mount, unsigned& major, unsigned& minor) {
    struct stat st;
    // Only a source under /dev/ that stat shows to be a block device is used; otherwise major 0
    // means no real device stands behind the mount.
    if (mount.source.rfind("/dev/", 0) == 0 && ::stat(mount.source.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode)) {
        major = ::major(st.st_rdev);
        minor = ::minor(st.st_rdev);
        return true;
    }
    if (mount.major == 0) return false;
    major = mount.major;
    minor = mount.minor;
    return true;
}

std::string SysBlockPath(const std::string& sysRoot, unsigned major, unsigned minor) {
    return sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
}

// The kernel's name of a block device ("sdb1", "sr0"), from its uevent file.
std::string DeviceName(const std::string& sysBlock) {
    // Example: a line "DEVNAME=sdb1" yields "sdb1"; 8 is the length of "DEVNAME=".
    std::string text;
    if (!ReadSmallFile(sysBlock + "/uevent", text)) return {};
    auto at = text.find("DEVNAME=");
    if (at == std::string::npos) return {};
    auto end = text.find('\n', at);
    return text.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
}

bool IsRemovableDevice(const std::string& sysBlock) {
    std::string text;
    // A partition has no "removable" of its own: the whole disk, its parent, has it.
    if (::access((sysBlock + "/partition").c_str(), F_OK) == 0) {
        if (!ReadSmallFile(sysBlock + "/../removable", text)) return false;
    } else if (!ReadSmallFile(sysBlock + "/removable", text)) {
        return false;
    }
    return !text.empty() && text[0] == '1';
}

// The device node to probe for label and UUID.
std::string DeviceNode(const MountEntry& mount) {
    unsigned major = 0, minor = 0;
    if (!BlockDeviceOf(mount, major, minor)) return {};
    // A /dev source is probed as given; otherwise the node name comes from sysfs, and an unknown
    // name gives an empty path.
    if (mount.source.rfind("/dev/", 0) == 0) return mount.source;
    std::string name = DeviceName(SysBlockPath("/sys", major, minor));
    return name.empty() ? std::string() : "/dev/" + name;
}

bool ProbeWithBlkid(const std::string& device, VolumeIdentity& identity, std::string& fsType) {
    // Any value of LABEL, UUID or TYPE that the probe does not find leaves the matching output as
    // it was, so the caller's defaults survive. The probe is freed on both paths.
    blkid_probe probe = ::blkid_new_probe_from_filename(device.c_str());
    if (!probe) return false;
    ::blkid_probe_enable_superblocks(probe, 1);
    ::blkid_probe_set_superblocks_flags(probe,
                                        BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    bool found = ::blkid_do_safeprobe(probe) == 0;
    if (found) {
        const char* value = nullptr;
        std::size_t length = 0;
        if (::blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value) {
            identity.label = value;
        }
        if (::blkid_probe_lookup_value(probe, "UUID", &value, &length) == 0 && value) {
            identity.uuid = value;
        }
        if (::blkid_probe_lookup_value(probe, "TYPE", &value, &length) == 0 && value) {
            fsType = value;
        }
    }
    ::blkid_free_probe(probe);
    return found;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// udev writes unsafe characters of a label as "\xNN" in the link's name.
std::string DecodeUdevName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Example: "\x20" gives 2*16 + 0 = 32; a backslash not followed by 'x' and two hex digits
        // is copied as is.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            HexValue(name[i + 2]) >= 0 && HexValue(name[i + 3]) >= 0) {
            out += static_cast<char>(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// The name of the link in `folder` that points at the device `rdev`.
std::string UdevLinkTo(const char* folder, dev_t rdev) {
    // The unique_ptr closes the folder on every return.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder), ::closedir);
    if (!dir) return {};
    while (dirent* entry = ::readdir(dir.get())) {
        // Skips every dot-name, "." and ".." among them.
        if (entry->d_name[0] == '.') continue;
        struct stat st;
        // Flag 0 follows the link, so st_rdev is that of the device it points to. The first match
        // in readdir order wins.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) == 0 && S_ISBLK(st.st_mode) &&
            st.st_rdev == rdev) {
            return DecodeUdevName(entry->d_name);
        }
    }
    return {};
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> table;
    // Lines that fail to parse are skipped rather than failing the whole table. A last line
    // without a newline is still parsed.
    while (!text.empty()) {
        auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        MountEntry entry;
        if (ParseLine(line, entry)) table.push_back(std::move(entry));
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    return table;
}

std::vector<MountEntry> ReadMountTable(int* error) {
    // On failure, returns an empty table and stores errno in *error if error is not null.
    int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, errno);
        return {};
    }
    std::string text;
    char buffer[16384];
    // Reads in 16 KiB pieces until read returns 0, so a table of any size is read whole; EINTR
    // retries.
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError(error, errno);
            ::close(fd);
            return {};
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ParseMountInfo(text);
}

const MountEntry* FindMountAt(const std::vector<MountEntry>& table, std::string_view mountPoint) {
    mountPoint = WithoutTrailingSlashes(mountPoint);
    const MountEntry* found = nullptr;
    // The whole table is scanned, so among mounts stacked on one point the last, the visible one,
    // is returned.
    for (const auto& entry : table) {
        if (entry.mountPoint == mountPoint) found = &entry;
    }
    return found;
}

const MountEntry* FindMountHolding(const std::vector<MountEntry>& table, std::string_view path) {
    path = WithoutTrailingSlashes(path);
    // Relative or empty paths find nothing; FindMountOfPath makes paths absolute first.
    if (path.empty() || path[0] != '/') return nullptr;
    const MountEntry* found = nullptr;
    for (const auto& entry : table) {
        // ">=" so that of mounts stacked on one point the last, the visible one, wins.
        if (Holds(entry.mountPoint, path) &&
            (!found || entry.mountPoint.size() >= found->mountPoint.size())) {
            found = &entry;
        }
    }
    return found;
}

// Resolves the path with realpath. When that fails with ENOENT or ENOTDIR, it drops the last
// component and tries again. So a path that does not exist yet is placed on the mount of its
// nearest existing ancestor.
const MountEntry* FindMountOfPath(const std::vector<MountEntry>& table, const std::string& path,
                                  int* error) {
    if (path.empty()) {
        SetError(error, ENOENT);
        return nullptr;
    }
    std::string probe = path;
    if (probe[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) {
            SetError(error, errno);
            return nullptr;
        }
        probe = std::string(cwd) + "/" + probe;
    }
    probe = std::string(WithoutTrailingSlashes(probe));
    // A final symbolic link lives on its folder's mount, wherever it points.
    struct stat st;
    // A final symbolic link skips realpath on the first pass, so the lookup starts at the folder
    // that holds the link.
    bool startAtParent = ::lstat(probe.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    for (bool first = true;; first = false) {
        if (!(first && startAtParent)) {
            char resolved[PATH_MAX];
            if (::realpath(probe.c_str(), resolved)) {
                const MountEntry* mount = FindMountHolding(table, resolved);
                if (!mount) SetError(error, ENOENT);
                return mount;
            }
            if (errno != ENOENT && errno != ENOTDIR) {
                SetError(error, errno);
                return nullptr;
            }
        }
        // Reaching "/" without a match means nothing resolved, so the result is ENOENT.
        if (probe == "/") {
            SetError(error, ENOENT);
            return nullptr;
        }
        auto slash = probe.rfind('/');
        // Example: "/a/b" becomes "/a", and "/a" becomes "/" because its only slash is at index 0.
        probe = slash == 0 ? std::string("/") : probe.substr(0, slash);
    }
}

bool IsNetworkFileSystem(std::string_view fsType) {
    return ContainsType(fsType,
                        {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "davfs",
                         "fuse.davfs2", "ceph", "afs", "glusterfs", "fuse.glusterfs"});
}

int DriveTypeOf(const MountEntry& mount, const std::string& sysRoot) {
    // Order matters: type names decide network, RAM and optical kinds before the device is looked
    // at. After that, an "sr" device name means optical drive, and the removable flag decides the
    // rest.
    if (IsNetworkFileSystem(mount.fsType)) return kDriveRemote;
    if (ContainsType(mount.fsType, {"tmpfs", "ramfs"})) return kDriveRamDisk;
    if (ContainsType(mount.fsType, {"iso9660", "udf"})) return kDriveCdRom;
    unsigned major = 0, minor = 0;
    if (!BlockDeviceOf(mount, major, minor)) {
        // Without a block device, pseudo file systems are unknown and any other type counts as
        // fixed.
        return IsPseudoFileSystem(mount.fsType) ? kDriveUnknown : kDriveFixed;
    }
    std::string sysBlock = SysBlockPath(sysRoot, major, minor);
    if (DeviceName(sysBlock).rfind("sr", 0) == 0) return kDriveCdRom;
    return IsRemovableDevice(sysBlock) ? kDriveRemovable : kDriveFixed;
}

int DriveTypeOfPath(const std::string& path) {
    auto table = ReadMountTable();
    const MountEntry* mount = FindMountOfPath(table, path);
    // Any failure to place the path, the mount table failing to read included, gives
    // kDriveNoRootDir.
    return mount ? DriveTypeOf(*mount) : kDriveNoRootDir;
}

VolumeIdentity ReadVolumeIdentity(const MountEntry& mount) {
    // Fields that cannot be found stay empty or zero. A mount without a device node returns the
    // default identity.
    VolumeIdentity identity;
    std::string device = DeviceNode(mount);
    if (device.empty()) return identity;
    std::string fsType = mount.fsType;
    if (ProbeWithBlkid(device, identity, fsType)) {
        // The type reported by blkid replaces the mount's type, which matters for "fuseblk"
        // mounts.
        identity.type = fsType;
    } else {
        // Reading the device needs rights a desktop user may lack; udev's links, where
        // they exist, name the label and UUID without opening it.
        struct stat st;
        if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return identity;
        identity.label = UdevLinkTo("/dev/disk/by-label", st.st_rdev);
        identity.uuid = UdevLinkTo("/dev/disk/by-uuid", st.st_rdev);
    }
    // Computed from whichever UUID was found, so a missing UUID gives serial 0.
    identity.serial = SerialFromUuid(identity.uuid, fsType);
    return identity;
}

bool KeepsTwoSecondTimes(const MountEntry& mount) {
    auto twoSecond = [](std::string_view type) {
        return ContainsType(type, {"vfat", "msdos", "umsdos", "fat", "exfat", "fuse.exfat",
                                   "fuse.fat", "fuse.vfat"});
    };
    if (twoSecond(mount.fsType)) return true;
    // exfat-fuse and others mount as "fuseblk"; the device says what lies on it.
    return mount.fsType == "fuseblk" && twoSecond(ReadVolumeIdentity(mount).type);
}

std::uint32_t SerialFromUuid(std::string_view uuid, std::string_view fsType) {
    // Keeps only hex digits; a UUID with fewer than 8 of them gives 0.
    std::string digits;
    for (char c : uuid) {
        if (HexValue(c) >= 0) digits += c;
    }
    std::string_view use = digits;
    // NTFS uses the last 8 hex digits and other types the first 8. Example: "1234-ABCD" on vfat
    // gives digits "1234ABCD", so the serial is 0x1234ABCD.
    if (fsType == "ntfs" || fsType == "ntfs3") {
        if (use.size() < 8) return 0;
        use = use.substr(use.size() - 8);
    } else {
        if (use.size() < 8) return 0;
        use = use.substr(0, 8);
    }
    std::uint32_t serial = 0;
    for (char c : use) serial = serial * 16 + static_cast<std::uint32_t>(HexValue(c));
    return serial;
}

}  // namespace qb
