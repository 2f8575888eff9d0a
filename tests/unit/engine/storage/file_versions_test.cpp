// Kept copies on real folders: the stamped names, earlier versions of overwritten files
// with their quota and folders, and obsolete files by every deletion kind, with the
// removal of folders they leave empty.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeStorage.h"
#include "LocalFolderFixture.h"
#include "common/Utils.h"
#include "engine/storage/FileVersions.h"
#include "engine/storage/local/LocalStorage.h"
#include "model/task/Task.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using fakes::FakeRunServices;

// Base modification time for Put; Overwrites adds 10 for each content, so every copy sees a newer
// source.
constexpr std::int64_t kBaseTime = 1700000000;
// The clock of ClockedStorage starts here, so the first stamp in every test is this moment.
const TDateTime kStampMoment = EncodeDateTime(2008, 1, 15, 13, 45, 2, 0);

// ---- names ----

TEST(KeptCopyNames, StampedNamesAndTheirOriginals) {
    // The stamp goes between the base name and the extension, and the destination folder replaces
    // the source's folder.
    EXPECT_EQ(KeptCopyName("/d/", "/s/report.doc", kVersionWord, kStampMoment),
              "/d/report (Version 2008-01-15 13-45-02).doc");
    // A name without an extension gets the stamp at the end.
    EXPECT_EQ(KeptCopyName("/d/", "README", kObsoleteWord, kStampMoment),
              "/d/README (Obsolete 2008-01-15 13-45-02)");

    struct Case {
        const char* Name;
        const char* Word;
        bool Kept;
        const char* Original;
    };
    // The word matches in any case and the extension keeps its own case; a different word, text
    // after the stamp, or a stamp without a time does not count. A leading dot or a dot before the
    // stamp is not treated as an extension. When the name is not a kept copy, StripStamp returns
    // it unchanged.
    for (const Case& c : {
             Case{"report (Version 2008-01-15 13-45-02).doc", kVersionWord, true, "report.doc"},
             Case{"report (version 2008-01-15 13-45-02).DOC", kVersionWord, true, "report.DOC"},
             Case{"a b (Obsolete 2008-01-15 13-45-02).txt", kObsoleteWord, true, "a b.txt"},
             Case{"report (Obsolete 2008-01-15 13-45-02).doc", kVersionWord, false, nullptr},
             Case{"README (Version 2008-01-15 13-45-02)", kVersionWord, true, "README"},
             Case{".bashrc (Version 2008-01-15 13-45-02)", kVersionWord, true, ".bashrc"},
             Case{"v1.2 (Version 2008-01-15 13-45-02)", kVersionWord, true, "v1.2"},
             Case{"README (Version 2008-01-15 13-45-02)x", kVersionWord, false, nullptr},
             Case{"report (Version 2008-01-15).doc", kVersionWord, false, nullptr},
             Case{"report.doc", kVersionWord, false, nullptr},
         }) {
        EXPECT_EQ(IsKeptCopyName(c.Name, c.Word), c.Kept) << c.Name;
        EXPECT_EQ(StripStamp(c.Name, c.Word), c.Original ? c.Original : c.Name) << c.Name;
    }
}

// ---- a storage over real folders with a clock the test moves ----

class ClockedStorage : public TLocalStorage {
  public:
    using TLocalStorage::TLocalStorage;
    // The value the next reading returns.
    TDateTime Clock = kStampMoment;
    TDateTime Step = 1.0 / 86400;  // each reading one second later; 0 stands still
    int StillReadings = 0;         // readings before the clock starts to move
    // Counts every CurrentTime call.
    int Readings = 0;

  protected:
    // The current value is returned before the clock moves, so the first reading is exactly Clock.
    // With StillReadings 1 and a one-second step, readings give t, t, t+1s.
    TDateTime CurrentTime() override {
        ++Readings;
        const TDateTime now = Clock;
        if (StillReadings > 0)
            --StillReadings;
        else
            Clock += Step;
        return now;
    }
};

class FileVersionsTest : public fakes::LocalFolderFixture<ClockedStorage> {
  protected:
    // Backs up `contents` in turn as src/<relative>, each newer than the one before.
    void Overwrites(const std::string& relative, const std::vector<std::string>& contents) {
        // Times run base+10, base+20 and so on, so each copy overwrites and saves the previous
        // destination file as a version.
        std::int64_t time = kBaseTime;
        for (const auto& content : contents) {
            Put(Src() + relative, content, time += 10);
            // The first copy creates the file, and each later copy replaces it, so n contents give
            // n-1 versions before the quota applies.
            ASSERT_TRUE(storage_->CopyOneFile(Src() + relative, Dst() + relative, toDestination));
        }
    }

