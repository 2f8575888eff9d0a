// The local storage's transfer rules on real folders: when a file is copied, skipped or
// moved, what the run is told and asked, that an existing copy survives a stopped copy,
// folder creation, the free-space check, the bandwidth limit and the index files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FakeStorage.h"
#include "LocalFolderFixture.h"
#include "RunHarness.h"
#include "engine/log/TaskLogger.h"
#include "engine/storage/IndexFileFormat.h"
#include "engine/storage/local/LocalStorage.h"
#include "model/task/Task.h"
#include "platform/Mounts.h"
#include "scratch_mount.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using fakes::FakeRunServices;

// Every file date in these tests is an offset from this value. For example, a source at offset 10
// over a destination at offset 0 is ten seconds newer.
constexpr std::int64_t kBaseTime = 1700000000;  // an even second: a whole DOS step

// A local storage whose volume facts the test decides: the free bytes of each check in
// turn (the last one repeats) and the drive type.
class TestLocalStorage : public TLocalStorage {
  public:
    using TLocalStorage::TLocalStorage;
    std::vector<std::int64_t> FreeBytes;  // empty: the real volume
    int DriveType = kDriveFixed;
    int FreeChecks = 0;

  protected:
    // An empty FreeBytes hands the question to the real volume and leaves FreeChecks alone. Only
    // the scripted readings are counted, so a test can assert how many checks the storage made.
    std::int64_t FreeSpaceOf(const std::string& folder) override {
        if (FreeBytes.empty()) return TLocalStorage::FreeSpaceOf(folder);
        // The index is clamped to the last reading. With {10, 1000}, the first check sees 10 and
        // every later check sees 1000. FreeChecks keeps counting past the end, so it still tells
        // the true number of calls.
        const std::size_t i = std::min<std::size_t>(std::size_t(FreeChecks), FreeBytes.size() - 1);
        ++FreeChecks;
        return FreeBytes[i];
    }
    // The folder is ignored: every folder reports the drive type the test set. The default is a
    // fixed drive, so spanning rules stay off unless a test asks for them.
    int DriveTypeOfFolder(const std::string&) override { return DriveType; }
};

// A run that asks for a stop at its first checkpoint: inside the copy loop.
class StopInCopyRun : public FakeRunServices {
  public:
    using FakeRunServices::FakeRunServices;
    // Every call requests the stop again and never reaches the base Checkpoint. The copy therefore
    // meets a stop request however many checkpoints it passes, and the test sees how it cleans up.
    bool Checkpoint() override {
        Terminate();
        return true;
    }
};

// The fixture is built on TestLocalStorage, so storage_ exposes FreeBytes, DriveType and
// FreeChecks. Tests can script the volume through those members and then call the real storage
// methods.
class LocalStorageTest : public fakes::LocalFolderFixture<TestLocalStorage> {};

// A 256 KiB tmpfs at `path` for the length of a test: a disk that fills up for real.
class SmallDisk {
  public:
    // The disk holds 256 << 10 = 262,144 bytes. When the mount fails, mounted_ stays false and
    // why_ holds the reason, which the tests print when they skip.
    explicit SmallDisk(std::string path) : path_(std::move(path)) {
        mounted_ = testing_support::MountTmpfs(path_, 256 << 10, why_);
    }
    // The disk is unmounted only when the constructor mounted it, so a failed mount never unmounts
    // whatever already sits at that path.
    ~SmallDisk() {
        if (mounted_) testing_support::Unmount(path_);
    }
    // Copying is deleted so that exactly one object owns the mount and unmounts it once.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_, why_;
    bool mounted_ = false;
};

// ---- the copy decisions ----

struct CopyCase {
    const char* Name;
    std::string Source;
    std::int64_t SourceOffset;               // seconds from kBaseTime
    std::optional<std::string> Destination;  // absent: no destination file
    std::int64_t DestinationOffset;
    // A null Configure leaves the fixture's task settings as they are.
    std::function<void(TTask&)> Configure;
    // This is both the expected return of CopyOneFile and the choice of content the target must
    // hold afterwards: the source's when true, the old destination's when false.
    bool Copied;
    TLogLevel Level;   // the deciding line ...
    const char* Line;  // ... contains this; nullptr: no line of that level at all
    // When absent, the questions are not checked at all. It does not mean that no question was
    // asked.
    std::optional<TAlertKind> Question;
};

class CopyDecisionTest : public LocalStorageTest, public ::testing::WithParamInterface<CopyCase> {};

// Each case sets the task, writes the source and optional destination with their dated offsets,
// and makes one CopyOneFile call. The result is then judged by the target's content, the deciding
// log line, the first question and the destination folder's listing.
TEST_P(CopyDecisionTest, CopiesSkipsAndSays) {
    const CopyCase& c = GetParam();
    if (c.Configure) c.Configure(task_);
    const std::string source = Src() + "f.txt", target = Dst() + "f.txt";
    Put(source, c.Source, kBaseTime + c.SourceOffset);
    if (c.Destination) Put(target, *c.Destination, kBaseTime + c.DestinationOffset);

    EXPECT_EQ(storage_->CopyOneFile(source, target, toDestination), c.Copied);

    EXPECT_EQ(Get(target), c.Copied ? c.Source : c.Destination.value_or(""));
    // A null Line turns the check around: no line of that level may appear at all. For example,
    // OlderSourceInSyncIsSilent expects no warning when a synchronisation skips an older source.
    if (c.Line)
        EXPECT_TRUE(HasLine(c.Level, c.Line)) << "no line with: " << c.Line;
    else
        EXPECT_TRUE(run_->LinesOf(c.Level).empty());
    if (c.Question) {
        ASSERT_FALSE(run_->Questions.empty());
        EXPECT_EQ(run_->Questions.front().Kind, *c.Question);
        // The first question of every case that names one must carry exactly this button set.
        EXPECT_EQ(run_->Questions.front().Buttons, "CS");
    }
    // No decision in the table, not even a skip or a warning, may request a stop of the run.
    EXPECT_FALSE(run_->IsStopRequested());
    // Nothing but the file itself is left in the destination folder.
    EXPECT_EQ(Names(Dst()), std::vector<std::string>{"f.txt"});
}

// This shared setting turns the task into a synchronisation, where an older source over a newer
// destination is skipped without a warning.
const auto kSync = [](TTask& t) { t.TaskAction = taSynchronize; };

