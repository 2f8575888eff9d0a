/*
 * Tests the file utility layer, using a fresh temporary folder for each test. It covers file facts
 * (size, date, attributes, in-use probes), forced deletion of files and trees, checks and creation
 * of folders, volume queries, throttled copying and CRC checksums. Tests that need permission
 * rules run their body through Unprivileged, which forks and drops to uid 65534 when the tests run
 * as root. SharedFolder gives that child a place it may write in. Copies are run in two modes, the
 * kernel copy with no limit and the block copy with a high limit. Rate tests pass a FakeClock, so
 * waiting costs no real time.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/FileUtils.h"
#include "platform/files/TransferRateLimit.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards even when a test left it read-only.
class FileUtilsTest : public ::testing::Test {
  protected:
    // mkdtemp replaces the XXXXXX in place, so the buffer itself becomes the folder's name.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qb-fileutils-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl + "/";
    }
    void TearDown() override {
        std::error_code ec;
        // Walks the whole tree, because tests leave folders that are read-only or even unlistable.
        // perm_options::add only adds the owner bits. Links are skipped because permissions would
        // act on their targets.
        for (auto it = fs::recursive_directory_iterator(dir_, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink())
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        // Errors go into ec, so a tree that still cannot be removed does not throw during
        // teardown.
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return dir_ + name; }

    // Creates missing parent folders first, so names such as "tree/sub/b.txt" work. The mode is
    // applied after writing, so a 0444 file still gets its content.
    std::string Write(const std::string& name, const std::string& content, mode_t mode = 0644) {
        std::string path = Path(name);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Sets the access time and the modification time to one value. With AT_SYMLINK_NOFOLLOW, a
    // link is stamped itself rather than its target.
    static void SetModified(const std::string& path, std::time_t sec, long nsec) {
        const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // Uses lstat, so a link is described rather than its target. On failure the zeroed struct
    // comes back.
    static struct stat Stat(const std::string& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st;
    }

    std::string dir_;
};

// An xorshift sequence from a fixed seed, so two calls with the same size give equal contents.
std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return data;
}

// Runs `body` in a child process as an ordinary user (nobody when the tests run as
// root), so that the permission rules of the file system apply to it. The child's
// answer comes back as its exit status.
bool Unprivileged(const std::function<bool()>& body) {
    // A caller that is not root is already bound by permissions and runs the body in place.
    if (::geteuid() != 0) return body();
    pid_t child = ::fork();
    if (child == 0) {
        // setgroups drops root's supplementary groups, which setgid alone would keep. setuid comes
        // last, because after it the process could no longer change groups.
        bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A body that failed and a child that died both count as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder where an unprivileged child may create its own files.
std::string SharedFolder(const std::string& dir) {
    ::chmod(dir.c_str(), 0755);
    // The chmod to 0755 above lets the child reach into the test folder. The shared folder gets
    // 0777 again after mkdir, because the umask may have removed bits.
    std::string shared = dir + "shared/";
    ::mkdir(shared.c_str(), 0777);
    ::chmod(shared.c_str(), 0777);
    return shared;
}

// --- file facts ----------------------------------------------------------------------

TEST_F(FileUtilsTest, FileSizeIsTheFull64BitSizeOfFilesAndLinksAndZeroOtherwise) {
    std::string big = Path("big.bin");
    { std::ofstream(big, std::ios::binary); }
    ASSERT_EQ(::truncate(big.c_str(), 5LL << 30), 0);  // sparse
    ::symlink(big.c_str(), Path("link").c_str());
    ::mkdir(Path("folder").c_str(), 0755);
    // A link reports the length of the target path it stores, as lstat gives for links. Folders
    // and missing paths report 0.
    struct Case {
        std::string path;
        std::int64_t size;
    } cases[] = {
        {big, 5LL << 30},
        {Write("small.txt", "12345"), 5},
        {Path("link"), static_cast<std::int64_t>(big.size())},  // the link itself
        {Path("folder"), 0},
        {Path("missing"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileSize(c.path), c.size);
    }
}

TEST_F(FileUtilsTest, FileDateIsLocalTimeToTheMillisecond) {
    std::string a = Write("a", "x"), b = Write("b", "y"), c = Write("c", "z");
    const std::time_t even = 1623751200;  // 2021-06-15 10:00:00 UTC
    SetModified(a, even, 200000000);      // .2 s
    SetModified(b, even + 1, 400000000);  // 1.2 s later, within one two-second step
    SetModified(c, even + 1, 400000400);  // 400 ns later: the same millisecond
    std::tm local{};
    ::localtime_r(&even, &local);
    // Built from local time plus 200 ms, so the file's .2 s fraction must come through as
    // milliseconds.
    TDateTime expected = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                        local.tm_hour, local.tm_min, local.tm_sec, 200);
    EXPECT_TRUE(SameDateTime(FileDate(a), expected));
    // A rewrite one second later is a change, whatever the old two-second rule said.
    EXPECT_EQ(CompareFileDates(FileDate(b), FileDate(a), false), 1);
    EXPECT_EQ(CompareFileDates(FileDate(c), FileDate(b), false), 0);
    // Only where a volume keeps two-second times are they one date.
    EXPECT_EQ(CompareFileDates(FileDate(b), FileDate(a), true), 0);
    // b lies at even + 1.4 s. Its two-second step is the even second, which is a's time minus its
    // 200 ms.
    EXPECT_TRUE(SameDateTime(TwoSecondStepOf(FileDate(b)), expected - 200 * kOneMs));
    // The raw nanoseconds stay exact even though FileDate resolves only milliseconds.
    EXPECT_EQ(ReadEntryFacts(b).modified.nsec, 400000000);
}

TEST_F(FileUtilsTest, FileDateIsZeroWithoutADate) {
    ::mkdir(Path("folder").c_str(), 0755);
    // A folder and a missing path both have no date and give 0.
    for (const std::string& path : {Path("folder"), Path("missing")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FileDate(path), 0);
    }
    // A date before 1980, which the two-second form could not hold, is a date all the same.
    std::string old = Write("old", "x");
    SetModified(old, 157766400, 0);  // 1975
    EXPECT_GT(FileDate(old), 0);
}

TEST_F(FileUtilsTest, HasAttributesNeedsEveryBit) {
    std::string plain = Write("plain", "x", 0644);
    std::string locked = Write(".locked", "x", 0444);
    // HasAttributes is true only when every asked bit is set. Asking for no bits (0) is true even
    // for a missing path.
    struct Case {
        std::string path;
        FileAttributes bits;
        bool expected;
    } cases[] = {
        {plain, 0, true},
        {plain, faReadOnly, false},
        {plain, faArchive, true},  // never copied with the bit cleared
        {locked, faReadOnly | faHidden, true},
        {locked, faReadOnly | faSystem, false},
        {Path("missing"), 0, true},
        {Path("missing"), faReadOnly, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " bits " + std::to_string(c.bits));
        EXPECT_EQ(HasAttributes(c.path, c.bits), c.expected);
    }
}

TEST_F(FileUtilsTest, FileInUseMeansOpenForWritingElsewhere) {
    std::string file = Write("file", "data");
    ::symlink(file.c_str(), Path("link").c_str());
    // A file that nobody has open is free.
    EXPECT_FALSE(FileInUse(file));
    // Not openable is not in use: the copy then reports why as an error.
    EXPECT_FALSE(FileInUse(Path("missing")));
    EXPECT_FALSE(FileInUse(Path("link")));  // links are copied as links
    {
        // An open reader alone does not make the file in use; only a writer does.
        int reader = ::open(file.c_str(), O_RDONLY);
        EXPECT_FALSE(FileInUse(file));
        ::close(reader);
    }
    int writer = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    EXPECT_TRUE(FileInUse(file));
    ::close(writer);
    // Once the writer closes, the file is free again.
    EXPECT_FALSE(FileInUse(file));
}

TEST_F(FileUtilsTest, FileInUseHandsOverTheFileOpenWithoutItsLease) {
    const std::string file = Write("file", "data");
    UniqueFd opened;
    // Given a handle, a free file comes back already open, and the lease taken for the probe is
    // dropped before the call returns.
    ASSERT_FALSE(FileInUse(file, opened));
    ASSERT_TRUE(opened.Valid());
    // The lease is gone: a writer opening without waiting is not refused (with a read
    // lease held it would get EWOULDBLOCK, and a blocking open would wait for it).
    const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(writer, 0) << std::strerror(errno);
    char buffer[8] = {};
    // pread through the handed-over descriptor gets the 4 bytes written at the start.
    EXPECT_EQ(::pread(opened.Get(), buffer, sizeof buffer, 0), 4);
    EXPECT_STREQ(buffer, "data");
    // In use: nothing is handed over (and a previous handle is let go).
    EXPECT_TRUE(FileInUse(file, opened));
    EXPECT_FALSE(opened.Valid());
    if (writer >= 0) ::close(writer);
    // Not openable: nothing either.
    EXPECT_FALSE(FileInUse(Path("missing"), opened));
    EXPECT_FALSE(opened.Valid());
}

TEST_F(FileUtilsTest, FileInUseProbeSurvivesWritersOpeningTheFileMeanwhile) {
    // A writer that opens the file while the probe holds its lease makes the kernel
    // signal the probe; the program must live through that.
    std::string file = Write("busy", "data");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            // Non-blocking: the open breaks the lease and gives up at once, so the file
            // is free most of the time and the probe's lease is often broken.
            int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            std::this_thread::yield();
        }
    });
    // Counts the probes that found the file free. 20000 rounds give the writer thread many chances
    // to open the file while a probe holds its lease.
    int free = 0;
    for (int i = 0; i < 20000; ++i) free += FileInUse(file) ? 0 : 1;
    done = true;
    writer.join();
    // Reaching this line is the test: no lease-break signal ended the program.
    EXPECT_GT(free, 0) << "the probe never found the file free: the race was not exercised";
}

TEST_F(FileUtilsTest, FileInUseOfSomebodyElsesFileCountsAsFree) {
    // Only a file's owner may take a lease on it; for anybody else the probe cannot tell,
    // and a backup of files the user may read must not skip them all as in use.
    std::string file = SharedFolder(dir_) + "theirs";
    std::ofstream(file) << "data";
    ::chmod(file.c_str(), 0644);
    // The file belongs to root when the tests run as root, so the unprivileged probe cannot take a
    // lease and must report the file free.
    ASSERT_TRUE(Unprivileged([&] { return !FileInUse(file); }));
}

// --- deletion --------------------------------------------------------------------------

TEST_F(FileUtilsTest, DeleteFileForcedDeletesFilesAndLinksButNoFolders) {
    std::string target = Write("target", "keep");
    std::string locked = Write("locked", "x", 0444);
    ::symlink(target.c_str(), Path("link").c_str());
    ::mkdir(Path("folder").c_str(), 0755);

    // The 0444 file is deleted even though it is read-only.
    EXPECT_TRUE(DeleteFileForced(locked));
    EXPECT_TRUE(DeleteFileForced(Path("link")));
    // Deleting the link must leave its target's content as it was.
    EXPECT_EQ(Read(target), "keep");

    FileError error;
    // Folders are refused with EISDIR. A missing file reports ENOENT along with the path that
    // failed.
    EXPECT_FALSE(DeleteFileForced(Path("folder"), &error));
    EXPECT_EQ(error.code, EISDIR);
    EXPECT_FALSE(DeleteFileForced(Path("missing"), &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.path, Path("missing"));
}

TEST_F(FileUtilsTest, DeleteFileForcedGetsPastAReadOnlyFolderOfOurs) {
    std::string shared = SharedFolder(dir_);
    ASSERT_TRUE(Unprivileged([&] {
        std::string folder = shared + "ro";
        std::string file = folder + "/f";
        if (::mkdir(folder.c_str(), 0755) != 0) return false;
        // The file is created 0444 and its folder is then made 0555. Deleting therefore needs
        // write access to the folder, and the check afterwards demands that the folder is back to
        // 0555.
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0444);
        if (fd < 0) return false;
        ::close(fd);
        ::chmod(folder.c_str(), 0555);
        struct stat st;
        // Deleted, and the folder keeps its read-only mode.
        return DeleteFileForced(file) && ::access(file.c_str(), F_OK) != 0 &&
               ::stat(folder.c_str(), &st) == 0 && (st.st_mode & 07777) == 0555;
    }));
}

TEST_F(FileUtilsTest, DeleteFolderRemovesTheTreeButNeverWhatLinksPointTo) {
    std::string outside = Write("outside/keep.txt", "keep");
    Write("tree/a.txt", "a");
    Write("tree/sub/b.txt", "b", 0444);
    Write("tree/sub/deeper/.hidden", "c");
    ::symlink(Path("outside").c_str(), Path("tree/sub/to-outside").c_str());
    ::chmod(Path("tree/sub").c_str(), 0555);
    // The link inside the tree is removed as a link. The outside/keep.txt it leads to must
    // survive, even though tree/sub is read-only.
    ASSERT_TRUE(DeleteFolder(Path("tree/")));
    EXPECT_FALSE(fs::exists(Path("tree")));
    EXPECT_EQ(Read(outside), "keep");
}

TEST_F(FileUtilsTest, DeleteFolderOfALinkRemovesOnlyTheLink) {
    std::string kept = Write("real/file", "keep");
    ::symlink(Path("real").c_str(), Path("alias").c_str());
    // A trailing slash on a link path still removes only the link, not real/ or its file.
    ASSERT_TRUE(DeleteFolder(Path("alias/")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("alias"))));
    EXPECT_EQ(Read(kept), "keep");
}

TEST_F(FileUtilsTest, DeleteFolderRefusesWhatIsNoFolderToDelete) {
    std::string file = Write("file", "x");
    // Empty and root-only paths are refused with EINVAL. A file gives ENOTDIR and keeps its
    // content.
    struct Case {
        std::string path;
        int code;
    } cases[] = {
        {"", EINVAL}, {"/", EINVAL}, {"//", EINVAL}, {file, ENOTDIR}, {Path("missing/"), ENOENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FileError error;
        EXPECT_FALSE(DeleteFolder(c.path, &error));
        EXPECT_EQ(error.code, c.code);
    }
    EXPECT_EQ(Read(file), "x");
}

TEST_F(FileUtilsTest, DeleteFolderEmptiesFoldersOfOursWithoutPermissions) {
    std::string shared = SharedFolder(dir_);
    ASSERT_TRUE(Unprivileged([&] {
        std::string top = shared + "tree";
        if (::mkdir(top.c_str(), 0755) != 0 || ::mkdir((top + "/closed").c_str(), 0755) != 0)
            return false;
        int fd = ::open((top + "/closed/f").c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) return false;
        ::close(fd);
        ::chmod((top + "/closed").c_str(), 0);  // not even listable
        ::chmod(top.c_str(), 0555);
        // The subfolder with mode 0 cannot even be listed, yet the whole tree must be gone
        // afterwards.
        return DeleteFolder(top) && ::access(top.c_str(), F_OK) != 0;
    }));
}

TEST_F(FileUtilsTest, DeleteFolderReportsWhatItCouldNotDeleteAndGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a file of another user";
    std::string shared = SharedFolder(dir_);
    // Root's file in a sticky folder: the user may not delete it, but everything else.
    std::string top = shared + "tree/";
    ::mkdir(top.c_str(), 0777);
    ::chmod(top.c_str(), 0777);
    ::mkdir((top + "sticky").c_str(), 01777);
    ::chmod((top + "sticky").c_str(), 01777);
    // Written as root into a sticky folder, so the unprivileged child may not delete it.
    Write("shared/tree/sticky/roots", "x");
    ASSERT_TRUE(Unprivileged([&] {
        int fd = ::open((top + "mine").c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) return false;
        ::close(fd);
        FileError error;
        // The call fails but keeps going: the error names root's file, and the child's own file
        // "mine" must be gone.
        bool deleted = DeleteFolder(top, &error);
        return !deleted && (error.code == EPERM || error.code == EACCES) &&
               error.path == top + "sticky/roots" && ::access((top + "mine").c_str(), F_OK) != 0;
    }));
}

TEST_F(FileUtilsTest, FolderHasNoFilesOnlyWhenNothingButPlainFoldersIsBelow) {
    // Only plain, visible, writable folders may lie below. A file, a hidden folder, a read-only
    // folder or a link to a folder each counts as content.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> build;
        bool expected;
    } cases[] = {
        {"empty", [](const std::string&) {}, true},
        {"nested empty folders", [](const std::string& d) { fs::create_directories(d + "a/b/c"); },
         true},
        {"a file deep down",
         [](const std::string& d) {
             fs::create_directories(d + "a/b");
             std::ofstream(d + "a/b/f");
         },
         false},
        {"a hidden folder", [](const std::string& d) { fs::create_directories(d + ".git"); },
         false},
        {"a read-only folder",
         [](const std::string& d) {
             fs::create_directories(d + "ro");
             ::chmod((d + "ro").c_str(), 0555);
         },
         false},
        {"a link to a folder", [](const std::string& d) { ::symlink("/", (d + "l").c_str()); },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds in its own folder (case0, case1, …), so the cases cannot see each
        // other's entries.
        std::string folder = Path("case" + std::to_string(n++) + "/");
        fs::create_directories(folder);
        c.build(folder);
        EXPECT_EQ(FolderHasNoFiles(folder), c.expected);
    }
    // A missing folder does not count as empty.
    EXPECT_FALSE(FolderHasNoFiles(Path("missing/")));
}

// --- folders -------------------------------------------------------------------------

TEST_F(FileUtilsTest, ValidFolderChecksTheShapeOfThePath) {
    fs::create_directories(Path("exists"));
    // A path must be absolute, without doubled slashes and without an embedded NUL. A missing
    // folder gives ENOENT, and error.code stays 0 on success.
    struct Case {
        std::string path;
        bool expected;
        int code;
    } cases[] = {
        {"", false, ENOENT},
        {"relative/folder", false, EINVAL},
        {Path("exists//"), false, EINVAL},
        {Path("exists"), true, 0},
        {Path("exists/"), true, 0},
        {Path("missing/"), false, ENOENT},
        {std::string(Path("exi")) + std::string(1, '\0') + "sts", false, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FileError error;
        EXPECT_EQ(ValidFolder(c.path, false, &error), c.expected);
        EXPECT_EQ(error.code, c.code);
    }
}

TEST_F(FileUtilsTest, ValidFolderCreatesEveryMissingParent) {
    std::string file = Write("file", "x");
    // With create set to true, every missing parent of a/b/c is made.
    EXPECT_TRUE(ValidFolder(Path("a/b/c/"), true));
    EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
    EXPECT_TRUE(ValidFolder(Path("a/b/c/"), false));
    ::symlink(Path("a").c_str(), Path("to-a").c_str());
    EXPECT_TRUE(ValidFolder(Path("to-a/b/"), false));  // a link to a folder serves

    FileError error;
    // A file inside the path stops creation with ENOTDIR. The error names the file itself, which
    // is left unchanged.
    EXPECT_FALSE(ValidFolder(file + "/sub/", true, &error));
    EXPECT_EQ(error.code, ENOTDIR);
    EXPECT_EQ(error.path, file);
    EXPECT_EQ(Read(file), "x");
}

// --- volumes -----------------------------------------------------------------------------

TEST_F(FileUtilsTest, FreeSpaceIsThatOfTheVolumeOfTheNearestExistingFolder) {
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(dir_.c_str(), &vfs), 0);
    // The expected free space is the blocks available to unprivileged users times the fragment
    // size.
    std::int64_t expected = static_cast<std::int64_t>(vfs.f_bavail * vfs.f_frsize);
    // Other programs write meanwhile; a margin of 64 MiB tells volumes apart well enough.
    EXPECT_NEAR(static_cast<double>(FreeSpace(dir_)), static_cast<double>(expected), 64e6);
    // A path not made yet is measured at its nearest existing ancestor, here dir_.
    EXPECT_NEAR(static_cast<double>(FreeSpace(Path("not/yet/made/"))),
                static_cast<double>(expected), 64e6);
}

TEST(DriveTypeNames, FollowTheLow7BitsOfTheCode) {
    struct Case {
        int type;
        const char* name;
    } cases[] = {{0, "Unknown"},      {1, "Unknown"}, {2, "Removable"}, {3, "Fixed"},
                 {4, "Network"},      {5, "CDROM"},   {6, "RAM"},       {7, "Unknown"},
                 {0x80 | 3, "Fixed"}, {-1, "Unknown"}};
    // 0x80 | 3 still names Fixed. Codes outside 2 to 6, and negative codes, give Unknown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(DriveTypeName(c.type), c.name);
    }
}

TEST_F(FileUtilsTest, RootIsAPresentDriveAndAFolderIsNone) {
    EXPECT_TRUE(DrivePresent("/"));
    // A plain folder is no drive, and neither is a relative path.
    EXPECT_FALSE(DrivePresent(dir_));
    EXPECT_FALSE(DrivePresent("relative"));

    DriveDescription root = DescribeDrive("/");
    EXPECT_TRUE(root.Present);
    EXPECT_EQ(root.Letter, "/");
    EXPECT_GT(root.Size, 0);
    EXPECT_GE(root.Size, root.Free);
    // Access reads "R/O" or "R/W" according to DriveReadOnly.
    EXPECT_EQ(root.Access, DriveReadOnly("/") ? "R/O" : "R/W");

    DriveDescription none = DescribeDrive(Path("nowhere"));
    // For an absent drive every field stays empty, and TypeName is "Unknown".
    EXPECT_FALSE(none.Present);
    EXPECT_EQ(none.TypeName, "Unknown");
    EXPECT_EQ(none.Access, "");
    EXPECT_EQ(none.Size, 0);
    EXPECT_EQ(none.Label, "");
}

// --- copying -----------------------------------------------------------------------------

// Time that passes only when the copy waits.
class FakeClock : public CopyClock {
  public:
    // Only Wait moves now, so the time that passes equals the sum of the waits the copy asked for.
    std::int64_t NowMilliseconds() override { return now; }
    void Wait(std::int64_t milliseconds) override { now += milliseconds; }
    std::int64_t now = 1000000;
};

struct CopyMode {
    const char* name;
    std::int64_t rateLimit;
};
// A rate limit of -1 selects the kernel copy. A limit selects the block copy, and 1 << 30 bytes
// per second is far above the sizes copied here.
const CopyMode kCopyModes[] = {{"kernel copy", -1}, {"block copy", 1 << 30}};

TEST_F(FileUtilsTest, CopyKeepsContentModeAndTimes) {
    for (const auto& mode : kCopyModes) {
        SCOPED_TRACE(mode.name);
        std::string data = Pattern(3 * 262144 + 17);  // not a whole number of blocks
        std::string source = Write("src.bin", data, 0640);
        SetModified(source, 1600000000, 123456789);
        const bool root = ::geteuid() == 0;
        // As root, the source gets another owner, to check that the copy carries the owner over.
        if (root) {
            ASSERT_EQ(::chown(source.c_str(), 65534, 65534), 0);
        }
        std::string destination = Path(std::string("copy of ") + mode.name);
        CopyOptions options;
        options.rateLimit = mode.rateLimit;
        FileError error;
        ASSERT_TRUE(CopyFileThrottled(source, destination, options, error)) << error.code;
        EXPECT_EQ(error.code, 0);
        EXPECT_EQ(Read(destination), data);
        struct stat st = Stat(destination);
        // The mode and the nanosecond modification time are carried over in both copy modes.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
        if (root) {
            EXPECT_EQ(st.st_uid, 65534u);  // only root may give a copy its source's owner
            EXPECT_EQ(st.st_gid, 65534u);
        }
    }
}

TEST_F(FileUtilsTest, CopyOfAnEmptyFileAndOfAFileWithoutAReportedSize) {
    std::string empty = Write("empty", "");
    FileError error;
    ASSERT_TRUE(CopyFileThrottled(empty, Path("empty.copy"), {}, error));
    EXPECT_EQ(Read(Path("empty.copy")), "");
    // /proc files report size 0 but have content: the kernel copy gives nothing for them.
    ASSERT_TRUE(CopyFileThrottled("/proc/self/status", Path("status"), {}, error)) << error.code;
    // The copy read the content itself instead of trusting the reported size of 0.
    EXPECT_NE(Read(Path("status")).find("Name:"), std::string::npos);
}

TEST_F(FileUtilsTest, CopyRefusesTheSourceAsItsOwnDestination) {
    std::string source = Write("same.txt", "original");
    ASSERT_EQ(::link(source.c_str(), Path("hard").c_str()), 0);
    // The source's own path, a dotted path, a path through sub/.. and a hard link all name the
    // same file. Each is refused with EINVAL and the source stays intact.
    for (const std::string& destination :
         {source, Path("./same.txt"), Path("sub/../same.txt"), Path("hard")}) {
        SCOPED_TRACE(destination);
        fs::create_directories(Path("sub"));
        FileError error;
        EXPECT_FALSE(CopyFileThrottled(source, destination, {}, error));
        EXPECT_EQ(error.code, EINVAL);
        EXPECT_EQ(Read(source), "original");
    }
}

TEST_F(FileUtilsTest, CopyReplacesAReadOnlyHiddenDestinationAndNeverWritesThroughALink) {
    std::string source = Write("src", "new content", 0644);
    std::string old = Write(".old", "old", 0400);
    std::string victim = Write("victim", "must stay");
    ::symlink(victim.c_str(), Path("planted").c_str());
    FileError error;
    // The 0400 hidden destination is replaced and takes the source's mode 0644.
    ASSERT_TRUE(CopyFileThrottled(source, old, {}, error));
    EXPECT_EQ(Read(old), "new content");
    EXPECT_EQ(Stat(old).st_mode & 07777, 0644u);
    // The planted link is replaced by a regular file, and the victim it pointed to keeps its text.
    ASSERT_TRUE(CopyFileThrottled(source, Path("planted"), {}, error));
    EXPECT_TRUE(S_ISREG(Stat(Path("planted")).st_mode));
    EXPECT_EQ(Read(victim), "must stay");
}

TEST_F(FileUtilsTest, CopyFailsCleanlyForSourcesAndDestinationsItCannotUse) {
    std::string file = Write("file", "x");
    ::symlink(file.c_str(), Path("link").c_str());
    fs::create_directories(Path("folder"));
    struct Case {
        // A link as source gives ELOOP, because links are not followed. A rate of 0 gives EINVAL
        // and names the source rather than the destination.
        const char* what;
        std::string source, destination;
        std::int64_t rateLimit;
        int code;
        std::string errorPath;
    } cases[] = {
        {"missing source", Path("missing"), Path("d1"), -1, ENOENT, Path("missing")},
        {"link as source", Path("link"), Path("d2"), -1, ELOOP, Path("link")},
        {"folder as source", Path("folder"), Path("d3"), -1, EISDIR, Path("folder")},
        {"folder as destination", file, Path("folder"), -1, EISDIR, Path("folder")},
        {"no such destination folder", file, Path("none/d4"), -1, ENOENT, Path("none/d4")},
        {"a rate of nothing", file, Path("d5"), 0, EINVAL, file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CopyOptions options;
        options.rateLimit = c.rateLimit;
        FileError error;
        EXPECT_FALSE(CopyFileThrottled(c.source, c.destination, options, error));
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.path, c.errorPath);
    }
    // The refused rate leaves no destination behind.
    EXPECT_FALSE(fs::exists(Path("d5")));
    EXPECT_TRUE(fs::is_directory(Path("folder")));
}

TEST_F(FileUtilsTest, ACopyThatCannotWriteEverythingLeavesNothingBehind) {
    std::string source = Write("big", Pattern(1 << 20));
    struct rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // With SIGXFSZ ignored, growing past the limit fails the write with EFBIG instead of ending
    // the test process.
    auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    for (const auto& mode : kCopyModes) {
        SCOPED_TRACE(mode.name);
        std::string destination = Path(std::string("partial ") + mode.name);
        struct rlimit small = saved;
        small.rlim_cur = 100000;  // the destination cannot grow beyond this
        ::setrlimit(RLIMIT_FSIZE, &small);
        CopyOptions options;
        options.rateLimit = mode.rateLimit;
        FileError error;
        bool copied = CopyFileThrottled(source, destination, options, error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(copied);
        EXPECT_EQ(error.code, EFBIG);
        EXPECT_EQ(error.path, destination);
        // The destination written partly before the EFBIG is removed.
        EXPECT_FALSE(fs::exists(destination));
    }
    std::signal(SIGXFSZ, savedSignal);
}

TEST_F(FileUtilsTest, AStopEndsTheCopyAndTakesThePartialFileAway) {
    std::string source = Write("src", Pattern(20 << 20));
    for (const auto& mode : kCopyModes) {
        SCOPED_TRACE(mode.name);
        int asked = 0;
        CopyOptions options;
        options.rateLimit = mode.rateLimit;
        // Returns true on the second ask, so the copy has already begun when it is stopped.
        options.stopRequested = [&] { return ++asked == 2; };
        FileError error;
        std::string destination = Path(std::string("stopped ") + mode.name);
        EXPECT_FALSE(CopyFileThrottled(source, destination, options, error));
        EXPECT_EQ(error.code, kCopyStopped);
        EXPECT_EQ(asked, 2);
        EXPECT_FALSE(fs::exists(destination));
    }
    CopyOptions options;
    std::vector<std::int64_t> seen;
    options.rateLimit = 1 << 30;
    // Returns false once 3 × 262144 bytes are done. The reports are 262144 (true), 524288 (true)
    // and 786432 (false), and then the copy stops.
    options.progress = [&](std::int64_t size, std::int64_t copied) {
        EXPECT_EQ(size, 20 << 20);
        seen.push_back(copied);
        return copied < 3 * 262144;
    };
    FileError error;
    EXPECT_FALSE(CopyFileThrottled(source, Path("cancelled"), options, error));
    EXPECT_EQ(error.code, kCopyStopped);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{262144, 2 * 262144, 3 * 262144}));
}

TEST_F(FileUtilsTest, ClearArchiveOnlyAfterACompleteCopy) {
    std::string source = Write("src", Pattern(1 << 20));
    ASSERT_TRUE(HasAttributes(source, faArchive));
    CopyOptions options;
    options.clearArchive = true;
    // A copy stopped at once must leave the source's archive bit set.
    options.stopRequested = [] { return true; };
    FileError error;
    EXPECT_FALSE(CopyFileThrottled(source, Path("stopped"), options, error));
    EXPECT_TRUE(HasAttributes(source, faArchive));

    options.stopRequested = nullptr;
    ASSERT_TRUE(CopyFileThrottled(source, Path("done"), options, error)) << error.code;
    // Only the finished copy clears the bit.
    EXPECT_FALSE(HasAttributes(source, faArchive));
    EXPECT_EQ(Read(Path("done")), Read(source));
}

TEST_F(FileUtilsTest, ALimitBelowABlockCopiesOneSecondsQuotaPerBlockAndTakesThatLong) {
    const std::int64_t limit = 1000;
    std::string source = Write("src", Pattern(5 * limit));
    FakeClock clock;
    std::int64_t start = clock.now;
    std::vector<std::pair<std::int64_t, std::int64_t>> blocks;  // (bytes so far, when)
    CopyOptions options;
    options.rateLimit = limit;
    options.clock = &clock;
    // Records each new byte count with the fake time at which it was reported. Repeated reports of
    // the same count are dropped.
    options.progress = [&](std::int64_t, std::int64_t copied) {
        if (blocks.empty() || blocks.back().first != copied) {
            blocks.emplace_back(copied, clock.now - start);
        }
        return true;
    };
    FileError error;
    ASSERT_TRUE(CopyFileThrottled(source, Path("slow"), options, error));
    // Block k (k bytes-quotas so far) goes out once k seconds have passed; the last
    // block, one of the second's quota, ends the copy at 5 s.
    std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
        {1000, 0}, {2000, 0}, {3000, 2000}, {4000, 3000}, {5000, 4000}};
    EXPECT_EQ(blocks, expected);
    // The last 1000 bytes, reported at 4000 ms, still cost their second, so the copy returns at
    // 5000 ms.
    EXPECT_EQ(clock.now - start, 5000);
    EXPECT_EQ(Read(Path("slow")), Read(source));
}

TEST_F(FileUtilsTest, AStopIsHeardWhileWaitingForTheRate) {
    std::string source = Write("src", Pattern(4000));
    FakeClock clock;
    std::int64_t start = clock.now;
    CopyOptions options;
    options.rateLimit = 1000;
    options.clock = &clock;
    // 4000 bytes at 1000 per second need seconds of waiting, and the stop turns true at 1.5 s.
    // Ending before 1.7 s shows that the stop was heard during a wait.
    options.stopRequested = [&] { return clock.now - start >= 1500; };
    FileError error;
    EXPECT_FALSE(CopyFileThrottled(source, Path("slow"), options, error));
    EXPECT_EQ(error.code, kCopyStopped);
    EXPECT_LT(clock.now - start, 1700);
    EXPECT_FALSE(fs::exists(Path("slow")));
}

// The run's budget is shared: many small copies, each far below a second's quota, still
// take the time their sum implies, and a stop is heard while one waits.
TEST_F(FileUtilsTest, ASharedRateLimitHoldsOverManySmallCopies) {
    FakeClock clock;
    const std::int64_t start = clock.now;
    // One limit of 1000 bytes per second on the fake clock, shared by every copy through
    // sharedRate.
    TransferRateLimit rate(1000, &clock);
    CopyOptions options;
    options.sharedRate = &rate;
    std::string source = Write("small", Pattern(100));
    // 30 copies of 100 bytes each draw on the same budget.
    for (int i = 0; i < 30; ++i) {
        FileError error;
        ASSERT_TRUE(CopyFileThrottled(source, Path("copy" + std::to_string(i)), options, error))
            << error.code;
    }
    // 3,000 bytes at 1,000 per second: three seconds, less nothing.
    EXPECT_EQ(clock.now - start, 3000);
    EXPECT_EQ(Read(Path("copy29")), Read(source));

    // The shared budget already stands at 3000 ms, so the 2000-byte copy has to wait, and the stop
    // turns true 50 ms into that wait.
    options.stopRequested = [&] { return clock.now - start >= 3050; };
    FileError error;
    EXPECT_FALSE(CopyFileThrottled(Write("big", Pattern(2000)), Path("stopped"), options, error));
    EXPECT_EQ(error.code, kCopyStopped);
    // The stopped copy leaves no destination behind.
    EXPECT_FALSE(fs::exists(Path("stopped")));
}

// --- checksums -----------------------------------------------------------------------------

TEST_F(FileUtilsTest, FileCrc32IsZlibsCrcOfTheWholeFile) {
    std::string data = Pattern(3 * 262144 + 5);
    // zlib's crc32 over the whole buffer in one call is the reference for the file read in blocks.
    // The buffer is 3 blocks of 262144 bytes plus 5.
    std::uint32_t expected = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    EXPECT_EQ(FileCrc32(Write("data", data)), expected);
    EXPECT_EQ(FileCrc32(Write("abc", "123456789")), 0xCBF43926u);  // the check value
    // The CRC of no bytes is 0, as zlib gives.
    EXPECT_EQ(FileCrc32(Write("empty", "")), 0u);
    FileError error;
    // A missing file also gives 0, so error.code is what tells it from an empty file.
    EXPECT_EQ(FileCrc32(Path("missing"), &error), 0u);
    EXPECT_EQ(error.code, ENOENT);
}

TEST_F(FileUtilsTest, FilesEqualByCrcNeedsTwoReadableFilesWithTheSameContent) {
    std::string a = Write("a", "same"), b = Write("b", "same"), c = Write("c", "diff");
    EXPECT_TRUE(FilesEqualByCrc(a, b));
    EXPECT_FALSE(FilesEqualByCrc(a, c));
    // Two missing files are not equal, even though both would give CRC 0. An empty file and a
    // missing file are not equal either.
    EXPECT_FALSE(FilesEqualByCrc(Path("missing1"), Path("missing2")));
    EXPECT_FALSE(FilesEqualByCrc(Write("e", ""), Path("missing")));
}

TEST(SystemErrorMessages, NameTheSystemsTextAndAStop) {
    EXPECT_EQ(SystemErrorMessage(ENOENT), "No such file or directory");
    // kCopyStopped has a text of its own, next to the system's texts for errno values.
    EXPECT_EQ(SystemErrorMessage(kCopyStopped), "Operation stopped");
}

}  // namespace
}  // namespace qb
