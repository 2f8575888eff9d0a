/*
 * Checks moving entries to a freedesktop-style trash. Each test gets a fresh temporary folder with
 * XDG_DATA_HOME pointed below it, so the home trash is dir_/data/Trash and the user's own trash
 * stays out of reach. The tests cover the moved entry, the layout of its .trashinfo record and its
 * percent-encoded Path, name clashes, and folder modes. Further tests cover the per-volume trash
 * on a small tmpfs mounted for the test, and skip with the helper's reason when the mount is
 * refused. RecycleFile is checked for what it does in each case: it trashes where it can, deletes
 * for good when no usable trash exists, and fails with code and path on a read-only volume.
 */
#include "platform/Trash.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "platform/files/FileUtils.h"
#include "scratch_mount.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A missing file gives an empty string, because the stream
// copies nothing.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const std::string& path, const std::string& content) {
    // Makes any missing parent folders first, so a test can write a nested path such as
    // dir_/docs/... in one call.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    // name_ keeps the pointer rather than a copy, so the caller's string must outlive the object.
    // The tests pass literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Saves any existing value so the destructor can restore it. A null value unsets the
        // variable for the object's life.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable when it had none at construction.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Every test has its own home trash below its temporary folder; the user's real trash
// is never touched.
class TrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why a mutable std::string is
        // passed through data().
        std::string tmpl = (fs::temp_directory_path() / "qb-trash-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // Pointing XDG_DATA_HOME inside the test folder moves the home trash there. It is held in
        // an optional so TearDown can restore the variable before deleting the folder.
        dataHome_.emplace("XDG_DATA_HOME", (dir_ + "/data").c_str());
        homeTrash_ = dir_ + "/data/Trash";
    }
    void TearDown() override {
        // Unmounts each scratch volume first, so remove_all below deletes plain folders, not
        // mounted volumes.
        for (const auto& m : mounted_) testing_support::Unmount(m);
        dataHome_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The record of a trashed entry, checked for its layout; returns its Path value.
    static std::string RecordedPath(const std::string& infoFile) {
        std::string info = Read(infoFile);
        std::smatch match;
        // The whole record must match: the header line, one Path line, and a DeletionDate as
        // YYYY-MM-DDThh:mm:ss with no zone, each ending in a newline. Any extra line fails the
        // match.
        static const std::regex layout(
            "\\[Trash "
            "Info\\]\nPath=([^\n]*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
        EXPECT_TRUE(std::regex_match(info, match, layout)) << info;
        // A failed match leaves no groups, so an empty string is returned and the caller's
        // comparison fails as well as the EXPECT above.
        return match.size() > 1 ? match[1].str() : std::string();
    }

    std::string Tmpfs(const std::string& name, unsigned long flags = 0) {
        std::string mountPoint = dir_ + "/" + name, why;
        // On failure the helper's reason goes to skipped_ and an empty path comes back, which the
        // tests use to skip.
        if (!testing_support::MountTmpfs(mountPoint, 1 << 20, why, flags)) {
            skipped_ = why;
            return {};
        }
        // Only successful mounts are remembered, so TearDown unmounts exactly these.
        mounted_.push_back(mountPoint);
        return mountPoint;
    }

    std::string dir_, homeTrash_, skipped_;
    std::optional<ScopedEnv> dataHome_;
    std::vector<std::string> mounted_;
    // The effective uid names the per-volume trash folders, .Trash-<uid> and .Trash/<uid>.
    const std::string uid_ = std::to_string(::geteuid());
};

TEST_F(TrashTest, AFileGoesToTheHomeTrashWithItsRecord) {
    // The name holds a space, a percent sign and two high bytes. The trashed file keeps the raw
    // name, while the record must percent-encode each of them.
    std::string file = dir_ + "/docs/a b%\xC3\xBC.txt";
    Write(file, "content");
    std::string trashedAs;
    ASSERT_EQ(MoveToTrash(file, nullptr, &trashedAs), TrashStatus::Trashed);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(trashedAs, homeTrash_ + "/files/a b%\xC3\xBC.txt");
    EXPECT_EQ(Read(trashedAs), "content");
    // The home trash records an absolute path: the space becomes %20, the percent sign becomes
    // %25, and each high byte becomes its own %XX.
    EXPECT_EQ(RecordedPath(homeTrash_ + "/info/a b%\xC3\xBC.txt.trashinfo"),
              dir_ + "/docs/a%20b%25%C3%BC.txt");
    // The trash folder and both its subfolders must be private to the owner, mode 0700.
    for (const char* folder : {"", "/files", "/info"}) {
        SCOPED_TRACE(folder);
        struct stat st;
        ASSERT_EQ(::stat((homeTrash_ + folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST_F(TrashTest, EntriesWithTheSameNameNeverOverwriteEachOther) {
    struct Case {
        const char* name;
        const char* second;
    } cases[] = {{"report.txt", "report.2.txt"}, {".bashrc", ".bashrc.2"}, {"README", "README.2"}};
    // Each case trashes two same-named files from different folders. The second gets .2 before the
    // last extension, or at the end when the name has none or, like .bashrc, starts with its only
    // dot.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(dir_ + "/one/" + c.name, "first");
        Write(dir_ + "/two/" + c.name, "second");
        ASSERT_EQ(MoveToTrash(dir_ + "/one/" + c.name), TrashStatus::Trashed);
        ASSERT_EQ(MoveToTrash(dir_ + "/two/" + c.name), TrashStatus::Trashed);
        EXPECT_EQ(Read(homeTrash_ + "/files/" + c.name), "first");
        EXPECT_EQ(Read(homeTrash_ + "/files/" + c.second), "second");
        // The info file is named after the trashed name, such as report.2.txt.trashinfo, while its
        // Path still gives the original location.
        EXPECT_EQ(RecordedPath(homeTrash_ + "/info/" + c.second + ".trashinfo"),
                  dir_ + "/two/" + c.name);
    }
}

TEST_F(TrashTest, AStrayEntryWithoutARecordIsLeftAlone) {
    // A files entry with no info record still blocks its name. The new file takes x.2.txt, the
    // stray is untouched, and no record is written under the stray's name.
    Write(homeTrash_ + "/files/x.txt", "stray");
    fs::create_directories(homeTrash_ + "/info");
    Write(dir_ + "/x.txt", "mine");
    std::string trashedAs;
    ASSERT_EQ(MoveToTrash(dir_ + "/x.txt", nullptr, &trashedAs), TrashStatus::Trashed);
    EXPECT_EQ(trashedAs, homeTrash_ + "/files/x.2.txt");
    EXPECT_EQ(Read(homeTrash_ + "/files/x.txt"), "stray");
    EXPECT_FALSE(fs::exists(homeTrash_ + "/info/x.txt.trashinfo"));
}

TEST_F(TrashTest, LinksAndFoldersGoWhole) {
    Write(dir_ + "/target", "kept");
    // Trashing the link must move the link itself and leave its target in place.
    fs::create_symlink(dir_ + "/target", dir_ + "/link");
    Write(dir_ + "/folder/inner/file", "inside");
    ASSERT_EQ(MoveToTrash(dir_ + "/link"), TrashStatus::Trashed);
    // The trailing slash is dropped: the folder moves whole and is recorded as dir_/folder.
    ASSERT_EQ(MoveToTrash(dir_ + "/folder/"), TrashStatus::Trashed);
    EXPECT_EQ(Read(dir_ + "/target"), "kept");
    EXPECT_TRUE(fs::is_symlink(homeTrash_ + "/files/link"));
    EXPECT_EQ(Read(homeTrash_ + "/files/folder/inner/file"), "inside");
    EXPECT_EQ(RecordedPath(homeTrash_ + "/info/folder.trashinfo"), dir_ + "/folder");
}

TEST_F(TrashTest, AMissingEntryFails) {
    int error = 0;
    // A missing path fails with ENOENT in the error out-parameter. An empty path also fails.
    EXPECT_EQ(MoveToTrash(dir_ + "/missing", &error), TrashStatus::Failed);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(MoveToTrash("", &error), TrashStatus::Failed);
}

TEST_F(TrashTest, TheHomeTrashFollowsTheXdgDataHome) {
    // HOME ends in a slash, and the expected fallback paths show that no double slash results.
    ScopedEnv home("HOME", "/home/anna/");
    // In the fixture XDG_DATA_HOME is the absolute dir_/data, so it wins over HOME.
    EXPECT_EQ(HomeTrashFolder(), homeTrash_);
    {
        ScopedEnv relative("XDG_DATA_HOME", "relative/data");  // ignored, as the rules say
        EXPECT_EQ(HomeTrashFolder(), "/home/anna/.local/share/Trash");
    }
    // With XDG_DATA_HOME unset, the home trash falls back to HOME/.local/share/Trash.
    ScopedEnv unset("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(HomeTrashFolder(), "/home/anna/.local/share/Trash");
}

// --- other volumes -------------------------------------------------------------------------

TEST_F(TrashTest, AFileOnAnotherVolumeGoesToThatVolumesTrash) {
    std::string top = Tmpfs("volume");
    if (top.empty()) GTEST_SKIP() << skipped_;
    Write(top + "/sub/file 1", "data");
    ASSERT_EQ(MoveToTrash(top + "/sub/file 1"), TrashStatus::Trashed);
    std::string trash = top + "/.Trash-" + uid_;
    EXPECT_EQ(Read(trash + "/files/file 1"), "data");
    // A volume trash records the path relative to the volume's top folder, percent-encoded the
    // same way.
    EXPECT_EQ(RecordedPath(trash + "/info/file 1.trashinfo"), "sub/file%201");  // relative
    struct stat st;
    ASSERT_EQ(::stat(trash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The home trash must not even be created when the entry goes to the volume's trash.
    EXPECT_FALSE(fs::exists(homeTrash_));
}

TEST_F(TrashTest, TheAdministratorsTrashCountsOnlyWhenSticky) {
    std::string top = Tmpfs("volume");
    if (top.empty()) GTEST_SKIP() << skipped_;
    // A shared .Trash with the sticky bit (01777) is used through a subfolder named by the uid.
    fs::create_directories(top + "/.Trash");
    ::chmod((top + "/.Trash").c_str(), 01777);
    Write(top + "/a", "a");
    ASSERT_EQ(MoveToTrash(top + "/a"), TrashStatus::Trashed);
    EXPECT_EQ(Read(top + "/.Trash/" + uid_ + "/files/a"), "a");

    ::chmod((top + "/.Trash").c_str(), 0777);
    // With the sticky bit cleared the shared .Trash is passed over, and .Trash-<uid> is used
    // instead.
    Write(top + "/b", "b");
    ASSERT_EQ(MoveToTrash(top + "/b"), TrashStatus::Trashed);
    EXPECT_EQ(Read(top + "/.Trash-" + uid_ + "/files/b"), "b");
}

TEST_F(TrashTest, AnUnsafeVolumeTrashIsNoTrashAndRecyclingThenDeletes) {
    std::string top = Tmpfs("volume");
    if (top.empty()) GTEST_SKIP() << skipped_;
    // elsewhere lies outside the volume. It must stay empty, which shows nothing was moved through
    // a planted link.
    std::string elsewhere = dir_ + "/elsewhere";
    fs::create_directories(elsewhere);
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link planted as the trash",
         [&] { fs::create_directory_symlink(elsewhere, top + "/.Trash-" + uid_); }},
        {"somebody else's trash folder",
         [&] {
             fs::create_directories(top + "/.Trash-" + uid_);
             // Hands the folder to the next uid, so its owner is not the current user.
             ASSERT_EQ(::chown((top + "/.Trash-" + uid_).c_str(), ::geteuid() + 1, 0), 0);
         }},
        {"a file in the way", [&] { Write(top + "/.Trash-" + uid_, "not a folder"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's plant. remove_all removes a symlink itself, not its target.
        fs::remove_all(top + "/.Trash-" + uid_);
        c.plant();
        Write(top + "/victim", "data");
        // Each bad trash gives NoTrash rather than Trashed or Failed, and leaves the file in
        // place.
        EXPECT_EQ(MoveToTrash(top + "/victim"), TrashStatus::NoTrash);
        EXPECT_EQ(Read(top + "/victim"), "data");
        EXPECT_TRUE(fs::is_empty(elsewhere));

        // outcome starts at Trashed, so the check below proves RecycleFile set it.
        RecycleOutcome outcome = RecycleOutcome::Trashed;
        FileError error;
        // Without a usable trash, RecycleFile still succeeds by deleting the file for good.
        EXPECT_TRUE(RecycleFile(top + "/victim", &error, &outcome));
        EXPECT_EQ(outcome, RecycleOutcome::DeletedPermanently);
        EXPECT_FALSE(fs::exists(top + "/victim"));
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

TEST_F(TrashTest, RecyclingOnAReadOnlyVolumeFailsAndKeepsTheFile) {
    std::string top = Tmpfs("volume");
    if (top.empty()) GTEST_SKIP() << skipped_;
    Write(top + "/file", "data");
    // Remounting read-only after the file exists makes any move on the volume fail with EROFS.
    ASSERT_EQ(::mount(nullptr, top.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    FileError error;
    EXPECT_FALSE(RecycleFile(top + "/file", &error));
    // The error carries both the code and the path of the file that could not be recycled.
    EXPECT_EQ(error.code, EROFS);
    EXPECT_EQ(error.path, top + "/file");
    EXPECT_EQ(Read(top + "/file"), "data");
}

TEST_F(TrashTest, RecyclingOnTheHomeVolumeTrashes) {
    Write(dir_ + "/file", "data");
    // The opposite starting value proves that the outcome is set to Trashed.
    RecycleOutcome outcome = RecycleOutcome::DeletedPermanently;
    ASSERT_TRUE(RecycleFile(dir_ + "/file", nullptr, &outcome));
    EXPECT_EQ(outcome, RecycleOutcome::Trashed);
    EXPECT_EQ(Read(homeTrash_ + "/files/file"), "data");
}

}  // namespace
}  // namespace qb
