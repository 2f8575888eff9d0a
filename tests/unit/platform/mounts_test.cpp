/*
 * Checks the mount helpers. It parses mountinfo-style lines into MountEntry records, finds the
 * mount at or holding a path, and sorts drive types using a fake /sys tree. It also turns volume
 * UUIDs into serial numbers and tests how real scratch volumes are described, measured, copied to,
 * deleted from and identified. Pure cases feed text straight to ParseMountInfo. ScratchVolumeTest
 * mounts tmpfs or ext4 images below a TempFolder, records each mount so TearDown can undo it, and
 * hands back an empty path with a reason when mounting is not possible, so the test can skip.
 */
#include "platform/Mounts.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/FileUtils.h"
#include "scratch_mount.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using testing_support::MountExt4Image;
using testing_support::MountTmpfs;
using testing_support::Unmount;

// Owns a unique folder made by mkdtemp and removes it with all its contents when destroyed.
class TempFolder {
  public:
    TempFolder() {
        std::string tmpl = (fs::temp_directory_path() / "qb-mounts-XXXXXX").string();
        // mkdtemp fills in the X's inside tmpl's own buffer, so on success tmpl already holds the
        // name it created; on failure the path stays empty.
        path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// --- the mount table --------------------------------------------------------------------

TEST(MountInfo, ParsesTheDocumentedLineShapes) {
    // Besides four good lines, with optional fields and the \040 and \134 escapes that the mount
    // table uses for a space and a backslash, this holds four lines of the wrong shape: free text,
    // a relative mount point, a non-numeric id and no dash separator.
    const char* text =
        "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "40 36 8:17 / /media/anna/My\\040Stick ro,nosuid shared:7 master:2 - vfat /dev/sdb1 "
        "rw,uid=1000\n"
        "41 36 0:50 / /home/anna/share rw - fuse.sshfs anna@host:/data rw\n"
        "42 36 0:51 / /empty\\134source rw - tmpfs  rw\n"
        "not a mount line\n"
        "43 36 8:1 / relative rw - ext4 /dev/sda1 rw\n"
        "x 36 8:1 / /bad-id rw - ext4 /dev/sda1 rw\n"
        "44 36 8:1 / /no-dash rw ext4 /dev/sda1 rw\n";
    auto table = ParseMountInfo(text);
    // The four malformed lines are dropped one by one without spoiling the good lines around them.
    ASSERT_EQ(table.size(), 4u);

    EXPECT_EQ(table[0].id, 36);
    EXPECT_EQ(table[0].parentId, 35);
    EXPECT_EQ(table[0].major, 98u);
    EXPECT_EQ(table[0].minor, 0u);
    EXPECT_EQ(table[0].root, "/mnt1");
    EXPECT_EQ(table[0].mountPoint, "/mnt2");
    EXPECT_EQ(table[0].fsType, "ext3");
    EXPECT_EQ(table[0].source, "/dev/root");
    EXPECT_EQ(table[0].superOptions, "rw,errors=continue");
    EXPECT_FALSE(table[0].readOnly);

    EXPECT_EQ(table[1].mountPoint, "/media/anna/My Stick");
    EXPECT_EQ(table[1].fsType, "vfat");
    EXPECT_TRUE(table[1].readOnly);  // the mount's own options decide, not the super block's

    EXPECT_EQ(table[2].fsType, "fuse.sshfs");
    EXPECT_EQ(table[2].source, "anna@host:/data");

    EXPECT_EQ(table[3].mountPoint, "/empty\\source");
    EXPECT_EQ(table[3].fsType, "tmpfs");
    EXPECT_EQ(table[3].source, "");  // an empty field keeps its place
    EXPECT_EQ(table[3].superOptions, "rw");
}

TEST(MountInfo, FindsMountsByPointAndByPath) {
    auto table = ParseMountInfo(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:2 / /mnt/a rw - ext4 /dev/sda2 rw\n"
        "3 1 8:3 / /mnt/a rw - ext4 /dev/sda3 rw\n"  // stacked on the one before
        "4 1 8:4 / /mnt/a/deep rw - ext4 /dev/sda4 rw\n");
    // FindMountAt wants the exact mount point, ignoring a trailing slash, and on a stacked point
    // returns the later line, id 3. FindMountHolding picks the deepest mount point that is a
    // whole-component prefix, so /mnt/ab falls to the root. Relative and empty paths find nothing.
    struct Case {
        const char* path;
        int at;       // FindMountAt, 0 for none
        int holding;  // FindMountHolding, 0 for none
    } cases[] = {
        {"/", 1, 1},       {"/mnt/a", 3, 3},     {"/mnt/a/", 3, 3},
        {"/mnt/ab", 0, 1}, {"/mnt/a/x/y", 0, 3}, {"/mnt/a/deep/z", 0, 4},
        {"/mnt", 0, 1},    {"relative", 0, 0},   {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const MountEntry* at = FindMountAt(table, c.path);
        const MountEntry* holding = FindMountHolding(table, c.path);
        EXPECT_EQ(at ? at->id : 0, c.at);
        EXPECT_EQ(holding ? holding->id : 0, c.holding);
    }
}

TEST(MountInfo, TheTableOfThisProcessHoldsTheRoot) {
    int error = 0;
    // ReadMountTable reports a problem through its int out-parameter, which must stay 0 when
    // reading this process's table.
    auto table = ReadMountTable(&error);
    EXPECT_EQ(error, 0);
    ASSERT_NE(FindMountAt(table, "/"), nullptr);
    TempFolder temp;
    // A path that does not exist yet lies on the mount of its nearest existing folder.
    const MountEntry* mount = FindMountOfPath(table, temp.path() + "/not/yet");
    ASSERT_NE(mount, nullptr);
    // Both lookups must give the very same entry, so the missing tail of the path made no
    // difference.
    EXPECT_EQ(mount, FindMountOfPath(table, temp.path()));
}

// --- drive types ---------------------------------------------------------------------------

// A small /sys: block devices by number, disks with partitions, their removable flags.
class FakeSysfs {
  public:
    explicit FakeSysfs(const std::string& root) : root_(root) {}

    // Makes a disk folder with its removable flag and uevent, then links its major:minor numbers
    // to it under dev/block, the route a device number takes to its device.
    void Disk(const std::string& name, const std::string& numbers, bool removable) {
        std::string disk = root_ + "/devices/block/" + name;
        fs::create_directories(disk);
        std::ofstream(disk + "/removable") << (removable ? "1\n" : "0\n");
        std::ofstream(disk + "/uevent") << "MAJOR=x\nDEVNAME=" << name << "\nDEVTYPE=disk\n";
        Link(numbers, disk);
    }
    // The partition folder sits inside its disk's folder. The 8:17 case below shows that a
    // partition of a removable disk counts as removable.
    void Partition(const std::string& disk, const std::string& name, const std::string& numbers) {
        std::string part = root_ + "/devices/block/" + disk + "/" + name;
        fs::create_directories(part);
        std::ofstream(part + "/partition") << "1\n";
        std::ofstream(part + "/uevent") << "DEVNAME=" << name << "\nDEVTYPE=partition\n";
        Link(numbers, part);
    }

  private:
    void Link(const std::string& numbers, const std::string& target) {
        fs::create_directories(root_ + "/dev/block");
        fs::create_directory_symlink(target, root_ + "/dev/block/" + numbers);
    }
    std::string root_;
};

// Every source names a node that does not exist, so the device numbers in the line and the file
// system type decide the type. DriveTypeOf takes the temporary folder as the root of its /sys.
TEST(DriveTypes, FollowTheFileSystemAndTheBlockDevice) {
    TempFolder temp;
    FakeSysfs sys(temp.path());
    sys.Disk("sda", "8:0", false);
    sys.Partition("sda", "sda1", "8:1");
    sys.Disk("sdb", "8:16", true);
    sys.Partition("sdb", "sdb1", "8:17");
    sys.Disk("sr0", "11:0", true);
    struct Case {
        const char* line;
        int type;
    } cases[] = {
        {"1 0 8:1 / /data rw - ext4 /dev/no-such-node rw", kDriveFixed},
        {"1 0 8:17 / /media/stick rw - vfat /dev/no-such-node rw", kDriveRemovable},
        {"1 0 8:16 / /media/whole rw - exfat /dev/no-such-node rw", kDriveRemovable},
        {"1 0 11:0 / /media/cd ro - auto /dev/no-such-node ro", kDriveCdRom},
        {"1 0 8:17 / /media/dvd ro - udf /dev/no-such-node ro", kDriveCdRom},
        {"1 0 0:40 / /media/iso ro - iso9660 /dev/loop3 ro", kDriveCdRom},
        {"1 0 0:41 / /net/nfs rw - nfs4 server:/export rw", kDriveRemote},
        {"1 0 0:42 / /net/smb rw - cifs //server/share rw", kDriveRemote},
        {"1 0 0:43 / /net/ssh rw - fuse.sshfs anna@host: rw", kDriveRemote},
        {"1 0 0:44 / /tmp rw - tmpfs tmpfs rw", kDriveRamDisk},
        {"1 0 0:45 / /proc rw - proc proc rw", kDriveUnknown},
        {"1 0 0:46 / / rw - overlay overlay rw", kDriveFixed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto table = ParseMountInfo(c.line);
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(DriveTypeOf(table[0], temp.path()), c.type);
    }
}

// From the cases: vfat and exfat join the two hex groups, and lower case is accepted; ntfs keeps
// the last eight of its sixteen hex digits; ext4 takes the first eight hex digits of the UUID. A
// group that is too short, or an empty UUID, gives 0.
TEST(VolumeSerials, ComeFromTheUuidAsOtherSystemsShowThem) {
    struct Case {
        const char* uuid;
        const char* fsType;
        std::uint32_t serial;
    } cases[] = {
        {"ABCD-1234", "vfat", 0xABCD1234u},
        {"abcd-1234", "exfat", 0xABCD1234u},
        {"0123456789ABCDEF", "ntfs", 0x89ABCDEFu},
        {"12345678-9abc-def0-1234-56789abcdef0", "ext4", 0x12345678u},
        {"1234-567", "vfat", 0u},
        {"", "ext4", 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid);
        EXPECT_EQ(SerialFromUuid(c.uuid, c.fsType), c.serial);
    }
}

// --- real volumes ------------------------------------------------------------------------------

class ScratchVolumeTest : public ::testing::Test {
  protected:
    // TearDown runs before temp_ is destroyed, so each mount is undone before remove_all walks the
    // folder; otherwise it would walk into the mounted volumes.
    void TearDown() override {
        for (const auto& dir : mounted_) Unmount(dir);
    }
    // Mounts a tmpfs at `name` below the temporary folder, or skips the test.
    std::string Tmpfs(const std::string& name, long bytes, unsigned long flags = 0) {
        std::string dir = temp_.path() + "/" + name, why;
        if (!MountTmpfs(dir, bytes, why, flags)) return Skip(why);
        mounted_.push_back(dir);
        return dir;
    }
    std::string Ext4(const std::string& name, const std::string& label, const std::string& uuid) {
        std::string dir = temp_.path() + "/" + name, why;
        // The image file lies beside its mount folder in the same temporary folder, and is removed
        // with it.
        if (!MountExt4Image(temp_.path() + "/" + name + ".img", dir, label, uuid, why)) {
            return Skip(why);
        }
        mounted_.push_back(dir);
        return dir;
    }
    std::string Skip(const std::string& why) {
        skipped_ = why;
        return {};
    }

    TempFolder temp_;
    std::vector<std::string> mounted_;
    std::string skipped_;
};

TEST_F(ScratchVolumeTest, DescribesAnExt4VolumeWithItsLabelAndSerial) {
    std::string dir = Ext4("disk", "QB SCRATCH", "a1b2c3d4-0000-4000-8000-000000000001");
    if (dir.empty()) GTEST_SKIP() << skipped_;
    // Letter is the mount folder itself, and the serial 0xA1B2C3D4 is the first eight hex digits
    // of the UUID, following the ext4 rule above.
    DriveDescription drive = DescribeDrive(dir);
    EXPECT_TRUE(drive.Present);
    EXPECT_EQ(drive.Letter, dir);
    EXPECT_EQ(drive.TypeName, "Fixed");  // loop devices are not removable media
    EXPECT_EQ(drive.Access, "R/W");
    EXPECT_EQ(drive.Label, "QB SCRATCH");
    EXPECT_EQ(drive.Serial, 0xA1B2C3D4u);
    EXPECT_GT(drive.Size, 4 << 20);
    EXPECT_LE(drive.Free, drive.Size);
    EXPECT_TRUE(DrivePresent(dir + "/"));
    EXPECT_FALSE(DriveReadOnly(dir));

    // Remounting read-only in place checks that DriveReadOnly and Access look at the live mount
    // rather than a remembered state.
    ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_TRUE(DriveReadOnly(dir));
    EXPECT_EQ(DescribeDrive(dir).Access, "R/O");

    Unmount(dir);
    // Clearing the list keeps TearDown from unmounting this folder a second time.
    mounted_.clear();
    EXPECT_FALSE(DrivePresent(dir));
    DriveDescription gone = DescribeDrive(dir);
    EXPECT_FALSE(gone.Present);
    EXPECT_EQ(gone.Label, "");
    EXPECT_EQ(gone.Serial, 0u);
}

TEST_F(ScratchVolumeTest, ATmpfsIsARamDriveWithExactFreeSpace) {
    std::string dir = Tmpfs("ram", 4 << 20);
    if (dir.empty()) GTEST_SKIP() << skipped_;
    // The missing path resolves through its nearest existing folder, the tmpfs mount.
    EXPECT_EQ(DriveTypeOfPath(dir + "/not/yet/made"), kDriveRamDisk);
    EXPECT_EQ(DescribeDrive(dir).TypeName, "RAM");
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(dir.c_str(), &vfs), 0);
    // Free space is f_bavail times f_frsize, here taken through a path that does not exist yet. An
    // empty 4 MiB tmpfs then reports all 4194304 bytes free.
    EXPECT_EQ(FreeSpace(dir + "/not/yet/made/"),
              static_cast<std::int64_t>(vfs.f_bavail * vfs.f_frsize));
    EXPECT_EQ(FreeSpace(dir), 4 << 20);
}

TEST_F(ScratchVolumeTest, ACopyOntoAFullVolumeFailsAndLeavesNothing) {
    std::string dir = Tmpfs("small", 1 << 20);
    if (dir.empty()) GTEST_SKIP() << skipped_;
    std::string source = temp_.path() + "/big";
    std::ofstream(source, std::ios::binary) << std::string(3 << 20, 'x');
    // The copy is tried with rate limits of -1 and 1 << 30. Either way a 3 MiB file cannot fit on
    // a 1 MiB volume, and the partial file must be gone, giving back the full 1 MiB.
    for (std::int64_t rateLimit : {-1LL, 1LL << 30}) {
        SCOPED_TRACE(rateLimit);
        CopyOptions options;
        options.rateLimit = rateLimit;
        FileError error;
        EXPECT_FALSE(CopyFileThrottled(source, dir + "/big", options, error));
        EXPECT_EQ(error.code, ENOSPC);
        EXPECT_EQ(error.path, dir + "/big");
        EXPECT_FALSE(fs::exists(dir + "/big"));
        EXPECT_EQ(FreeSpace(dir), 1 << 20);  // all the space is back
    }
}

TEST_F(ScratchVolumeTest, DeleteFolderDoesNotReachIntoAnotherVolume) {
    std::string tree = temp_.path() + "/tree";
    fs::create_directories(tree + "/sub");
    std::ofstream(tree + "/sub/file") << "x";
    // The tmpfs is mounted inside the tree being deleted. DeleteFolder must remove what lies on
    // the tree's own volume, report EXDEV with the mount folder as its path, and leave the mounted
    // volume untouched.
    std::string inner = Tmpfs("tree/mounted", 1 << 20);
    if (inner.empty()) GTEST_SKIP() << skipped_;
    std::ofstream(inner + "/precious") << "keep";
    FileError error;
    EXPECT_FALSE(DeleteFolder(tree, &error));
    EXPECT_EQ(error.code, EXDEV);
    EXPECT_EQ(error.path, inner);
    EXPECT_TRUE(fs::exists(inner + "/precious"));
    EXPECT_FALSE(fs::exists(tree + "/sub"));
}

TEST_F(ScratchVolumeTest, APathIsOnTheVolumeOfItsFolderNotOfWhereALinkPoints) {
    std::string ram = Tmpfs("ram", 1 << 20);
    if (ram.empty()) GTEST_SKIP() << skipped_;
    std::string link = temp_.path() + "/to-ram";
    ASSERT_EQ(::symlink(ram.c_str(), link.c_str()), 0);
    // The link itself lies on the volume of the folder that holds it, while a path through the
    // link lies on the tmpfs it points to.
    auto table = ReadMountTable();
    const MountEntry* linkMount = FindMountOfPath(table, link);
    const MountEntry* through = FindMountOfPath(table, link + "/file");
    ASSERT_NE(linkMount, nullptr);
    ASSERT_NE(through, nullptr);
    EXPECT_NE(linkMount->mountPoint, ram);
    EXPECT_EQ(through->mountPoint, ram);
}

// --- the places the guards of a run ask about ------------------------------------------------

TEST(MountsTest, FatAndExfatKeepTwoSecondTimes) {
    // The FAT family and exFAT, including exFAT through fuse, count as keeping two-second times;
    // ext4, ntfs3, tmpfs and sshfs do not.
    const std::pair<const char*, bool> cases[] = {
        {"vfat", true},  {"msdos", true},  {"exfat", true},  {"fuse.exfat", true},
        {"ext4", false}, {"ntfs3", false}, {"tmpfs", false}, {"fuse.sshfs", false},
    };
    for (const auto& [type, twoSecond] : cases) {
        SCOPED_TRACE(type);
        MountEntry mount;
        mount.fsType = type;
        EXPECT_EQ(KeepsTwoSecondTimes(mount), twoSecond);
    }
}

TEST_F(ScratchVolumeTest, AVolumeIsKnownByItsUuidOrElseByWhereItIsMounted) {
    const std::string disk = Ext4("id-disk", "QB ID", "a1b2c3d4-0000-4000-8000-00000000abcd");
    if (disk.empty()) GTEST_SKIP() << skipped_;
    const std::string ram = Tmpfs("id-ram", 1 << 20);
    if (ram.empty()) GTEST_SKIP() << skipped_;

    // An ext4 volume is known by its UUID, even through folders not made yet. A tmpfs has none, so
    // its identity is its type, source and mount point.
    EXPECT_EQ(VolumeIdentityOfPath(disk + "/not/made/yet/"),
              "UUID=a1b2c3d4-0000-4000-8000-00000000abcd");
    EXPECT_EQ(VolumeIdentityOfPath(ram + "/x"), "tmpfs tmpfs on " + ram);
    // Unmounted, the same folder lies on the volume below: another identity.
    Unmount(disk);
    // Once unmounted, the folder lies on the volume below, which must give some other non-empty
    // identity.
    EXPECT_NE(VolumeIdentityOfPath(disk + "/"), "UUID=a1b2c3d4-0000-4000-8000-00000000abcd");
    EXPECT_FALSE(VolumeIdentityOfPath(disk + "/").empty());
}

TEST_F(ScratchVolumeTest, MissingFoldersAreNotMadeOnABareMountPointFolder) {
    // "media" plays /media: a folder of the root volume where disks get mounted.
    const std::string media = temp_.path() + "/media";
    fs::create_directories(media + "/anna/bare");
    const std::string stick = Tmpfs("media/anna/STICK", 1 << 20);
    if (stick.empty()) GTEST_SKIP() << skipped_;
    const std::vector<std::string> folders = {media};

    // The answer is the nearest existing folder of a missing path when that folder lies at or
    // below a listed folder and not inside a volume mounted there. An empty answer means the
    // missing folders may be made.
    struct Case {
        std::string folder;
        std::string refusedIn;  // "" = may be made
    } cases[] = {
        {media + "/backup/", media},                       // the disk's folder is gone
        {media + "/anna/BACKUP/qb/", media + "/anna"},     // udisks' per-user folder
        {media + "/anna/bare/qb/", media + "/anna/bare"},  // an empty, unmounted mount point
        {stick + "/backup/qb/", ""},                       // inside the mounted disk
        {media + "/anna/bare/", ""},                       // exists: nothing to make
        {temp_.path() + "/elsewhere/qb/", ""},             // not where disks are mounted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(MissingFolderOnMountPointFolder(c.folder, folders), c.refusedIn);
    }
}

}  // namespace
}  // namespace qb