    // Leaves a loaded destination index that knows `files` (destination paths) and has
    // seen none of them in this run: they are obsolete.
    void IndexKnows(const std::vector<std::string>& files, TDirection direction = toDestination) {
        // Entries are recorded with an old date, saved, and loaded again after NewRun, so the
        // loaded entries count as unseen in the new run.
        for (const auto& file : files)
            storage_->RecordIndexEntry(file, direction, EncodeDate(2020, 1, 1));
        ASSERT_TRUE(storage_->SaveIndex(Tmp(), direction));
        NewRun();
        ASSERT_TRUE(storage_->LoadIndex(Tmp(), direction));
    }
};

// ---- versions ----

TEST_F(FileVersionsTest, QuotaKeepsTheNewestVersions) {
    struct Case {
        std::int32_t Keep;
        std::vector<std::string> Versions;  // contents of the versions left, oldest first
        std::size_t OverQuotaLines;
    };
    // Keep 0 sets no limit: all four versions stay. Keep 1 deletes three, and keep 3 deletes the
    // oldest one.
    for (const Case& c :
         {Case{0, {"1", "2", "3", "4"}, 0}, Case{1, {"4"}, 3}, Case{3, {"2", "3", "4"}, 1}}) {
        SCOPED_TRACE(c.Keep);
        // Each case starts from an empty destination and a new run.
        fs::remove_all(Dst());
        fs::create_directory(Dst());
        NewRun();
        task_.VersionsKeepType = vkSameFolder;
        task_.VersionsKeepFilesNum = c.Keep;

        Overwrites("a.txt", {"1", "2", "3", "4", "5"});

        EXPECT_EQ(Get(Dst() + "a.txt"), "5");
        std::vector<std::string> versions;
        for (const auto& path : KeptCopiesOf(Dst(), "a.txt", kVersionWord))
            versions.push_back(Get(path));
        EXPECT_EQ(versions, c.Versions);
        EXPECT_EQ(CountLines(llWarning, "Deleting old file version stored over quota"),
                  c.OverQuotaLines);
        // Each of the four overwrites logs saving its version, whatever the quota.
        EXPECT_EQ(CountLines(llFileOperation, "file version to \"" + Dst() + "a (Version "), 4u);
    }
}

TEST_F(FileVersionsTest, QuotaLeavesTheVersionsOfANameDifferingInCaseAlone) {
    task_.VersionsKeepType = vkSameFolder;
    task_.VersionsKeepFilesNum = 1;
    Overwrites("A.txt", {"1", "2", "3"});
    // A.txt and a.txt are separate files with quota 1 each, so one version per name survives: the
    // quota tells the names apart by case.
    Overwrites("a.txt", {"1", "2", "3"});
    std::vector<std::string> versions;
    for (const std::string& name : Names(Dst()))
        if (name.find(" (Version ") != std::string::npos) versions.push_back(name.substr(0, 1));
    EXPECT_EQ(versions, (std::vector<std::string>{"A", "a"}));
}

TEST_F(FileVersionsTest, VersionNamesWaitForANewSecond) {
    task_.VersionsKeepType = vkSameFolder;
    // The second version's first name is taken: the clock is read again, a second later.
    storage_->StillReadings = 1;
    // The first reading is t, and the clock stays because of StillReadings. The second version's
    // reading is also t, a name already taken, so the clock is read a third time and gives t+1s.
    Overwrites("a.txt", {"1", "2", "3"});
    EXPECT_EQ(KeptCopiesOf(Dst(), "a.txt", kVersionWord).size(), 2u);
    EXPECT_EQ(storage_->Readings, 3);
}

TEST_F(FileVersionsTest, NamesWithoutAnExtensionCountForTheQuota) {
    task_.VersionsKeepType = vkSameFolder;
    task_.VersionsKeepFilesNum = 2;
    // Quota 2 with four contents: three versions are made, and the oldest ("1") is deleted.
    for (const std::string name : {"Makefile", ".bashrc"}) {
        SCOPED_TRACE(name);
        Overwrites(name, {"1", "2", "3", "4"});
        const auto kept = KeptCopiesOf(Dst(), name, kVersionWord);
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(Get(kept[0]), "2");
        EXPECT_EQ(Get(kept[1]), "3");
        EXPECT_EQ(Get(Dst() + name), "4");
    }
    // Each version reads the clock once and the clock moves one second per reading, so the third
    // Makefile version is stamped two seconds after the stamp moment.
    EXPECT_TRUE(fs::exists(Dst() + "Makefile (Version 2008-01-15 13-45-04)"));
}

