/*
 * Tests the layer that maps POSIX file facts to classic attribute bits (directory, hidden,
 * read-only, system, archive), using a fresh temporary folder for each test. The fixture creates
 * the folder in SetUp and removes it in TearDown. Make writes files into it. XattrsSupported lets
 * the archive tests skip on file systems without user extended attributes. Attributes wraps
 * ReadFileAttributes and checks that it succeeded. The archive bit behaves as a copy stamp: once
 * cleared, a later change of last-write time or of size makes it read as set again, while folders
 * and links never carry it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/FileAttributes.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Each test gets its own mkdtemp folder, so tests never see each other's files.
class FileAttributesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qbattr-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl + "/";
    }
    void TearDown() override {
        std::error_code ec;
        // Tests may leave the folder without write permission, so all permissions are given back
        // before remove_all runs. Errors go into ec so that teardown never throws.
        fs::permissions(dir_, fs::perms::all, ec);
        fs::remove_all(dir_, ec);
    }
    std::string Make(const std::string& name, const std::string& content = "data") {
        std::ofstream(dir_ + name) << content;
        return dir_ + name;
    }
    // Sets one user attribute on a throwaway file. Tests that depend on the archive stamp skip
    // when this fails.
    bool XattrsSupported() {
        std::string probe = Make(".probe");
        bool ok = ::setxattr(probe.c_str(), "user.qbprobe", "1", 1, 0) == 0;
        ::unlink(probe.c_str());
        return ok;
    }
    // Checks success with EXPECT rather than ASSERT, so a failed read is reported and the caller
    // still gets the returned bits to compare.
    FileAttributes Attributes(const std::string& path) {
        bool ok = false;
        FileAttributes a = ReadFileAttributes(path, &ok);
        EXPECT_TRUE(ok) << path;
        return a;
    }

    std::string dir_;
};

// Runs `check` as an ordinary user: permission bits bind only those, and the tests
// may well run as root. The check's result comes back as the child's exit status.
bool RunUnprivileged(const std::string& dir, const std::function<bool()>& check) {
    // A caller that is not root is already bound by permission bits, so the check runs in this
    // process.
    if (::geteuid() != 0) return check();
    ::chmod(dir.c_str(), 0777);
    // Forks so that dropping to uid 65534 does not change the test process. The chmod above opens
    // the folder so that this user can create files in it.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Exit 2 reports that the identity could not be dropped; only exit 0 counts as success.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal also counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each case names bits that must be set and bits that must be clear. Bits in neither list, such as
// faArchive for most entries, are not checked.
TEST_F(FileAttributesTest, KindsOfEntriesMapToTheClassicBits) {
    std::string file = Make("plain.txt");
    std::string hidden = Make(".profile");
    std::string readOnly = Make("frozen.txt");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    std::string groupReadOnly = Make("shared.txt");
    ASSERT_EQ(::chmod(groupReadOnly.c_str(), 0644), 0);  // writable by its owner
    fs::create_directory(dir_ + "folder");
    fs::create_directory(dir_ + ".config");
    ASSERT_EQ(::symlink("plain.txt", (dir_ + "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir_ + "pipe").c_str(), 0644), 0);

    struct Case {
        std::string path;
        FileAttributes set, clear;
    };
    // Hidden comes from a leading dot in the name, even on a folder given with a trailing slash.
    // Links and pipes both come out as faSystem.
    const Case cases[] = {
        {file, 0, faDirectory | faSystem | faHidden | faReadOnly},
        {hidden, faHidden, faSystem | faDirectory},
        {readOnly, faReadOnly, faSystem},
        {groupReadOnly, 0, faReadOnly},
        {dir_ + "folder", faDirectory, faSystem | faHidden | faArchive},
        {dir_ + ".config/", faDirectory | faHidden, faSystem},
        // The link itself is looked at, not the file it points to.
        {dir_ + "link", faSystem, faDirectory | faReadOnly},
        {dir_ + "pipe", faSystem, faDirectory},
    };
    for (const auto& c : cases) {
        FileAttributes a = Attributes(c.path);
        // a & set == set demands every listed bit; a & clear == 0 demands that none of the others
        // is set.
        EXPECT_EQ(a & c.set, c.set) << c.path;
        EXPECT_EQ(a & c.clear, 0u) << c.path;
    }
}

TEST_F(FileAttributesTest, FactsOfAPathAndOfAFolderEntryAgree) {
    std::string path = Make("big.bin");
    // A sparse file beyond 4 GiB: the full 64-bit size must come through.
    ASSERT_EQ(::truncate(path.c_str(), 5LL * 1024 * 1024 * 1024), 0);
    // times[0] is the access time and times[1] the modification time. The odd nanoseconds show
    // that the fraction comes through.
    timespec times[2] = {{1600000000, 0}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    FileFacts byPath, byEntry;
    ASSERT_TRUE(ReadFileFacts(path, byPath));
    // O_DIRECTORY makes the open fail unless dir_ is a folder, which ReadFileFactsAt needs.
    int dirFd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirFd, 0);
    ASSERT_TRUE(ReadFileFactsAt(dirFd, "big.bin", byEntry));
    ::close(dirFd);

    for (const FileFacts* f : {&byPath, &byEntry}) {
        EXPECT_EQ(f->size, 5LL * 1024 * 1024 * 1024);
        EXPECT_EQ(f->modified.sec, 1700000000);
        EXPECT_EQ(f->modified.nsec, 123456789);
        EXPECT_EQ(f->accessed.sec, 1600000000);
        EXPECT_TRUE(f->IsRegularFile());
        EXPECT_FALSE(f->IsFolder());
    }
    // The attribute bits read by path and by directory descriptor must match as well.
    EXPECT_EQ(byPath.attributes, byEntry.attributes);
}

TEST_F(FileAttributesTest, MissingEntryReportsItsError) {
    FileFacts facts;
    int error = 0;
    // Each reader reports ENOENT through its out parameter. ReadFileAttributes also returns 0 and
    // sets ok to false.
    EXPECT_FALSE(ReadFileFacts(dir_ + "absent", facts, &error));
    EXPECT_EQ(error, ENOENT);
    bool ok = true;
    EXPECT_EQ(ReadFileAttributes(dir_ + "absent", &ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(ClearArchiveAttribute(dir_ + "absent", &error));
    EXPECT_EQ(error, ENOENT);
}

TEST_F(FileAttributesTest, ArchiveBitFollowsTheCopyStamp) {
    if (!XattrsSupported()) GTEST_SKIP() << "no user extended attributes on " << dir_;
    std::string path = Make("doc.txt", "first");
    EXPECT_TRUE(HasArchiveAttribute(path)) << "a file never copied has the bit";

    ASSERT_TRUE(ClearArchiveAttribute(path));
    EXPECT_FALSE(HasArchiveAttribute(path));
    EXPECT_EQ(Attributes(path) & faArchive, 0u);

    // A new last-write time with the same size is a change.
    timespec later[2] = {{0, UTIME_OMIT}, {1800000000, 0}};
    // UTIME_OMIT leaves the access time as it is, so only the last-write time moves.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_TRUE(HasArchiveAttribute(path));

    ASSERT_TRUE(ClearArchiveAttribute(path));
    // So is a new size with the same last-write time.
    ASSERT_EQ(::truncate(path.c_str(), 2), 0);
    // truncate also moved the last-write time. Setting it back to the stamped value leaves the
    // size as the only difference.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_TRUE(HasArchiveAttribute(path));

    ASSERT_TRUE(ClearArchiveAttribute(path));
    ASSERT_TRUE(SetArchiveAttribute(path));
    EXPECT_TRUE(HasArchiveAttribute(path));
    // Setting the bit twice succeeds both times.
    EXPECT_TRUE(SetArchiveAttribute(path)) << "setting a set bit again succeeds";
}

TEST_F(FileAttributesTest, FileChangedDuringTheCopyKeepsItsArchiveBit) {
    if (!XattrsSupported()) GTEST_SKIP() << "no user extended attributes on " << dir_;
    std::string path = Make("log.txt", "12345");
    FileFacts copied;
    ASSERT_TRUE(ReadFileFacts(path, copied));
    // Someone appends while the copy runs; the copy holds the old content.
    std::ofstream(path, std::ios::app) << "678";
    // The facts were taken when the file held 5 bytes, and it now holds 8, so the bit must still
    // read as set after the call.
    ASSERT_TRUE(ClearArchiveAttribute(path, copied.modified, copied.size));
    EXPECT_TRUE(HasArchiveAttribute(path));
}

TEST_F(FileAttributesTest, ScanWithoutArchiveLookupReportsTheBitSet) {
    if (!XattrsSupported()) GTEST_SKIP() << "no user extended attributes on " << dir_;
    std::string path = Make("x.txt");
    ASSERT_TRUE(ClearArchiveAttribute(path));
    FileFacts facts;
    // ReadArchive::Skip leaves the stamp unread: archiveKnown is false and faArchive is reported
    // set, as for a file never copied.
    ASSERT_TRUE(ReadFileFacts(path, facts, nullptr, ReadArchive::Skip));
    EXPECT_FALSE(facts.archiveKnown);
    EXPECT_NE(facts.attributes & faArchive, 0u);
    ASSERT_TRUE(ReadFileFacts(path, facts));
    EXPECT_TRUE(facts.archiveKnown);
    EXPECT_EQ(facts.attributes & faArchive, 0u);
}

TEST_F(FileAttributesTest, ReadOnlyFileOfItsOwnerCanLoseItsArchiveBit) {
    if (!XattrsSupported()) GTEST_SKIP() << "no user extended attributes on " << dir_;
    std::string path = dir_ + "ro.txt";
    // The owner, without root, makes the file 0444, then clears and sets its stamp. The mode must
    // be 0444 again at the end.
    bool ok = RunUnprivileged(dir_, [&] {
        { std::ofstream(path) << "content"; }
        if (::chmod(path.c_str(), 0444) != 0) return false;
        if (!ClearArchiveAttribute(path) || HasArchiveAttribute(path)) return false;
        if (!SetArchiveAttribute(path) || !HasArchiveAttribute(path)) return false;
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0444;
    });
    EXPECT_TRUE(ok) << "stamp refused, or the read-only mode was not put back";
}

TEST_F(FileAttributesTest, WithoutUserXattrsClearingIsANoOpThatSucceeds) {
    // procfs keeps no user extended attributes.
    std::string path = "/proc/self/status";
    int error = 0;
    // A file system without a store for the stamp is not an error. HasArchiveAttribute then still
    // reports the bit set.
    EXPECT_TRUE(ClearArchiveAttribute(path, &error)) << error;
    EXPECT_TRUE(HasArchiveAttribute(path));
    EXPECT_TRUE(SetArchiveAttribute(path, &error)) << error;
}

TEST_F(FileAttributesTest, OnlyRegularFilesCarryTheArchiveBit) {
    fs::create_directory(dir_ + "folder");
    ASSERT_EQ(::symlink("nowhere", (dir_ + "dangling").c_str()), 0);
    // Clearing a folder succeeds, and a folder never shows faArchive.
    EXPECT_TRUE(ClearArchiveAttribute(dir_ + "folder"));
    EXPECT_EQ(Attributes(dir_ + "folder") & faArchive, 0u);
    EXPECT_FALSE(HasArchiveAttribute(dir_ + "folder"));
    EXPECT_TRUE(HasArchiveAttribute(dir_ + "absent")) << "unknown counts as changed";
    // A dangling link is not followed, so the call succeeds without touching anything.
    EXPECT_TRUE(ClearArchiveAttribute(dir_ + "dangling")) << "links are left alone";
    EXPECT_EQ(Attributes(dir_ + "dangling") & faArchive, 0u);
}

TEST_F(FileAttributesTest, ReadOnlyCanBeSetAndLifted) {
    std::string path = Make("f.txt");
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    // Setting read-only drops every write bit: 0664 becomes 0444.
    ASSERT_TRUE(SetReadOnlyAttribute(path, true));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_NE(Attributes(path) & faReadOnly, 0u);

    // Lifting it gives back only the owner's write bit: 0444 becomes 0644, not the earlier 0664.
    ASSERT_TRUE(SetReadOnlyAttribute(path, false));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(Attributes(path) & faReadOnly, 0u);

    ASSERT_EQ(::symlink("f.txt", (dir_ + "l").c_str()), 0);
    int error = 0;
    // A symlink is refused with EINVAL rather than followed.
    EXPECT_FALSE(SetReadOnlyAttribute(dir_ + "l", true, &error));
    EXPECT_EQ(error, EINVAL);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "the link's target must stay untouched";
}

}  // namespace
}  // namespace qb
