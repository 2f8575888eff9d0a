// Where a restore reads and writes, taken from a task: the archive folders of an FTP
// destination resolved as the run resolves them, and the targets of restored files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/restore/RestoreCatalogue.h"
#include "engine/restore/RestoreTargets.h"
#include "model/task/Task.h"

namespace qb {
namespace {

TEST(RestoreLayout, ArchiveFoldersAsTheRunResolvesThem) {
    struct Case {
        TDestinationType kind;
        std::string versions, deleted;
        std::string expectedVersions, expectedDeleted;
    };
    const std::vector<Case> cases = {
        // On the server a relative folder is below the server's root, as the run puts it.
        {dtFtp, "versions", "old/deleted", "/versions/", "/old/deleted/"},
        {dtFtp, "/kept/versions/", "/kept/deleted", "/kept/versions/", "/kept/deleted/"},
        {dtLocal, "/srv/kept/versions", "/srv/kept/deleted/", "/srv/kept/versions/",
         "/srv/kept/deleted/"},
    };
    for (const Case& c : cases) {
        TTask task;
        TSourceFolder source;
        source.Folder = "/home/user/docs";
        task.SourceFolders.push_back(source);
        task.DestType = c.kind;
        task.DestLocal = "/srv/backup";
        task.DestFTP_Address = "127.0.0.1";
        task.DestFTP_Folder = "/backup";
        task.VersionsKeepType = vkArcFolder;
        task.VersionsKeepArcFolder = c.versions;
        task.DeleteKind = adkMoveArcFolder;
        task.ArchiveFolder = c.deleted;
        const RestoreLayout layout = LayoutOfTask(task);
        EXPECT_EQ(layout.VersionsFolder, c.expectedVersions) << c.versions;
        EXPECT_EQ(layout.ObsoleteFolder, c.expectedDeleted) << c.deleted;
    }
}

TEST(RestoreTargets, WhereAFileGoes) {
    TTask task;
    TSourceFolder source;
    source.Folder = "/home/user/docs";
    task.SourceFolders.push_back(source);
    task.DestType = dtLocal;
    task.DestLocal = "/srv/backup";
    const std::string root = "/srv/backup/";

    RestoreTargetRule rule;
    std::string error;
    ASSERT_TRUE(TargetRuleOfTask(task, root, "/tmp/out", rule, error)) << error;
    EXPECT_EQ(RestoreTargetOf(rule, "sub/a.txt"), "/tmp/out/sub/a.txt");
    ASSERT_TRUE(TargetRuleOfTask(task, root, "", rule, error)) << error;
    EXPECT_EQ(RestoreTargetOf(rule, "sub/a.txt"), "/home/user/docs/sub/a.txt");
    task.KeepStructureFromRoot = true;
    ASSERT_TRUE(TargetRuleOfTask(task, root, "", rule, error)) << error;
    EXPECT_EQ(RestoreTargetOf(rule, "home/user/docs/a.txt"), "/home/user/docs/a.txt");

    // Into what the restore reads, or somewhere relative: refused with a reason.
    for (const char* folder : {"/srv/backup", "/srv/backup/inside", "relative/out"}) {
        error.clear();
        EXPECT_FALSE(TargetRuleOfTask(task, root, folder, rule, error)) << folder;
        EXPECT_FALSE(error.empty()) << folder;
    }
    // Two sources side by side in the root: a file's own source is not known.
    task.KeepStructureFromRoot = false;
    TSourceFolder second;
    second.Folder = "/home/user/photos";
    task.SourceFolders.push_back(second);
    error.clear();
    EXPECT_FALSE(TargetRuleOfTask(task, root, "", rule, error));
    EXPECT_FALSE(error.empty());
    task.KeepStructureFromRoot = true;
    EXPECT_TRUE(TargetRuleOfTask(task, root, "", rule, error)) << error;

    // A local folder that happens to share the FTP root's spelling is no part of the server.
    task.DestType = dtFtp;
    EXPECT_TRUE(TargetRuleOfTask(task, root, "/srv/backup/out", rule, error)) << error;
}

TEST(RestoreTargets, DefaultFolderNameHasNoSlash) {
    const TDateTime now = EncodeDateTime(2024, 3, 10, 9, 5, 7, 0);
    EXPECT_EQ(DefaultRestoreFolderName("Docs/Work", now),
              "Docs_Work (Restored 2024-03-10 09-05-07)");
    EXPECT_EQ(DefaultRestoreFolderName("..", now), "Task (Restored 2024-03-10 09-05-07)");
}

}  // namespace
}  // namespace qb