TEST_F(FileVersionsTest, ArchiveFolderWithAndWithoutStructure) {
    task_.VersionsKeepType = vkArcFolder;
    task_.VersionsKeepArcFolder = root_ + "versions";
    // Dst is cleared between the two rounds but the versions folder is not, so both rounds'
    // results are checked after the loop.
    for (bool keepStructure : {false, true}) {
        SCOPED_TRACE(keepStructure);
        task_.VersionsKeepArcFolderKeepStruct = keepStructure;
        fs::remove_all(Dst());
        NewRun();
        Overwrites("x/a.txt", {"1", "2"});
        Overwrites("y/a.txt", {"1", "2"});
    }
    // Without the structure versions of equally named files share one folder.
    EXPECT_EQ(KeptCopiesOf(root_ + "versions/", "a.txt", kVersionWord).size(), 2u);
    EXPECT_EQ(KeptCopiesOf(root_ + "versions/x/", "a.txt", kVersionWord).size(), 1u);
    EXPECT_EQ(KeptCopiesOf(root_ + "versions/y/", "a.txt", kVersionWord).size(), 1u);
}

TEST_F(FileVersionsTest, SourceFileOverwrittenBySynchronisationKeepsItsPlaceInTheArchive) {
    // The pass back to the source keeps the source file's version under its path
    // relative to the source folder.
    task_.TaskAction = taSynchronize;
    task_.VersionsKeepType = vkArcFolder;
    task_.VersionsKeepArcFolder = root_ + "versions";
    task_.VersionsKeepArcFolderKeepStruct = true;
    task_.ClearExpansionCache();
    Put(Src() + "sub/a.txt", "source, older", kBaseTime);
    Put(Dst() + "sub/a.txt", "destination, newer", kBaseTime + 10);

    // GetFile copies the newer destination file back over the older source file.
    EXPECT_TRUE(storage_->GetFile(Dst() + "sub/a.txt"));

    EXPECT_EQ(Get(Src() + "sub/a.txt"), "destination, newer");
    const auto kept = KeptCopiesOf(root_ + "versions/sub/", "a.txt", kVersionWord);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(Get(kept[0]), "source, older");
}

TEST_F(FileVersionsTest, UnusableVersionsFolderStopsBeforeTheCopy) {
    // A plain file where a folder must be created makes the versions folder unusable.
    Put(root_ + "blocker", "a file where the folder should be");
    task_.VersionsKeepType = vkArcFolder;
    task_.VersionsKeepArcFolder = root_ + "blocker/versions";
    task_.ClearExpansionCache();
    Put(Dst() + "a.txt", "old", kBaseTime);
    Put(Src() + "a.txt", "new", kBaseTime + 10);

    // The copy is refused before the destination changes, and the error question offers only the
    // "S" button.
    EXPECT_FALSE(storage_->CopyOneFile(Src() + "a.txt", Dst() + "a.txt", toDestination));

    EXPECT_TRUE(run_->IsStopRequested());
    EXPECT_EQ(Get(Dst() + "a.txt"), "old");
    EXPECT_EQ(CountLines(llError, "Invalid versions folder"), 1u);
    EXPECT_EQ(run_->Questions.back().Kind, akError);
    EXPECT_EQ(run_->Questions.back().Buttons, "S");
}

