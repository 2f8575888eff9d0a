// The guards of a run over real folders and real volumes: a source or destination whose
// disk is not mounted, a destination that would be made on a bare mount-point folder,
// and a run that would delete most of a backup at once. Each refuses with one error
// line and leaves both sides as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RunHarness.h"
#include "common/Utils.h"
#include "engine/run/RememberedDestination.h"
#include "engine/storage/local/LocalStorage.h"
#include "scratch_mount.h"

namespace qb {
namespace {

using harness::RunHarness;
using harness::WriteFile;
namespace fs = std::filesystem;

class RunGuardsTest : public RunHarness {
  protected:
    void SetUp() override {
        RunHarness::SetUp();
        Parts.MakeStorage = [](TTask& task,
                               TaskRunServices& run) -> std::unique_ptr<TCustomStorage> {
            return std::make_unique<TLocalStorage>(task, run);
        };
        MakeRunner();
    }
    void TearDown() override {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it)
            testing_support::Unmount(*it);
        RunHarness::TearDown();
    }
    // An ext4 image mounted at `dir`; empty with the reason in `why` when that cannot be.
    bool MountDisk(const std::string& dir, const std::string& uuid, std::string& why) {
        if (!testing_support::MountExt4Image(Root + fs::path(dir).filename().string() + ".img", dir,
                                             "QB GUARD", uuid, why))
            return false;
        mounted_.push_back(dir);
        return true;
    }
    // A scheduled run (nobody to ask), to its end.
    bool Run(TTask& task) {
        Outcomes.clear();
        return RunToEnd(task, false);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static std::vector<std::string> Errors(const TTask& task) {
        std::vector<std::string> errors;
        for (const auto& line : Log(task))
            if (line.rfind("ERROR: ", 0) == 0) errors.push_back(line);
        return errors;
    }
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A backup of four files that deletes obsolete copies, run once.
    TTask& BackedUpTask(const std::string& name) {
        TTask& task = NewTask(name);
        task.DeleteKind = adkDelete;
        for (const char* file : {"a.txt", "b.txt", "c.txt", "sub/d.txt"})
            WriteFile(Source(task) + file, file);
        EXPECT_TRUE(Run(task));
        EXPECT_EQ(Outcomes[&task].Errors, 0);
        return task;
    }

    std::vector<std::string> mounted_;
};

TEST_F(RunGuardsTest, DeletingMoreThanTheTasksShareStopsBeforeDeleting) {
    TTask& task = BackedUpTask("share");
    for (const char* file : {"a.txt", "b.txt", "sub/d.txt"}) fs::remove(Source(task) + file);

    ASSERT_TRUE(Run(task));
    EXPECT_EQ(Errors(task),
              std::vector<std::string>{
                  "ERROR: 3 of the 4 files the index lists would be deleted or moved "
                  "away as obsolete, more than the task allows (50 percent). No obsolete "
                  "file was touched; is a source disk missing? The limit is the "
                  "task's ObsoleteDeletionLimit."});
    EXPECT_FALSE(Outcomes[&task].Aborted);
    for (const char* file : {"a.txt", "b.txt", "sub/d.txt"})
        EXPECT_TRUE(fs::exists(Destination(task) + file)) << file;

    // A run the user starts asks instead; the answer decides.
    Outcomes.clear();
    Host.ConfirmGuards = true;
    ASSERT_TRUE(RunToEnd(task, true));
    ASSERT_EQ(Host.GuardQuestions.size(), 1u);
    EXPECT_NE(Host.GuardQuestions[0].find("Handle them anyway?"), std::string::npos);
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    EXPECT_EQ(Names(Destination(task)), (std::vector<std::string>{task.IndexFileName(), "c.txt"}));
}

TEST_F(RunGuardsTest, ShareLimitOfZeroMeansNoLimit) {
    TTask& task = BackedUpTask("unlimited");
    task.ObsoleteDeletionLimit = 0;
    for (const char* file : {"a.txt", "b.txt", "c.txt"}) fs::remove(Source(task) + file);
    ASSERT_TRUE(Run(task));
    EXPECT_TRUE(Errors(task).empty());
    EXPECT_FALSE(fs::exists(Destination(task) + "a.txt"));
    EXPECT_TRUE(fs::exists(Destination(task) + "sub/d.txt"));
}

TEST_F(RunGuardsTest, EmptySourceIsRefusedUnlessTheTaskAllowsIt) {
    TTask& task = BackedUpTask("empty");
    fs::remove_all(Source(task));
    fs::create_directory(Source(task));  // what an unmounted mount point looks like

    ASSERT_TRUE(Run(task));
    EXPECT_TRUE(Outcomes[&task].Aborted);
    const auto errors = Errors(task);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("\"" + Source(task) +
                             "\" looks empty while the index lists files from it: the source "
                             "looks empty: is its disk mounted? Nothing was changed"),
              std::string::npos)
        << errors[0];
    EXPECT_EQ(Read(Destination(task) + "sub/d.txt"), "sub/d.txt");

