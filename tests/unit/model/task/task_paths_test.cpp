// The derived paths of a task: sources, destination mapping, archives, processing
// extensions, archive folders, and the caches that hold one expansion per run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/task/Task.h"
#include "model/task/TaskVariables.h"
#include "settings_fixture.h"

namespace qb {
namespace {

void AddSource(TTask& task, const std::string& folder, bool subfolders = true) {
    TSourceFolder source;
    source.Folder = folder;
    source.IncludeSubfolders = subfolders;
    task.SourceFolders.push_back(source);
}

TEST(TaskPaths, SourcesHaveATrailingSlashAndOutOfRangeIndexesGiveNothing) {
    TTask task;
    AddSource(task, "/home/ann/Mail");
    AddSource(task, "/srv/data/", false);
    EXPECT_EQ(task.SourceCount(), 2);
    EXPECT_EQ(task.SourcePath(0), "/home/ann/Mail/");
    EXPECT_EQ(task.SourcePath(1), "/srv/data/");
    EXPECT_EQ(task.SourcePath(2), "");
    EXPECT_EQ(task.SourcePath(-1), "");
    EXPECT_TRUE(task.SourceIncludesSubfolders(0));
    EXPECT_FALSE(task.SourceIncludesSubfolders(1));
    EXPECT_FALSE(task.SourceIncludesSubfolders(5));
}

TEST(TaskPaths, APathBelongsToTheFirstSourceItLiesIn) {
    TTask task;
    AddSource(task, "/data/");
    AddSource(task, "/home/ann/");
    AddSource(task, "/home/ann/Mail/");
    struct Case {
        const char* path;
        int source;
    };
    const std::vector<Case> cases = {
        {"/data/a.txt", 0},
        {"/data", 0},
        {"/home/ann/Mail/x", 1},  // the first match wins
        {"/mnt/data/a.txt", -1},  // a source inside the path is no prefix
        {"/database/a.txt", -1},  // nor is a longer folder name
        {"/Data/a.txt", -1},      // names differ by case on Linux
        {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(task.SourceIndexOf(c.path), c.source) << c.path;
    TTask empty;
    EXPECT_EQ(empty.SourceIndexOf("/data/a"), -1);
}

TEST(TaskPaths, DestinationFoldersKeepTheStructureFromTheRootUnlessSynchronising) {
    TTask task;
    task.DestLocal = "/media/backup";
    AddSource(task, "/home/ann/Mail/");
    AddSource(task, "relative/folder/");
    EXPECT_EQ(task.DestinationFolder(-1), "/media/backup/");
    EXPECT_EQ(task.DestinationFolder(0), "/media/backup/");

    task.KeepStructureFromRoot = true;
    EXPECT_EQ(task.DestinationFolder(0), "/media/backup/home/ann/Mail/");
    EXPECT_EQ(task.DestinationFolder(1), "/media/backup/");  // no root, no place below one
    EXPECT_EQ(task.DestinationFolder(7), "/media/backup/");
    EXPECT_EQ(task.DestinationPathOf("/home/ann/Mail/inbox/1.eml"),
              "/media/backup/home/ann/Mail/inbox/1.eml");
    EXPECT_EQ(task.FtpDestinationFolder(0), "/home/ann/Mail/");

    task.TaskAction = taSynchronize;
    EXPECT_EQ(task.DestinationFolder(0), "/media/backup/");
    EXPECT_EQ(task.DestinationPathOf("/home/ann/Mail/inbox/1.eml"), "/media/backup/inbox/1.eml");
    EXPECT_EQ(task.SourcePathOf("/media/backup/inbox/1.eml"), "/home/ann/Mail/inbox/1.eml");
}

TEST(TaskPaths, FtpFoldersAreNormalisedAndKeepTheStructureLikeLocalOnes) {
    TTask task;
    task.DestType = dtFtp;
    task.DestFTP_Address = "ftp://ann:pw@files.example.org:2121/backup";
    AddSource(task, "/home/ann/");
    EXPECT_EQ(task.FtpDestinationFolder(-1), "/backup/");
    EXPECT_EQ(task.FtpDestinationPathOf("/home/ann/docs/a.txt"), "/backup/docs/a.txt");
    EXPECT_EQ(task.FtpRootPathOf("/backup/docs/a.txt"), "/backup/docs/a.txt");

    task.KeepStructureFromRoot = true;
    task.ClearExpansionCache();
    task.DestFTP_Folder = " remote\\sets ";
    EXPECT_EQ(task.FtpDestinationFolder(-1), "/remote/sets/");
    EXPECT_EQ(task.FtpDestinationPathOf("/home/ann/docs/a.txt"),
              "/remote/sets/home/ann/docs/a.txt");

    task.DestFTP_Address = "files.example.org";
    task.DestFTP_Folder = "";
    task.ClearExpansionCache();
    EXPECT_EQ(task.FtpDestinationFolder(-1), "");
}

class TaskProcessingTest : public SettingsFixture {};

TEST_F(TaskProcessingTest, ArchiveNamesAndExtensionsFollowTheActiveSteps) {
    TTask task;
    task.DestLocal = "/media/backup/";
    task.CompressFilename = "all files.zip";
    EXPECT_EQ(task.ArchiveFileName(), "/media/backup/all files.zip");
    EXPECT_EQ(task.AddProcessingExtension("/tmp/a.txt"), "/tmp/a.txt");

    task.CompressUse = true;
    EXPECT_EQ(task.AddProcessingExtension("/tmp/a.txt"), "/tmp/a.txt.zip");  // BUILTIN
    task.CompressType = "RAR";
    EXPECT_EQ(task.AddProcessingExtension("/tmp/a.txt"), "/tmp/a.txt.rar");
    task.CompressType = "no such archiver";
    EXPECT_EQ(task.AddProcessingExtension("/tmp/a.txt"), "/tmp/a.txt.zip");

    task.CryptUse = true;
    task.CryptType = "RC4 (128 Bit)";
    const std::string rc4 = ExternalEncryptors()->GetExtension("RC4 (128 Bit)");
    ASSERT_FALSE(rc4.empty());
    EXPECT_EQ(task.AddProcessingExtension("/tmp/a.txt"), "/tmp/a.txt." + rc4);
    EXPECT_EQ(task.EncryptedArchiveFileName(), "/media/backup/all files." + rc4);

    // A synchronisation neither compresses nor encrypts.
    task.TaskAction = taSynchronize;
    EXPECT_FALSE(task.CompressionActive());
    EXPECT_FALSE(task.EncryptionActive());
    EXPECT_EQ(task.AddProcessingExtension("/tmp/a.txt"), "/tmp/a.txt");
}

TEST(TaskPaths, ArchiveFoldersApplyOnlyToTheirKindAndDestination) {
    TTask task;
    task.DestLocal = "/media/bak";
    EXPECT_EQ(task.VersionsArchivePath(), "n/a");
    EXPECT_EQ(task.DeletedFilesArchivePath(), "n/a");

    task.VersionsKeepType = vkArcFolder;
    task.DeleteKind = adkMoveArcFolder;
    EXPECT_EQ(task.VersionsArchivePath(), "/media/bak/File Versions Archive/");
    EXPECT_EQ(task.DeletedFilesArchivePath(), "/media/bak/Deleted Files Archive/");

    task.DestType = dtFtp;
    task.DestFTP_Folder = "/remote";
    task.ClearExpansionCache();
    EXPECT_EQ(task.VersionsArchivePath(), "/remote/File Versions Archive");

    task.DestType = dtCdDvd;
    task.ClearExpansionCache();
    EXPECT_EQ(task.VersionsArchivePath(), "n/a");
    EXPECT_EQ(task.DeletedFilesArchivePath(), "n/a");
}

TEST(TaskPaths, ExpansionsAreCachedUntilTheCacheIsCleared) {
    TTask task;
    AddSource(task, "/data/%Date%");
    task.DestLocal = "/backup/%Time%";
    {
        ExpansionMoment monday(EncodeDateTime(2024, 3, 4, 8, 30, 0));
        EXPECT_EQ(task.SourcePath(0), "/data/20240304/");
        EXPECT_EQ(task.DestinationFolder(-1), "/backup/083000/");
    }
    {
        ExpansionMoment tuesday(EncodeDateTime(2024, 3, 5, 9, 0, 0));
        EXPECT_EQ(task.SourcePath(0), "/data/20240304/");  // the same run
        task.ClearExpansionCache();                        // the next run
        EXPECT_EQ(task.SourcePath(0), "/data/20240305/");
        EXPECT_EQ(task.DestinationFolder(-1), "/backup/090000/");
    }
}

}  // namespace
}  // namespace qb