TEST_F(FileVersionsTest, StopAnswerToSavingAVersionKeepsTheFile) {
    task_.VersionsKeepType = vkSameFolder;
    Put(Dst() + "a.txt", "old");
    // The first question is answered with Stop: the file stays under its own name and nothing is
    // logged.
    run_->Answers = {arStop};
    storage_->SaveVersion(Dst() + "a.txt");
    EXPECT_TRUE(run_->IsStopRequested());
    EXPECT_EQ(Names(Dst()), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(run_->Lines.empty());
}

TEST_F(FileVersionsTest, NoVersionsWhileCompressing) {
    task_.VersionsKeepType = vkSameFolder;
    // While compression is on, SaveVersion makes no version.
    task_.CompressUse = true;
    Put(Dst() + "a.txt", "old");
    storage_->SaveVersion(Dst() + "a.txt");
    EXPECT_EQ(Names(Dst()), std::vector<std::string>{"a.txt"});
}

// ---- obsolete files ----

TEST_F(FileVersionsTest, ObsoleteFilesByDeletionKind) {
    struct Case {
        TArchiveDeleteKind Kind;
        std::vector<std::string> Left;  // what dst/ holds afterwards, besides the index file
        const char* Line;
    };
    // The obsolete file is stamped at the clock's first reading, the stamp moment.
    const std::string stamped = "d (Obsolete 2008-01-15 13-45-02).txt";
    for (const Case& c : {Case{adkLeave, {"d.txt", "kept.txt"}, nullptr},
                          Case{adkDelete, {"kept.txt"}, "Deleting obsolete file \""},
                          Case{adkDeleteRecycle, {"kept.txt"}, "to Recycle Bin."},
                          Case{adkMoveSameFolder, {stamped, "kept.txt"}, "Saving obsolete file"}}) {
        SCOPED_TRACE(int(c.Kind));
        fs::remove_all(Dst());
        Put(Dst() + "d.txt", "deleted at the source");
        Put(Dst() + "kept.txt", "still there");
        NewRun();
        task_.DeleteKind = c.Kind;
        IndexKnows({Dst() + "d.txt", Dst() + "kept.txt"});
        // Marks kept.txt as seen, so only d.txt is obsolete.
        storage_->IndexedDate(Dst() + "kept.txt", toDestination);  // seen in this run

        storage_->ProcessObsolete(toDestination);

        std::vector<std::string> left = Names(Dst());
        // The index file is left out of the comparison.
        std::erase(left, task_.IndexFileName());
        EXPECT_EQ(left, c.Left);
        if (c.Line) {
            ASSERT_FALSE(run_->Lines.empty());
            EXPECT_NE(run_->Lines.front().Text.find(c.Line), std::string::npos);
        }
        // Every kind except adkLeave drops d.txt's index entry; kept.txt's entry stays in all
        // cases.
        const bool handled = c.Kind != adkLeave;
        EXPECT_EQ(storage_->FindIndexEntry(Dst() + "d.txt", toDestination) == nullptr, handled);
        EXPECT_NE(storage_->FindIndexEntry(Dst() + "kept.txt", toDestination), nullptr);
    }
    // The recycled file went to the trash of this test's own data folder.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    // Trash/files is where a freedesktop trash keeps the deleted file under its own name.
    EXPECT_EQ(Get(std::string(dataHome) + "/Trash/files/d.txt"), "deleted at the source");
}

TEST_F(FileVersionsTest, ObsoleteArchiveFolderKeepsStructureAndQuota) {
    task_.DeleteKind = adkMoveArcFolder;
    task_.ArchiveFolder = root_ + "deleted";
    task_.ArchiveFolderKeepStruct = true;
    task_.KeepDeletedFilesNum = 2;
    // Each round makes a new obsolete d.txt one second later, so the stamps differ; in the third
    // round the quota of 2 deletes round 0's copy.
    for (int round = 0; round < 3; ++round) {
        Put(Dst() + "sub/d.txt", "round " + std::to_string(round));
        NewRun();
        // TDateTime counts days, so round/86400 adds round seconds.
        storage_->Clock = kStampMoment + round / 86400.0;
        IndexKnows({Dst() + "sub/d.txt"});
        storage_->ProcessObsolete(toDestination);
    }
    const auto kept = KeptCopiesOf(root_ + "deleted/sub/", "d.txt", kObsoleteWord);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(Get(kept[0]), "round 1");
    EXPECT_EQ(Get(kept[1]), "round 2");
    EXPECT_EQ(CountLines(llWarning, "Deleting obsolete file stored over quota"), 1u);
}

TEST_F(FileVersionsTest, SourceIndexEntriesOutsideTheSourcesAreDroppedUnused) {
    // The pass back of a synchronisation treats the source index's files: its entries
    // are held to the sources as the destination index's are to the destination.
    task_.TaskAction = taSynchronize;
    task_.DeleteKind = adkDelete;
    task_.DeleteEmptyFolders = true;
    Put(root_ + "outside.txt", "not the run's");
    Put(Src() + "gone/ok.txt", "deleted at the destination");
    // Two entries lie outside the source folder, one of them through ".."; they produce one
    // warning naming the index file, and outside.txt is left untouched.
    IndexKnows({root_ + "outside.txt", Src() + "../outside.txt", Src() + "gone/ok.txt"}, toSource);
    EXPECT_EQ(CountLines(llWarning, task_.IndexFileName()), 1u);

    storage_->ProcessObsolete(toSource);

    EXPECT_EQ(Get(root_ + "outside.txt"), "not the run's");
    // gone/ loses its only file and is removed as an emptied folder, while the source folder
    // itself stays.
    EXPECT_FALSE(fs::exists(Src() + "gone"));
    EXPECT_TRUE(fs::is_directory(Src()));
}

TEST_F(FileVersionsTest, EmptiedFoldersGoUpToButNotIncludingTheRoot) {
    task_.DeleteKind = adkDelete;
    task_.DeleteEmptyFolders = true;
    Put(Dst() + "a/b/c/d.txt", "x");
    Put(Dst() + "keep/e.txt", "x");
    IndexKnows({Dst() + "a/b/c/d.txt"});

    // a/b/c/d.txt goes first, then c, b and a, one line each; keep/ still holds e.txt.
    storage_->ProcessObsolete(toDestination);

    std::vector<std::string> left = Names(Dst());
    std::erase(left, task_.IndexFileName());
    EXPECT_EQ(left, std::vector<std::string>{"keep"});
    EXPECT_EQ(CountLines(llFileOperation, "Deleting empty obsolete folder: "), 3u);
}

TEST_F(FileVersionsTest, RemovingEmptyFoldersNeverTakesTheRoot) {
    // Without an index file in it the root is empty too; it still stays.
    Put(Dst() + "a/d.txt", "x");
    // a/ is now empty, and the destination has no index file either.
    fs::remove(Dst() + "a/d.txt");
    EXPECT_TRUE(storage_->RemoveEmptyFolders(Dst() + "a/"));
    EXPECT_TRUE(fs::is_directory(Dst()));
    EXPECT_FALSE(fs::exists(Dst() + "a"));
}

TEST_F(FileVersionsTest, NothingIsObsoleteWithoutALoadedIndexOrAfterDiskSpanning) {
    task_.DeleteKind = adkDelete;
    Put(Dst() + "d.txt", "x");
    storage_->RecordIndexEntry(Dst() + "d.txt", toDestination, EncodeDate(2020, 1, 1));
    // Seen is cleared by hand so that d.txt would be obsolete, but no index was loaded, so it
    // stays.
    storage_->FindIndexEntry(Dst() + "d.txt", toDestination)->Seen = false;
    storage_->ProcessObsolete(toDestination);  // first run: no index was read
    EXPECT_TRUE(fs::exists(Dst() + "d.txt"));

    IndexKnows({Dst() + "d.txt"});
    // With disk spanning set, the deletion is skipped with one warning, even though the index is
    // loaded.
    run_->SetDiskSpanned(true);
    storage_->ProcessObsolete(toDestination);
    EXPECT_TRUE(fs::exists(Dst() + "d.txt"));
    EXPECT_EQ(CountLines(llWarning, "Obsolete files deletion is skipped due to Disk Spanning!"),
              1u);
}

TEST_F(FileVersionsTest, FailedDeletionIsReportedAndAsked) {
    fs::create_directory(Dst() + "a folder");
    // A folder cannot be deleted as a file: the call fails, logs an error, asks an error question,
    // and the folder remains.
    EXPECT_FALSE(storage_->DeleteDestinationFile(Dst() + "a folder"));
    EXPECT_EQ(CountLines(llError, "Cannot delete file \"" + Dst() + "a folder\"!"), 1u);
    EXPECT_EQ(run_->Questions.back().Kind, akError);
    EXPECT_TRUE(fs::is_directory(Dst() + "a folder"));
}

TEST_F(FileVersionsTest, DeleteEmptyFolderRefusesAFolderWithFiles) {
    Put(Dst() + "full/f.txt", "x");
    // A missing folder counts as deleted.
    EXPECT_TRUE(storage_->DeleteEmptyFolder(Dst() + "missing/"));
    EXPECT_FALSE(storage_->DeleteEmptyFolder(Dst() + "full/"));
    EXPECT_TRUE(fs::exists(Dst() + "full/f.txt"));
    EXPECT_EQ(CountLines(llError, "Can't delete non-empty folder"), 1u);
    EXPECT_FALSE(TLocalStorage::IsFolderEmpty(Dst() + "full/"));
    fs::create_directory(Dst() + "empty");
    EXPECT_TRUE(TLocalStorage::IsFolderEmpty(Dst() + "empty/"));
}

}  // namespace
}  // namespace qb