// A few traced rules from the table follow. OneSecondNewerIsNewer copies a source only one second
// newer, inside kBaseTime's two-second step. Equal dates with a 13-byte source over a 3-byte
// destination copy with a warning, and the same case with OptionsDontSkipIfDateEqButSrcBiggerDst
// off skips with a warning. A longer destination with equal dates is skipped as unchanged. An
// empty source over 5 bytes is skipped with a warning unless CopyIfSourceLengthIsZero is set.
INSTANTIATE_TEST_SUITE_P(
    Rules, CopyDecisionTest,
    ::testing::Values(
        CopyCase{"NewFile", "new", 0, std::nullopt, 0, nullptr, true, llFileOperation, "Copying \"",
                 akFileOperation},
        CopyCase{"NewerSource", "newer", 10, "old", 0, nullptr, true, llFileOperation, "Copying \"",
                 akFileOperation},
        CopyCase{"OlderSourceSkipped", "older", 0, "newer", 10, nullptr, false, llWarning,
                 "Skipping older file", akWarning},
        CopyCase{"OlderSourceOverwrites", "older", 0, "newer", 10,
                 [](TTask& t) { t.BackupOverwriteNeverDestination = true; }, true, llWarning,
                 "Overwriting newer destination file", akWarning},
        CopyCase{"OlderSourceInSyncIsSilent", "older", 0, "newer", 10, kSync, false, llWarning,
                 nullptr, std::nullopt},
        CopyCase{"EqualUnchanged", "same", 0, "same", 0, nullptr, false, llSkipped,
                 "Skipping unchanged", std::nullopt},
        CopyCase{"OneSecondNewerIsNewer", "new!", 1, "old!", 0, nullptr, true, llFileOperation,
                 "Copying \"", akFileOperation},
        CopyCase{"EqualDatesLongerDestination", "abc", 0, "abcdef", 0, nullptr, false, llSkipped,
                 "Skipping unchanged", std::nullopt},
        CopyCase{"EqualDatesShorterDestination", "0123456789abc", 0, "abc", 0, nullptr, true,
                 llWarning, "Modification dates are equal, but according", std::nullopt},
        CopyCase{"EqualDatesShorterDestinationOptionOff", "0123456789abc", 0, "abc", 0,
                 [](TTask& t) { t.OptionsDontSkipIfDateEqButSrcBiggerDst = false; }, false,
                 llWarning, "destination size is less than source size", std::nullopt},
        CopyCase{"EmptyOverNonEmpty", "", 10, "12345", 0, nullptr, false, llWarning,
                 "Skipping copying empty source file", akWarning},
        CopyCase{"EmptyOverNonEmptyAllowed", "", 10, "12345", 0,
                 [](TTask& t) { t.CopyIfSourceLengthIsZero = true; }, true, llWarning,
                 "Copying empty source file", akWarning},
        CopyCase{"EmptyOverNothing", "", 0, std::nullopt, 0, nullptr, true, llWarning, nullptr,
                 akFileOperation}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LocalStorageTest, LoadedIndexDateDecidesOverTheDestinationsOwnDate) {
    // The destination was touched after the last run; its source still has the date the
    // index recorded, so the file is unchanged.
    const std::string source = Src() + "f.txt", target = Dst() + "f.txt";
    // The source and destination have the same size, but the destination is 100 seconds newer.
    // Comparing the destination's own date would not call the file unchanged.
    Put(source, "abc", kBaseTime);
    Put(target, "abc", kBaseTime + 100);
    // The entry is filed under the target's path but holds the source's date. That is what a past
    // copy would have recorded.
    storage_->RecordIndexEntry(target, toDestination, FileDate(source));
    ASSERT_TRUE(storage_->SaveIndex(Tmp(), toDestination));
    // A new run clears the state held in memory, so the entry can only come back through the saved
    // index file.
    NewRun();
    ASSERT_TRUE(storage_->LoadIndex(Tmp(), toDestination));

    // The loaded entry's date matches the source, so the file is skipped despite the destination's
    // later date.
    EXPECT_FALSE(storage_->CopyOneFile(source, target, toDestination));
    EXPECT_TRUE(HasLine(llSkipped, "Skipping unchanged"));
    // Looking the entry up during the decision marks it Seen.
    EXPECT_TRUE(storage_->FindIndexEntry(target, toDestination)->Seen);
}

TEST_F(LocalStorageTest, InUseSourceIsSkippedOrCopiedByTheOption) {
    const std::string source = Src() + "busy.txt", target = Dst() + "busy.txt";
    Put(source, "data");
    // A writer holding the file open is what makes the source count as in use, wherever the file
    // system keeps leases.
    const int writer = ::open(source.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // Some file systems cannot tell an open writer. There the test is skipped rather than failed,
    // after the descriptor is closed.
    if (!FileInUse(source)) {
        ::close(writer);
        GTEST_SKIP() << "this file system keeps no leases";
    }

    // By default an in-use source is skipped with a warning, and nothing is written at the
    // destination.
    EXPECT_FALSE(storage_->CopyOneFile(source, target, toDestination));
    EXPECT_TRUE(HasLine(llWarning, "Skipping in use file"));
    EXPECT_FALSE(fs::exists(target));

    // With BackupCopyInUseFiles set, the same busy file is copied, still with a warning line.
    task_.BackupCopyInUseFiles = true;
    EXPECT_TRUE(storage_->CopyOneFile(source, target, toDestination));
    EXPECT_TRUE(HasLine(llWarning, "Copying in use file"));
    EXPECT_EQ(Get(target), "data");

    // A move never takes a file that is being written.
    task_.TaskAction = taMove;
    // The earlier copy is removed so that the move decides on a source with no destination beside
    // it.
    fs::remove(target);
    // The move is refused even though BackupCopyInUseFiles is still set from the copy above.
    EXPECT_FALSE(storage_->MoveOneFile(source, target));
    EXPECT_TRUE(fs::exists(source));
    ::close(writer);
}

TEST_F(LocalStorageTest, StoppedCopyLeavesTheOldDestinationAndNoTemporaryFile) {
    const std::string source = Src() + "f.txt", target = Dst() + "f.txt";
    // The source is 1 << 20 bytes, 1,048,576, and ten seconds newer, so the copy is decided. The
    // copy then runs through the loop, where StopInCopyRun's checkpoint stops it.
    Put(source, std::string(1 << 20, 'n'), kBaseTime + 10);
    Put(target, "previous copy", kBaseTime);
    StopInCopyRun run(task_, Tmp());
    // A storage of its own is built on the stopping run, so the fixture's storage_ and run_ are
    // not involved.
    TestLocalStorage storage(task_, run);

    // A stopped copy reports false, the same as any copy that did not happen.
    EXPECT_FALSE(storage.CopyOneFile(source, target, toDestination));

    EXPECT_TRUE(run.IsStopRequested());
    EXPECT_EQ(Get(target), "previous copy");
    // The listing proves that no temporary or partial file survives the stop beside the kept old
    // copy.
    EXPECT_EQ(Names(Dst()), std::vector<std::string>{"f.txt"});
    EXPECT_TRUE(run.LinesOf(llError).empty()) << "a stop is no failure";
}

TEST_F(LocalStorageTest, FailedCopyIsReportedAndLeavesNoTemporaryFile) {
    // A folder stands where the copy must go: the rename into place fails.
    const std::string source = Src() + "f.txt", target = Dst() + "f.txt";
    Put(source, "data");
    // Putting a file inside the folder at the target path keeps the rename into place from
    // replacing it.
    fs::create_directories(target + "/inside");

    EXPECT_FALSE(storage_->CopyOneFile(source, target, toDestination));

    // Exactly one error line is expected. It names the source and is followed by an error
    // question.
    ASSERT_EQ(run_->LinesOf(llError).size(), 1u);
    EXPECT_NE(run_->LinesOf(llError)[0].find("Can't copy file \"" + source), std::string::npos);
    EXPECT_EQ(run_->Questions.back().Kind, akError);
    EXPECT_EQ(Names(Dst()), std::vector<std::string>{"f.txt"});
    // The failed copy must not remove or empty the folder that was in its way.
    EXPECT_TRUE(fs::is_directory(target + "/inside"));
}

TEST_F(LocalStorageTest, VanishedSourceIsReportedAsMissingAndTheDestinationStays) {
    Put(Dst() + "gone.txt", "backup");
    // The same vanished source is tried first by a copy and then by a move. Both must fail with
    // one error and no warning, and keep the destination's backup.
    for (bool move : {false, true}) {
        // Lines are cleared between the two tries, so each try's error count stands alone.
        // Questions are not cleared.
        run_->Lines.clear();
        EXPECT_FALSE(
            move ? storage_->MoveOneFile(Src() + "gone.txt", Dst() + "gone.txt")
                 : storage_->CopyOneFile(Src() + "gone.txt", Dst() + "gone.txt", toDestination));
        ASSERT_EQ(run_->LinesOf(llError).size(), 1u);
        EXPECT_NE(run_->LinesOf(llError)[0].find("No such file"), std::string::npos);
        EXPECT_TRUE(run_->LinesOf(llWarning).empty());
        EXPECT_EQ(Get(Dst() + "gone.txt"), "backup");
    }
}

TEST_F(LocalStorageTest, StopAnswerEndsTheRunBeforeTheCopy) {
    const std::string source = Src() + "f.txt", target = Dst() + "f.txt";
    Put(source, "data");
    // The scripted answer answers the first question the copy asks, which is the one about the
    // copy itself.
    run_->Answers = {arStop};  // to "Copying ..."

    EXPECT_FALSE(storage_->CopyOneFile(source, target, toDestination));
    EXPECT_TRUE(run_->IsStopRequested());
    // The stop comes before any byte is written, so no destination file exists at all.
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(LocalStorageTest, SymbolicLinkIsCopiedAsALink) {
    const std::string source = Src() + "link", target = Dst() + "link";
    // The link points at a path that does not exist. Copying must therefore take the link itself
    // and never follow it.
    ASSERT_EQ(::symlink("../elsewhere/target.txt", source.c_str()), 0);

    EXPECT_TRUE(storage_->CopyOneFile(source, target, toDestination));

    ASSERT_TRUE(fs::is_symlink(target));
    // The link's text must come across unchanged: the same relative path, not a resolved one.
    EXPECT_EQ(fs::read_symlink(target).string(), "../elsewhere/target.txt");
}

TEST_F(LocalStorageTest, ArchiveAttributeIsClearedOnlyByABackup) {
    const std::string source = Src() + "f.txt";
    Put(source, "data");
    // This probe decides whether the file system supports the attribute. Clearing must succeed and
    // then read back as cleared, or the test is skipped.
    if (!ClearArchiveAttribute(source) || HasArchiveAttribute(source))
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    ASSERT_TRUE(SetArchiveAttribute(source));
    task_.ClearSourceArchiveBit = true;

    // A synchronisation keeps the source's attribute even with ClearSourceArchiveBit set.
    task_.TaskAction = taSynchronize;
    ASSERT_TRUE(storage_->CopyOneFile(source, Dst() + "sync.txt", toDestination));
    EXPECT_TRUE(HasArchiveAttribute(source));

    // Only a backup clears the attribute, under the same task flag.
    task_.TaskAction = taBackup;
    ASSERT_TRUE(storage_->CopyOneFile(source, Dst() + "backup.txt", toDestination));
    EXPECT_FALSE(HasArchiveAttribute(source));
}

// ---- moves ----

TEST_F(LocalStorageTest, MoveRenamesOrCopiesOverAnOlderDestination) {
    Put(Src() + "new.txt", "fresh");
    // This source is ten seconds newer than the destination below it, so the move may replace the
    // destination.
    Put(Src() + "over.txt", "newer", kBaseTime + 10);
    Put(Dst() + "over.txt", "older", kBaseTime);

    EXPECT_TRUE(storage_->MoveOneFile(Src() + "new.txt", Dst() + "new.txt"));
    EXPECT_TRUE(storage_->MoveOneFile(Src() + "over.txt", Dst() + "over.txt"));

    EXPECT_EQ(Get(Dst() + "new.txt"), "fresh");
    EXPECT_EQ(Get(Dst() + "over.txt"), "newer");
    // Both moves empty the source folder. The one over an older destination ends with the source
    // removed as well.
    EXPECT_EQ(Names(Src()), std::vector<std::string>{});
    // Only the move over an existing destination is checked for its Moving line.
    EXPECT_TRUE(HasLine(llFileOperation, "Moving \"" + Src() + "over.txt"));
}

TEST_F(LocalStorageTest, MoveKeepsTheSourceWhenTheDestinationIsNewer) {
    // Here the destination is ten seconds newer. The move must keep both files, not lose the
    // source.
    Put(Src() + "f.txt", "older", kBaseTime);
    Put(Dst() + "f.txt", "newer", kBaseTime + 10);

    EXPECT_FALSE(storage_->MoveOneFile(Src() + "f.txt", Dst() + "f.txt"));
    EXPECT_EQ(Get(Src() + "f.txt"), "older");
    EXPECT_EQ(Get(Dst() + "f.txt"), "newer");
    EXPECT_TRUE(HasLine(llWarning, "Skipping older file"));
}

TEST_F(LocalStorageTest, PutFileRecordsProgressAndTheIndexOfCopiedAndUnchangedFiles) {
    // The source lies in a subfolder, so PutFile must map the path to Dst()/sub/ and create that
    // folder first.
    Put(Src() + "sub/f.txt", "12345");
    task_.TaskAction = taBackup;

    EXPECT_TRUE(storage_->PutFile(Src() + "sub/f.txt"));
    // The second call finds the copy unchanged and reports false.
    EXPECT_FALSE(storage_->PutFile(Src() + "sub/f.txt"));  // unchanged now

    EXPECT_EQ(Get(Dst() + "sub/f.txt"), "12345");
    // 10 is twice the file's 5 bytes. The skipped second call adds to the progress just as the
    // copy did.
    EXPECT_EQ(run_->ProgressDone, 10u);
    const TIndexFileItem* entry = storage_->FindIndexEntry(Dst() + "sub/f.txt", toDestination);
    ASSERT_NE(entry, nullptr);
    // The index entry under the destination path records the source's date. A later run compares
    // against that date.
    EXPECT_TRUE(SameDateTime(entry->Date, FileDate(Src() + "sub/f.txt")));
}

// Facts of the destination read ahead of the run serve while the storage changed
// nothing since they were read; after any change of its own it looks again.
TEST_F(LocalStorageTest, DestinationFactsReadAheadServeOnlyUntilTheStorageChangesSomething) {
    // With versions kept in the same folder, a replaced destination leaves its old content beside
    // the copy under another name. This is how the test can tell whether the storage looked at the
    // destination.
    task_.VersionsKeepType = vkSameFolder;
    const std::string source = Src() + "f.txt", target = Dst() + "f.txt";
    Put(source, "new data");
    Put(target, "old data");
    // Read ahead while nothing stood at the destination (another program put it there
    // since): a moment-old view, trusted like the scan's own.
    CounterpartAhead missing{EntryFacts{}, storage_->Changes().load()};
    {
        // The offer lives only for this block, so the second PutFile receives a fresh offer.
        const ScannedFactsOffer offer(*storage_, source, ReadEntryFacts(source), &missing);
        EXPECT_TRUE(storage_->PutFile(source));
    }
    // A single file-operation line means the copy went ahead on the stale view without keeping a
    // version of the destination that was really there.
    EXPECT_EQ(run_->LinesOf(llFileOperation).size(), 1u) << "copied without keeping a version";

    // The same view, but the storage changed a file after it was read: not trusted, the
    // destination is looked at, and its content is kept as a version before the copy.
    Put(source, "newer data", kBaseTime + 100);
    Put(Dst() + "other.txt", "x");
    // The change count is taken before the delete. The delete then raises it, so the view is older
    // than the storage's latest change.
    missing.changes = storage_->Changes().load();
    ASSERT_TRUE(storage_->DeleteDestinationFile(Dst() + "other.txt"));
    {
        const ScannedFactsOffer offer(*storage_, source, ReadEntryFacts(source), &missing);
        EXPECT_TRUE(storage_->PutFile(source));
    }
    EXPECT_EQ(Get(target), "newer data");
    // The version's name is not fixed here, so any name other than f.txt is checked for the old
    // content.
    std::vector<std::string> names = Names(Dst());
    EXPECT_EQ(names.size(), 2u) << "the copy and its kept version";
    bool versionKept = false;
    for (const std::string& name : names)
        if (name != "f.txt") versionKept = Get(Dst() + name) == "new data";
    EXPECT_TRUE(versionKept);
}

TEST_F(LocalStorageTest, PutFileMovesInAMoveRun) {
    // In a move run, PutFile takes the source away instead of copying it.
    task_.TaskAction = taMove;
    Put(Src() + "f.txt", "moved");

    EXPECT_TRUE(storage_->PutFile(Src() + "f.txt"));
    EXPECT_FALSE(fs::exists(Src() + "f.txt"));
    EXPECT_EQ(Get(Dst() + "f.txt"), "moved");
}

TEST_F(LocalStorageTest, GetFileBringsADestinationFileBackInASynchronisation) {
    task_.TaskAction = taSynchronize;
    Put(Dst() + "only-here.txt", "back");

    // In a synchronisation, GetFile copies toward the source and files its index entry on the
    // source side.
    EXPECT_TRUE(storage_->GetFile(Dst() + "only-here.txt"));
    EXPECT_EQ(Get(Src() + "only-here.txt"), "back");
    EXPECT_NE(storage_->FindIndexEntry(Src() + "only-here.txt", toSource), nullptr);
}

// ---- verification ----

TEST_F(LocalStorageTest, VerifyComparesOnlyWhenAskedAndReportsAMismatch) {
    Put(Src() + "a", "same");
    Put(Dst() + "a", "same");
    Put(Dst() + "b", "diff");

    // With BackupCompareAfterCopy off, VerifyCopy compares nothing and returns false.
    EXPECT_FALSE(storage_->VerifyCopy(Src() + "a", Dst() + "a"));  // comparison off
    task_.BackupCompareAfterCopy = true;
    EXPECT_TRUE(storage_->VerifyCopy(Src() + "a", Dst() + "a"));
    // A matching pair adds no line at all.
    EXPECT_TRUE(run_->Lines.empty());
    EXPECT_FALSE(storage_->VerifyCopy(Src() + "a", Dst() + "b"));
    EXPECT_TRUE(HasLine(llError, "CRC32 are different"));
    EXPECT_EQ(run_->Questions.back().Kind, akError);
    // A mismatch is reported with an error line and an error question. The destination file is
    // left as it is.
    EXPECT_EQ(Get(Dst() + "b"), "diff");
}

// ---- folders ----

TEST_F(LocalStorageTest, NewFolderTakesTheTimesAndModeOfItsModel) {
    const std::string model = Src() + "model/";
    fs::create_directory(model);
    ::chmod(model.c_str(), 0750);
    SetTime(model, kBaseTime);

    // One call creates both missing levels, a/ and a/b/, from a single model.
    EXPECT_TRUE(storage_->EnsureFolder(Dst() + "a/b/", model));

    struct stat st {};
    ASSERT_EQ(::stat((Dst() + "a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kBaseTime);
    // The mask 07777 keeps the permission bits, including setuid, setgid and sticky, so the mode
    // must match the model's 0750 exactly.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_TRUE(HasLine(llFileOperation, "Creating folder \"" + Dst() + "a/b/\""));
    // The first question the run was asked is a folder operation.
    EXPECT_EQ(run_->Questions.front().Kind, akFolderOperation);

    // An existing folder is left as it is, without a line.
    run_->Lines.clear();
    // The existing folder's time is moved 50 seconds away from the model's. This proves the second
    // call does not take the model's time again.
    SetTime(Dst() + "a/b", kBaseTime + 50);
    EXPECT_TRUE(storage_->EnsureFolder(Dst() + "a/b/", model));
    EXPECT_TRUE(run_->Lines.empty());
    ASSERT_EQ(::stat((Dst() + "a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kBaseTime + 50);
}

TEST_F(LocalStorageTest, ReadOnlyModelStillGivesAWritableFolder) {
    const std::string model = Src() + "ro/";
    fs::create_directory(model);
    ::chmod(model.c_str(), 0555);
    EXPECT_TRUE(storage_->EnsureFolder(Dst() + "ro/", model));
    struct stat st {};
    ASSERT_EQ(::stat((Dst() + "ro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0700, 0700u);
}

TEST_F(LocalStorageTest, FolderThatCannotBeMadeIsReported) {
    // A plain file at Dst()/file makes every folder below it impossible to create.
    Put(Dst() + "file", "x");
    EXPECT_FALSE(storage_->EnsureFolder(Dst() + "file/sub/", Src()));
    EXPECT_TRUE(HasLine(llError, "Unable to create folder \"" + Dst() + "file/sub/\""));
    EXPECT_EQ(run_->Questions.back().Kind, akError);
}

// ---- free space ----

struct SpaceCase {
    const char* Name;
    int DriveType;
    bool SpanDialog;
    std::vector<std::int64_t> Free;  // per check; the file needs 100 bytes
    // These are answers to the run's questions, in the order they are asked.
    std::vector<std::int32_t> Answers;
    bool Stopped;
    bool Spanned;
    // This and Warnings are the expected counts of error and warning lines.
    std::size_t Errors;
    std::size_t Warnings;
};

class FreeSpaceTest : public LocalStorageTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(FreeSpaceTest, WaitsRetriesSpansOrStops) {
    const SpaceCase& c = GetParam();
    // Two retries with a one-second pause bound how long the retry cases wait.
    task_.MaxNumberOfRetries = 2;
    task_.PauseBeforeRetry = 1;
    // Default alerts are turned off so that the disk-span dialog setting below decides for every
    // run kind.
    task_.EventAlerts.UseDefault = false;
    for (std::size_t kind = 0; kind < kRunKindCount; ++kind)
        task_.EventAlerts.Alerts.Values[kind][std::size_t(TAlertEvent::DiskSpan)].Dialog =
            c.SpanDialog;
    storage_->DriveType = c.DriveType;
    storage_->FreeBytes = c.Free;
    run_->Answers.assign(c.Answers.begin(), c.Answers.end());
    Put(Src() + "f", std::string(100, 'x'));

    // One check is made for a 100-byte source going to Dst()/f. The outcome shows in the stop
    // request, the disk-span flag and the line counts.
    storage_->EnsureFreeSpace(Src() + "f", Dst() + "f");

    EXPECT_EQ(run_->IsStopRequested(), c.Stopped);
    EXPECT_EQ(run_->DiskSpanned(), c.Spanned);
    EXPECT_EQ(run_->LinesOf(llError).size(), c.Errors);
    EXPECT_EQ(run_->LinesOf(llWarning).size(), c.Warnings);
}

// Room needs more free bytes than the file: 101 passes, while exactly 100 counts as full. With no
// answers and two retries, that case ends in two errors, one retry warning and a stop. On a fixed
// drive, arRetry reads the next figure (1000) and goes on after one error. On a removable drive
// with the span dialog, the lack of room is a warning. arRetry there spans to a new disk, arStop
// and arNoDialog stop, and arIgnore proceeds. With the dialog off, a removable drive acts as
// fixed.
INSTANTIATE_TEST_SUITE_P(
    Rules, FreeSpaceTest,
    ::testing::Values(
        SpaceCase{"Room", kDriveFixed, false, {101}, {}, false, false, 0, 0},
        SpaceCase{"ExactlyFullRetriesThenStops", kDriveFixed, false, {100}, {}, true, false, 2, 1},
        SpaceCase{
            "UserRetryFindsRoom", kDriveFixed, false, {10, 1000}, {arRetry}, false, false, 1, 0},
        SpaceCase{"UserStops", kDriveFixed, false, {10}, {arStop}, true, false, 1, 0},
        SpaceCase{
            "RemovableNewDisk", kDriveRemovable, true, {10, 1000}, {arRetry}, false, true, 0, 1},
        SpaceCase{"RemovableStop", kDriveRemovable, true, {10}, {arStop}, true, false, 0, 1},
        SpaceCase{
            "RemovableNoDialogStops", kDriveRemovable, true, {10}, {arNoDialog}, true, false, 0, 1},
        SpaceCase{
            "RemovableClosedProceeds", kDriveRemovable, true, {10}, {arIgnore}, false, false, 0, 1},
        SpaceCase{"RemovableWithoutSpanningIsFixed",
                  kDriveRemovable,
                  false,
                  {10, 1000},
                  {arRetry},
                  false,
                  false,
                  1,
                  0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LocalStorageTest, RetryLineCountsTheRetriesLeft) {
    task_.MaxNumberOfRetries = 2;
    task_.PauseBeforeRetry = 1;
    // No free bytes against a one-byte source gives the "needed 1 bytes" figure in the error line.
    storage_->FreeBytes = {0};
    Put(Src() + "f", "x");
    storage_->EnsureFreeSpace(Src() + "f", Dst() + "f");
    // With MaxNumberOfRetries 2, exactly one retry warning appears, and it counts one attempt
    // left.
    EXPECT_EQ(
        run_->LinesOf(llWarning),
        std::vector<std::string>{"Retry attempts left: 1; pause before next retry: 1 second(s)."});
    EXPECT_TRUE(HasLine(llError, "Destination location \"" + Dst() +
                                     "\" out of free space (free 0 bytes, but needed 1 bytes)!"));
}

// ---- bandwidth ----

TEST_F(LocalStorageTest, BandwidthLimitInBytesPerSecond) {
    struct Case {
        bool Use;
        std::int32_t Value;
        TBandwidthMeasureKind Kind;
        std::int64_t Limit;
    };
    // The expected limits follow from each value. 1 Mbit is 1 × 1024 × 1024 / 8 = 131,072 bytes
    // per second, and 8 Kbit is 8 × 1024 / 8 = 1,024. A value of 0, or Use off whatever the value,
    // gives -1.
    for (const Case& c : {Case{false, 5, bmkMBits, -1}, Case{true, 1, bmkMBits, 131072},
                          Case{true, 8, bmkKBits, 1024}, Case{true, 0, bmkKBits, -1}}) {
        // UseDefault off makes the task's own bandwidth settings count.
        task_.Bandwidth.UseDefault = false;
        task_.Bandwidth.Use = c.Use;
        task_.Bandwidth.Value = c.Value;
        task_.Bandwidth.MeasureKind = c.Kind;
        EXPECT_EQ(storage_->BandwidthLimit(), c.Limit) << c.Value << " use " << c.Use;
    }
}

// The limit holds over the run, not per file: every file here is far below one second's
// quota, so only a budget shared by all of them can slow the run down.
TEST_F(LocalStorageTest, BandwidthLimitHoldsOverManySmallFiles) {
    constexpr int kFiles = 2000;
    const std::string content(100, 'x');
    // There are 2,000 files of 100 bytes, 200,000 bytes in all.
    for (int i = 0; i < kFiles; ++i) Put(Src() + "f" + std::to_string(i), content);
    task_.Bandwidth.UseDefault = false;
    task_.Bandwidth.Use = true;
    // 800 × 1024 / 8 is 102,400 bytes per second.
    task_.Bandwidth.Value = 800;  // 102,400 bytes per second
    task_.Bandwidth.MeasureKind = bmkKBits;
    // The shortest lawful time is 200,000 / 102,400, about 1.95 seconds. No single file comes near
    // that on its own.
    const double least = double(kFiles) * double(content.size()) / 102400.0;

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(storage_->CopyOneFile(Src() + "f" + std::to_string(i),
                                          Dst() + "f" + std::to_string(i), toDestination));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    // 0.01 seconds of slack allows for clock rounding.
    EXPECT_GE(took.count(), least - 0.01) << "the run went faster than its limit";
    EXPECT_EQ(Get(Dst() + "f1999"), content);
}

// ---- prepared files and index files ----

TEST_F(LocalStorageTest, PreparedArchiveReplacesTheOldOne) {
    task_.CompressUse = true;
    task_.CompressFilename = "backup.zip";
    // The cached expansion is dropped so that ArchiveFileName is computed from the compression
    // settings just set.
    task_.ClearExpansionCache();
    const std::string archive = task_.ArchiveFileName();
    Put(archive, "old archive");
    std::string prepared = Tmp() + "prepared.zip";
    Put(prepared, "new archive");

    // The prepared archive in the temporary folder is moved over the existing one, so it is gone
    // from Tmp() afterwards.
    EXPECT_TRUE(storage_->PutArchive(prepared));

    EXPECT_EQ(Get(archive), "new archive");
    EXPECT_FALSE(fs::exists(prepared));
    EXPECT_TRUE(HasLine(llFileOperation, "Moving \"" + prepared + "\" to \"" + archive + "\"."));
}

TEST_F(LocalStorageTest, IndexFilesGoHomeAndComeBack) {
    task_.TaskAction = taSynchronize;
    storage_->RecordIndexEntry(Dst() + "a", toDestination, EncodeDate(2020, 1, 1));
    storage_->RecordIndexEntry(Src() + "a", toSource, EncodeDate(2020, 1, 1));
    // Each side's index file is written into its own folder. The Tmp() folder handed to SaveIndex
    // must be left empty.
    ASSERT_TRUE(storage_->SaveIndex(Tmp(), toDestination));
    ASSERT_TRUE(storage_->SaveIndex(Tmp(), toSource));
    EXPECT_TRUE(fs::exists(Dst() + task_.IndexFileName()));
    EXPECT_TRUE(fs::exists(Src() + task_.IndexFileName()));
    EXPECT_EQ(Names(Tmp()), std::vector<std::string>{});

    // A new run clears the state in memory, so the entry found afterwards comes from the
    // destination's index file.
    NewRun();
    EXPECT_TRUE(storage_->LoadIndex(Tmp(), toDestination));
    EXPECT_NE(storage_->FindIndexEntry(Dst() + "a", toDestination), nullptr);

    // Discarding the source side deletes its index file from the source folder.
    EXPECT_TRUE(storage_->DiscardIndex(toSource));
    EXPECT_FALSE(fs::exists(Src() + task_.IndexFileName()));
}

// ---- whole runs through the run engine ----

class LocalStorageRunTest : public harness::RunHarness {
  protected:
    // The factory must be set on Parts before MakeRunner is called, so the runs below work on a
    // real TLocalStorage instead of a test double.
    void SetUp() override {
        RunHarness::SetUp();
        Parts.MakeStorage = [](TTask& task,
                               TaskRunServices& run) -> std::unique_ptr<TCustomStorage> {
            return std::make_unique<TLocalStorage>(task, run);
        };
        MakeRunner();
    }
    // Reads a whole file as bytes. A file that cannot be opened yields an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
};

TEST_F(LocalStorageRunTest, BackupThenDeletedSourceFileIsDeletedWithItsFolder) {
    TTask& task = NewTask("backup");
    task.DeleteKind = adkDelete;
    task.DeleteEmptyFolders = true;
    harness::WriteFile(Source(task) + "a.txt", "a");
    harness::WriteFile(Source(task) + "sub/b.txt", "b");

    // The first run backs up both files and writes the index file that the second run reads.
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    EXPECT_EQ(Read(Destination(task) + "sub/b.txt"), "b");
    EXPECT_TRUE(fs::exists(Destination(task) + task.IndexFileName()));

    // The whole source subfolder is removed between the runs. Outcomes is cleared so that the
    // second run's outcome is read alone.
    fs::remove_all(Source(task) + "sub");
    Outcomes.clear();
    ASSERT_TRUE(RunToEnd(task));

    EXPECT_FALSE(Outcomes[&task].Aborted);
    // With adkDelete and DeleteEmptyFolders, the second run deletes sub/b.txt and then its emptied
    // folder, and logs a warning for the file.
    EXPECT_FALSE(fs::exists(Destination(task) + "sub"));
    EXPECT_EQ(Read(Destination(task) + "a.txt"), "a");
    EXPECT_TRUE(
        Logged(task, "WARNING: Deleting obsolete file \"" + Destination(task) + "sub/b.txt\"."));
}

TEST_F(LocalStorageRunTest, SynchronisationBringsFilesBothWays) {
    TTask& task = NewTask("sync", taSynchronize);
    harness::WriteFile(Source(task) + "from-source.txt", "s");
    harness::WriteFile(Destination(task) + "from-destination.txt", "d");

    ASSERT_TRUE(RunToEnd(task));

    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    EXPECT_EQ(Read(Destination(task) + "from-source.txt"), "s");
    EXPECT_EQ(Read(Source(task) + "from-destination.txt"), "d");
}

// ---- never miss a change, never call a failed copy done ----

void SetFineTime(const std::string& path, std::int64_t seconds, std::int64_t nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(LocalStorageRunTest, ARunThatChangesNothingLeavesTheIndexFileAsItIs) {
    TTask& task = NewTask("backup");
    harness::WriteFile(Source(task) + "a.txt", "a");
    harness::WriteFile(Source(task) + "sub/b.txt", "b");
    const std::string index = Destination(task) + task.IndexFileName();
    // The inode shows whether the index file was replaced. Writing through a new file and renaming
    // it gives a new inode, while leaving the file alone keeps the old one.
    auto inodeOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_ino;
    };

    ASSERT_TRUE(RunToEnd(task));
    const std::string first = Read(index);
    const ino_t written = inodeOf(index);

    // Nothing changed: the same file stays, and the run says what it always said.
    Outcomes.clear();
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(Outcomes[&task].Errors, 0);
    EXPECT_EQ(inodeOf(index), written);
    EXPECT_EQ(Read(index), first);
    const auto& items = task.Logger->Items();
    // The logger keeps its items across runs. Two copies of the line mean the unchanged run still
    // reports saving the index's two records, a.txt and sub/b.txt.
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const TLogItem& item) {
                                return item.Text == "Index file saved (2 records).";
                            }),
              2);

    // A changed file changes its entry: the index is written anew, through a new file.
    harness::WriteFile(Source(task) + "a.txt", "changed");
    // The date 1,900,000,000 lies well after the first runs, so a.txt counts as changed.
    SetFineTime(Source(task) + "a.txt", 1'900'000'000, 0);
    Outcomes.clear();
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(Read(Destination(task) + "a.txt"), "changed");
    EXPECT_NE(inodeOf(index), written);
    EXPECT_NE(Read(index), first);
    TIndexList stored;
    // The index file is parsed directly to prove that the new entry holds a.txt's new source date.
    ASSERT_EQ(ReadIndexFile(index, stored), IndexFileStatus::Loaded);
    ASSERT_NE(stored.Find(Destination(task) + "a.txt"), nullptr);
    EXPECT_EQ(stored.Find(Destination(task) + "a.txt")->Date, FileDate(Source(task) + "a.txt"));
}

TEST_F(LocalStorageTest, SameSizeRewriteASecondLaterIsCopied) {
    // Written 0.1 s into a two-second step and rewritten with the same size 1.2 s later:
    // the old two-second rule saw one date, and the backup stayed stale for ever.
    for (const bool withIndex : {true, false}) {
        // Both passes must copy the rewrite. One judges by the saved index, the other by the
        // destination's own date.
        SCOPED_TRACE(withIndex ? "with the index" : "without an index");
        task_.DisableIndexFiles = !withIndex;
        const std::string source = Src() + "f.txt", target = Dst() + "f.txt";
        Put(source, "first");
        // The first write lands 0.1 s into the step that starts at the even kBaseTime.
        SetFineTime(source, kBaseTime, 100000000);
        NewRun();
        ASSERT_TRUE(storage_->PutFile(source));
        // The return is ignored, since the pass with DisableIndexFiles may save nothing.
        storage_->SaveIndex(Tmp(), toDestination);

        Put(source, "again");
        // The rewrite lands at kBaseTime + 1.3 s. It is still inside the same two-second step,
        // with the same five-byte size.
        SetFineTime(source, kBaseTime + 1, 300000000);
        NewRun();
        // Loading succeeds only in the pass that kept an index.
        EXPECT_EQ(storage_->LoadIndex(Tmp(), toDestination), withIndex);
        EXPECT_TRUE(storage_->PutFile(source));
        EXPECT_EQ(Get(target), "again");
        // The target is removed so the next pass starts with no destination.
        fs::remove(target);
    }
}

TEST_F(LocalStorageTest, OnATwoSecondVolumeDatesCompareByTheirSteps) {
    const std::string source = Src() + "f.txt", target = Dst() + "f.txt";
    Put(source, "same");
    // The source's date lies 0.1 s past the whole second that the target holds.
    SetFineTime(source, kBaseTime, 100000000);
    Put(target, "same", kBaseTime);  // what FAT keeps of the copy's date
    // On a two-second volume both dates fall in the step that starts at kBaseTime, so the file is
    // unchanged.
    storage_->SetTwoSecondVolume(true);
    EXPECT_FALSE(storage_->CopyOneFile(source, target, toDestination));
    EXPECT_TRUE(HasLine(llSkipped, "Skipping unchanged"));

    NewRun();  // the same files on a volume with finer times: the source is newer
    // Without the flag, the 0.1 s difference alone makes the source newer.
    EXPECT_TRUE(storage_->CopyOneFile(source, target, toDestination));
}

TEST_F(LocalStorageTest, IndexOfAnEarlierVersionStillSkipsUnchangedFiles) {
    // Earlier versions stored every date in two-second steps. Taking all of those files
    // for changed would copy the whole backup again, with a kept version of each file.
    task_.VersionsKeepType = vkSameFolder;
    const std::string source = Src() + "f.txt", target = Dst() + "f.txt";
    Put(source, "same");
    // The source and destination share a date 0.7 s past kBaseTime, so neither is newer than the
    // other.
    SetFineTime(source, kBaseTime, 700000000);
    Put(target, "same");
    SetFineTime(target, kBaseTime, 700000000);
    // The entry holds only the two-second step of the source's date, as an index written in that
    // coarser form would.
    storage_->RecordIndexEntry(target, toDestination, TwoSecondStepOf(FileDate(source)));
    storage_->RecordIndexEntry(Dst() + "g.txt", toDestination, EncodeDate(2020, 1, 2));
    ASSERT_TRUE(storage_->SaveIndex(Tmp(), toDestination));
    NewRun();
    ASSERT_TRUE(storage_->LoadIndex(Tmp(), toDestination));

    EXPECT_FALSE(storage_->PutFile(source));
    EXPECT_TRUE(HasLine(llSkipped, "Skipping unchanged"));
    // The expected names are sorted before the comparison with the folder's listing.
    std::vector<std::string> expected = {task_.IndexFileName(), "f.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(Dst()), expected);  // no version was kept: nothing was copied
    // The entry takes the file's exact date, so later runs compare to the millisecond.
    EXPECT_TRUE(
        SameDateTime(storage_->FindIndexEntry(target, toDestination)->Date, FileDate(source)));
}

TEST_F(LocalStorageTest, CopyThatFailedOnAFullDiskIsCopiedOnceThereIsRoomAgain) {
    // The small disk lives under the test's root folder. Without the mount, the test is skipped
    // with the reason.
    const SmallDisk small(root_ + "disk");
    if (!small.Mounted()) GTEST_SKIP() << small.Why();
    const std::string& disk = small.Path();
    // Pointing DestLocal at the disk makes PutFile copy onto it.
    task_.DestLocal = disk;
    const std::string source = Src() + "f.txt", target = disk + "/f.txt";
    // The free-space check is passed (another program fills the disk meanwhile): the
    // copy itself meets the full disk.
    auto newRun = [&] {
        NewRun();
        storage_->FreeBytes = {std::numeric_limits<std::int64_t>::max()};
        storage_->LoadIndex(Tmp(), toDestination);
    };
    Put(source, std::string(10000, 'a'), kBaseTime);
    newRun();
    ASSERT_TRUE(storage_->PutFile(source));
    ASSERT_TRUE(storage_->SaveIndex(Tmp(), toDestination));

    {
        // Writing 4 KiB blocks until a write fails leaves the disk full for the next copy.
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }
    // The new source is 60,000 bytes and ten seconds newer, so a copy is decided and then meets
    // the full disk.
    Put(source, std::string(60000, 'b'), kBaseTime + 10);
    newRun();
    EXPECT_FALSE(storage_->PutFile(source));
    EXPECT_TRUE(HasLine(llError, "No space left on device"));
    EXPECT_EQ(Get(target), std::string(10000, 'a'));  // the old copy is whole
    // The index still holds the old copy's source date, so a later run sees the file as changed
    // and tries again.
    EXPECT_TRUE(SameDateTime(storage_->FindIndexEntry(target, toDestination)->Date,
                             UnixToDateTime(kBaseTime)));
    // The return is ignored, because the disk may still be too full to take the index.
    storage_->SaveIndex(Tmp(), toDestination);
    std::vector<std::string> expected = {task_.IndexFileName(), "f.txt", "filler"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(disk), expected);  // no partial copy is left

    // Removing the filler gives the disk room, and the next run's copy succeeds.
    fs::remove(disk + "/filler");
    newRun();
    EXPECT_TRUE(storage_->PutFile(source));
    EXPECT_EQ(Get(target), std::string(60000, 'b'));
}

TEST_F(LocalStorageTest, DiskFilledAfterTheLastReadingOfItsFreeSpaceIsReportedFull) {
    const SmallDisk small(root_ + "disk");
    if (!small.Mounted()) GTEST_SKIP() << small.Why();
    const std::string& disk = small.Path();
    task_.DestLocal = disk;
    // With no retries, the full disk stops the run at once, without a pause.
    task_.MaxNumberOfRetries = 0;
    // The reading before the first file leaves room for many more; the reading taken
    // once the second copy met the full disk finds none.
    storage_->FreeBytes = {std::int64_t(1) << 40, 0};
    Put(Src() + "a.txt", std::string(1000, 'a'));
    Put(Src() + "b.txt", std::string(60000, 'b'));
    ASSERT_TRUE(storage_->CopyOneFile(Src() + "a.txt", disk + "/a.txt", toDestination));
    // A single reading was taken before the first copy, and none after it.
    EXPECT_EQ(storage_->FreeChecks, 1);
    {
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }

    EXPECT_FALSE(storage_->CopyOneFile(Src() + "b.txt", disk + "/b.txt", toDestination));

    // Told as a full disk, with its question and retry rules, not as a failed copy.
    EXPECT_EQ(storage_->FreeChecks, 2);
    EXPECT_TRUE(HasLine(llError, "Destination location \"" + disk +
                                     "/\" out of free space (free 0 bytes, but needed 60000 "
                                     "bytes)!"));
    EXPECT_EQ(CountLines(llError, "Can't copy file"), 0u);
    EXPECT_TRUE(run_->IsStopRequested());
    std::vector<std::string> expected = {"a.txt", "filler"};
    // Neither b.txt nor any temporary file is left. Only the first copy and the filler remain.
    EXPECT_EQ(Names(disk), expected);  // no partial copy is left
}

TEST_F(LocalStorageTest, FolderThatCannotBeMadeIsNotTakenForAFullDisk) {
    const std::string source = Src() + "f.txt";
    Put(source, "data");
    // A file stands where the destination needs a folder: the folder cannot be made
    // whatever the free space (a run as root is refused nothing by permissions).
    Put(Dst() + "taken", "a file");
    // If any free-space check were made, it would report a full disk.
    storage_->FreeBytes = {0};
    EXPECT_FALSE(storage_->CopyOneFile(source, Dst() + "taken/sub/f.txt", toDestination));

    EXPECT_TRUE(HasLine(llError, "Unable to create folder \"" + Dst() +
                                     "taken/sub/\"! (Description: Not a directory"));
    // No free-space reading was taken, so the folder failure is reported as such and never as a
    // full disk.
    EXPECT_EQ(storage_->FreeChecks, 0);
    EXPECT_EQ(CountLines(llError, "out of free space"), 0u);
    // No retry pause is logged, and the run is not stopped.
    EXPECT_TRUE(run_->LinesOf(llWarning).empty());  // no retry pause
    EXPECT_FALSE(run_->IsStopRequested());
}

// A run during whose copy another program writes to the source: at each of the copy
// loop's first `writes` checkpoints, "more" is appended to `file`.
class WritingDuringCopyRun : public FakeRunServices {
  public:
    WritingDuringCopyRun(TTask& task, const std::string& temp, std::string file, int writes)
        : FakeRunServices(task, temp), file_(std::move(file)), writes_(writes) {}
    // While writes remain, each checkpoint appends to the source. The base checkpoint then runs,
    // so stop handling is unchanged.
    bool Checkpoint() override {
        if (writes_ > 0) {
            --writes_;
            // The temporary stream opens, appends and closes within this statement, so each write
            // has landed before the copy loop resumes.
            std::ofstream(file_, std::ios::binary | std::ios::app) << "more";
        }
        return FakeRunServices::Checkpoint();
    }

  private:
    std::string file_;
    int writes_;
};

TEST_F(LocalStorageTest, SourceWrittenDuringItsCopyIsTakenAgainOrLeftForTheNextRun) {
    struct Case {
        const char* name;
        int writes;
        bool copied;
    } cases[] = {{"written once: the second try is whole", 1, true},
                 {"written all along: the old copy stays", 1000000, false}};
    const std::string source = Src() + "f.txt", target = Dst() + "f.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(target, "old copy", kBaseTime);
        // The source is 300,000 bytes and ten seconds newer than the old copy, so every pass
        // decides to copy.
        Put(source, std::string(300000, 'n'), kBaseTime + 10);
        WritingDuringCopyRun run(task_, Tmp(), source, c.writes);
        // Each pass builds its own storage on its writing run, leaving the fixture's storage_
        // untouched.
        TestLocalStorage storage(task_, run);

        EXPECT_EQ(storage.PutFile(source), c.copied);
        if (c.copied) {
            // The copy that succeeds holds the original bytes plus the single appended "more".
            EXPECT_EQ(Get(target), std::string(300000, 'n') + "more");
            EXPECT_TRUE(run.LinesOf(llWarning).empty());
        } else {
            EXPECT_EQ(Get(target), "old copy");
            ASSERT_EQ(run.LinesOf(llWarning).size(), 1u);
            EXPECT_NE(run.LinesOf(llWarning)[0].find("The file changed while it was copied"),
                      std::string::npos);
            // The index keeps what the old copy was made from: the next run tries again.
            EXPECT_TRUE(SameDateTime(storage.FindIndexEntry(target, toDestination)->Date,
                                     UnixToDateTime(kBaseTime)));
        }
        // Neither outcome logs an error. A source that keeps changing is reported with a warning
        // only.
        EXPECT_TRUE(run.LinesOf(llError).empty());
        EXPECT_EQ(Names(Dst()), std::vector<std::string>{"f.txt"});  // no partial copy left
    }
}

}  // namespace
}  // namespace qb