    // Allowed, the emptied source is no longer refused; the share limit still holds the
    // copies back, and without it they go.
    task.AllowEmptySource = true;
    ASSERT_TRUE(Run(task));
    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(Outcomes[&task].Errors, 1);
    EXPECT_TRUE(fs::exists(Destination(task) + "a.txt"));
    task.ObsoleteDeletionLimit = 0;
    ASSERT_TRUE(Run(task));
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    EXPECT_FALSE(fs::exists(Destination(task) + "a.txt"));
}

TEST_F(RunGuardsTest, UnmountedSourceDiskLeavesTheBackupAlone) {
    TTask& task = NewTask("source-disk");
    task.DeleteKind = adkDelete;
    task.ObsoleteDeletionLimit = 0;  // the guard alone must hold
    const std::string disk = Root + "source-disk/src";
    std::string why;
    if (!MountDisk(disk, "a1b2c3d4-0000-4000-8000-0000000000a1", why)) GTEST_SKIP() << why;
    fs::remove_all(disk + "/lost+found");
    WriteFile(disk + "/photo.jpg", "photo");
    ASSERT_TRUE(Run(task));
    ASSERT_EQ(Read(Destination(task) + "photo.jpg"), "photo");

    testing_support::Unmount(disk);
    ASSERT_TRUE(Run(task));
    EXPECT_TRUE(Outcomes[&task].Aborted);
    EXPECT_EQ(Errors(task).size(), 1u);
    EXPECT_EQ(Read(Destination(task) + "photo.jpg"), "photo");
}

TEST_F(RunGuardsTest, DestinationDiskThatIsNotMountedIsRefusedUntilAccepted) {
    TTask& task = NewTask("destination-disk");
    WriteFile(Source(task) + "a.txt", "a");
    const std::string disk = Destination(task);
    std::string why;
    if (!MountDisk(disk, "a1b2c3d4-0000-4000-8000-0000000000b2", why)) GTEST_SKIP() << why;
    ASSERT_TRUE(Run(task));
    ASSERT_EQ(Read(disk + "a.txt"), "a");
    EXPECT_EQ(ReadRememberedDestination(task.ID).identity,
              "UUID=a1b2c3d4-0000-4000-8000-0000000000b2");

    // The disk is not mounted: the bare mount point lies on the volume below.
    testing_support::Unmount(disk);
    ASSERT_TRUE(Run(task));
    EXPECT_TRUE(Outcomes[&task].Aborted);
    const auto errors = Errors(task);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("now lies on another volume"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("--accept-new-destination"), std::string::npos) << errors[0];
    EXPECT_TRUE(Names(disk).empty());  // nothing was written on the bare folder

    // The user accepts the new place: the run writes there and remembers it.
    task.AcceptNewDestination = true;
    ASSERT_TRUE(Run(task));
    task.AcceptNewDestination = false;
    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(Read(disk + "a.txt"), "a");
    EXPECT_NE(ReadRememberedDestination(task.ID).identity,
              "UUID=a1b2c3d4-0000-4000-8000-0000000000b2");
    ASSERT_TRUE(Run(task));
    EXPECT_FALSE(Outcomes[&task].Aborted);
}

TEST_F(RunGuardsTest, DestinationIsNotMadeOnABareMountPointFolder) {
    // /mnt of this test's own mount namespace: a fresh, empty folder only it sees.
    std::string why;
    if (!testing_support::MountTmpfs("/mnt", 1 << 20, why)) GTEST_SKIP() << why;
    mounted_.push_back("/mnt");
    TTask& task = NewTask("bare");
    WriteFile(Source(task) + "a.txt", "a");
    task.DestLocal = "/mnt/backup-disk/quillbarrow/";

    ASSERT_TRUE(Run(task));
    EXPECT_TRUE(Outcomes[&task].Aborted);
    EXPECT_EQ(Errors(task),
              std::vector<std::string>{
                  "ERROR: The destination \"/mnt/backup-disk/quillbarrow/\" does not exist and "
                  "would have to be made in \"/mnt\", where disks are mounted: is its disk "
                  "mounted? Nothing was changed."});
    EXPECT_FALSE(fs::exists("/mnt/backup-disk"));
}

}  // namespace
}  // namespace qb
