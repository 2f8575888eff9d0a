// The storage interface's own behaviour: the index of a run (when it is kept, how it is
// recorded, read, discarded and saved at its homes), the synchronisation rule that keeps
// deleted files deleted, the destinations that are refused, and the failures the storage
// fake offers the run-sequence tests.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FakeStorage.h"
#include "engine/storage/IndexFileFormat.h"
#include "engine/storage/StorageContainment.h"
#include "engine/storage/UnsupportedStorages.h"
#include "model/task/Task.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using fakes::FakeRunServices;
using fakes::FakeStorage;
using fakes::FakeStorageState;

// A task backing up <root>/src/ to <root>/dst/, a run with <root>/tmp/ as its temporary
// folder, and a fake storage for it.
class StorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX of the buffer in place, so tmpl then names the folder it
        // created; the ASSERT ends SetUp if none could be made. The trailing slash on root_ lets
        // the path helpers below simply append names.
        std::string tmpl = (fs::temp_directory_path() / "qb-storage-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl + "/";
        for (const char* folder : {"src", "dst", "tmp"}) fs::create_directory(root_ + folder);
        TSourceFolder source;
        source.Folder = root_ + "src";
        task_.SourceFolders.push_back(source);
        task_.DestLocal = root_ + "dst";
        task_.DestType = dtLocal;
        task_.TaskAction = taBackup;
        // The run services must exist before NewStorage, because every FakeStorage holds a
        // reference to *run_.
        run_ = std::make_unique<FakeRunServices>(task_, Tmp());
        storage_ = NewStorage();
    }
    // The storage goes first, so it is gone before its folders are removed; the error_code
    // overload keeps a failed removal from throwing out of TearDown.
    void TearDown() override {
        storage_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::string Src() const { return root_ + "src/"; }
    std::string Dst() const { return root_ + "dst/"; }
    std::string Tmp() const { return root_ + "tmp/"; }
    // Each index lives at its home: the destination index at the destination root, the source
    // index in the first source folder, both under the name the task gives.
    std::string DestinationIndexFile() { return Dst() + task_.IndexFileName(); }
    std::string SourceIndexFile() { return Src() + task_.IndexFileName(); }

    // Every storage made here shares state_, so failures switched on and calls recorded carry
    // across NextRun.
    std::unique_ptr<FakeStorage> NewStorage() {
        return std::make_unique<FakeStorage>(task_, *run_, state_);
    }
    // A fresh run of the same task, as the next start would make it.
    void NextRun() {
        // The old storage is destroyed before its successor is built, and the call log is emptied
        // so each run's calls are counted from nothing.
        storage_.reset();
        state_->Calls.clear();
        task_.ClearExpansionCache();
        storage_ = NewStorage();
    }

    // Parent folders are created first; the temporary stream is flushed and closed at the end of
    // the statement, so the file is complete once Put returns.
    static void Put(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Entries are appended in the order given. An ASSERT in this helper returns only from the
    // helper, not from the calling test.
    static void WriteIndex(const std::string& path,
                           const std::vector<std::pair<std::string, double>>& entries) {
        TIndexList list;
        for (const auto& [name, date] : entries) list.Append(name, date);
        ASSERT_TRUE(WriteIndexFile(path, list));
    }
    // Names come out in list order, so comparisons also check the order of the entries.
    static std::vector<std::string> Names(const TIndexList& list) {
        std::vector<std::string> names;
        for (const auto& item : list) names.push_back(item.FileName);
        return names;
    }
    bool TmpIsEmpty() const { return fs::is_empty(Tmp()); }

    std::string root_;
    TTask task_;
    std::shared_ptr<FakeStorageState> state_ = std::make_shared<FakeStorageState>();
    std::unique_ptr<FakeRunServices> run_;
    std::unique_ptr<FakeStorage> storage_;
};

// One row per combination of settings, with whether the storage should keep an index for it.
struct IndexEnabledCase {
    bool disableIndexFiles;
    TTaskAction action;
    TDestinationType destination;
    bool enabled;
};

// By the table, an index is kept only when index files are not disabled, the action is not a move,
// and the destination is a local folder or FTP.
TEST_F(StorageTest, IndexIsKeptOnlyForFolderAndFtpDestinationsThatDoNotMove) {
    const std::vector<IndexEnabledCase> cases = {
        {false, taBackup, dtLocal, true},  {false, taSynchronize, dtLocal, true},
        {false, taBackup, dtFtp, true},    {false, taMove, dtLocal, false},
        {true, taBackup, dtLocal, false},  {true, taSynchronize, dtFtp, false},
        {false, taBackup, dtCdDvd, false}, {false, taBackup, dtEmail, false},
    };
    // A file at the index home that is not an index at all: any read, discard or write in a
    // disabled case would replace or remove it, which the check below on its contents would catch.
    Put(DestinationIndexFile(), "not even an index");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.disableIndexFiles << " " << c.action << " " << int(c.destination));
        task_.DisableIndexFiles = c.disableIndexFiles;
        task_.TaskAction = c.action;
        task_.DestType = c.destination;
        // A fresh storage, so the changed task fields are the ones it sees.
        NextRun();
        EXPECT_EQ(storage_->IndexEnabled(), c.enabled);
        // Enabled cases only check the flag; what an enabled index does is covered by the tests
        // that follow.
        if (c.enabled) continue;
        // Disabled, the index is neither read (nor discarded), recorded nor written.
        EXPECT_FALSE(storage_->LoadIndex(Tmp(), toDestination));
        // A non-zero date, which would be recorded if the index were kept (a zero date is never
        // recorded, see the next test).
        storage_->RecordIndexEntry(Dst() + "a", toDestination, 40000);
        EXPECT_EQ(storage_->DestinationIndex.Count(), 0u);
        EXPECT_FALSE(storage_->SaveIndex(Tmp(), toDestination));
        // Not a single call reached the fake: the disabled paths stop before doing any storage
        // work.
        EXPECT_TRUE(state_->Calls.empty());
        EXPECT_EQ(Get(DestinationIndexFile()), "not even an index");
        EXPECT_TRUE(TmpIsEmpty());
    }
}

TEST_F(StorageTest, RecordingAndLookingUpMarkEntriesSeen) {
    // A date of 0 stands for an unknown date and adds no entry.
    storage_->RecordIndexEntry(Dst() + "zero", toDestination, 0);  // date unknown
    EXPECT_EQ(storage_->DestinationIndex.Count(), 0u);

    storage_->RecordIndexEntry(Dst() + "a.txt", toDestination, 40000);
    storage_->RecordIndexEntry(Dst() + "b.txt", toDestination, 40001);
    // Recording the same name again replaces its date and keeps its place, so the list stays at
    // two entries with a.txt first.
    storage_->RecordIndexEntry(Dst() + "a.txt", toDestination, 40002);  // updated in place
    EXPECT_EQ(Names(storage_->DestinationIndex),
              (std::vector<std::string>{Dst() + "a.txt", Dst() + "b.txt"}));
    EXPECT_EQ(storage_->FindIndexEntry(Dst() + "a.txt", toDestination)->Date, 40002);
    EXPECT_TRUE(storage_->FindIndexEntry(Dst() + "a.txt", toDestination)->Seen);
    // Lookup matches names exactly, letter case included.
    EXPECT_EQ(storage_->FindIndexEntry(Dst() + "A.TXT", toDestination), nullptr);
    // The two directions keep separate indexes, so an entry recorded toDestination is not found
    // toSource.
    EXPECT_EQ(storage_->FindIndexEntry(Dst() + "a.txt", toSource), nullptr);

    // Loaded entries start unseen; a date lookup marks them, a plain find does not.
    WriteIndex(DestinationIndexFile(), {{Dst() + "x", 41000}, {Dst() + "y", 41001}});
    // The new run starts with an empty index and must read the file just written.
    NextRun();
    ASSERT_TRUE(storage_->LoadIndex(Tmp(), toDestination));
    EXPECT_FALSE(storage_->FindIndexEntry(Dst() + "x", toDestination)->Seen);
    // IndexedDate returns the stored date and marks the entry seen; y, never asked for, stays
    // unseen.
    EXPECT_EQ(storage_->IndexedDate(Dst() + "x", toDestination), 41000);
    EXPECT_TRUE(storage_->FindIndexEntry(Dst() + "x", toDestination)->Seen);
    EXPECT_FALSE(storage_->FindIndexEntry(Dst() + "y", toDestination)->Seen);
    // A name with no entry gives 0, the same value that stands for an unknown date.
    EXPECT_EQ(storage_->IndexedDate(Dst() + "none", toDestination), 0);
}

TEST_F(StorageTest, SavedIndexesLoadBackAtTheirHomes) {
    // Synchronisation, so both directions have an index to save.
    task_.TaskAction = taSynchronize;
    NextRun();
    // Fractional dates check that the saved value comes back exactly, not rounded.
    storage_->RecordIndexEntry(Dst() + "a.txt", toDestination, 39448.5);
    storage_->RecordIndexEntry(Dst() + "sub/b.txt", toDestination, 40000.25);
    storage_->RecordIndexEntry(Src() + "a.txt", toSource, 39448.5);
    ASSERT_TRUE(storage_->SaveIndex(Tmp(), toDestination));
    ASSERT_TRUE(storage_->SaveIndex(Tmp(), toSource));
    // Saving stages its file in the temporary folder; an empty folder afterwards means the staged
    // copy did not stay behind.
    EXPECT_TRUE(TmpIsEmpty());

    // The destination root holds the destination index, the first source the other.
    TIndexList onDisk;
    // Read with the file format's own reader, independent of the storage, to show what actually
    // landed on disk.
    ASSERT_EQ(ReadIndexFile(DestinationIndexFile(), onDisk), IndexFileStatus::Loaded);
    EXPECT_EQ(Names(onDisk), (std::vector<std::string>{Dst() + "a.txt", Dst() + "sub/b.txt"}));
    // The expected size depends only on the length of the single entry's name.
    EXPECT_EQ(Get(SourceIndexFile()).size(), 31u + 4 + (Src() + "a.txt").size() + 9);

    NextRun();
    // A new run has read no index until LoadIndex is called.
    EXPECT_FALSE(storage_->IndexLoaded(toDestination));
    ASSERT_TRUE(storage_->LoadIndex(Tmp(), toDestination));
    ASSERT_TRUE(storage_->LoadIndex(Tmp(), toSource));
    EXPECT_TRUE(storage_->IndexLoaded(toDestination));
    EXPECT_TRUE(storage_->IndexLoaded(toSource));
    EXPECT_EQ(storage_->DestinationIndex.Count(), 2u);
    EXPECT_EQ(storage_->FindIndexEntry(Dst() + "sub/b.txt", toDestination)->Date, 40000.25);
    EXPECT_EQ(storage_->SourceIndex.begin()->FileName, Src() + "a.txt");
    // Healthy files are loaded without any discard.
    EXPECT_TRUE(state_->CallsStartingWith("DiscardIndex").empty());
}

TEST_F(StorageTest, MissingIndexIsNoErrorAndChangesNothing) {
    // With no index file, LoadIndex reports false, discards nothing and logs no line at all.
    EXPECT_FALSE(storage_->LoadIndex(Tmp(), toDestination));
    EXPECT_FALSE(storage_->IndexLoaded(toDestination));
    EXPECT_TRUE(state_->CallsStartingWith("DiscardIndex").empty());
    EXPECT_TRUE(run_->Lines.empty());
}

TEST_F(StorageTest, DamagedIndexIsDiscardedAndItsReadableEntriesWrittenAgain) {
    // The separator after the second entry is wrong.
    TIndexList good;
    good.Append(Dst() + "a", 40000);
    good.Append(Dst() + "b", 40001);
    good.Append(Dst() + "c", 40002);
    ASSERT_TRUE(WriteIndexFile(DestinationIndexFile(), good));
    std::string bytes = Get(DestinationIndexFile());
    // The offset of the last byte of the second entry's block under the format's fixed layout; the
    // ASSERT confirms the expected byte is there before it is altered.
    const std::size_t secondSeparator = 15 + 4 + 2 * (4 + (Dst() + "a").size() + 8 + 1) - 1;
    ASSERT_EQ(bytes[secondSeparator], 'c');
    bytes[secondSeparator] = 'x';
    Put(DestinationIndexFile(), bytes);

    // The damaged file does not count as loaded.
    EXPECT_FALSE(storage_->LoadIndex(Tmp(), toDestination));
    EXPECT_FALSE(storage_->IndexLoaded(toDestination));
    // The damaged file is removed from its home rather than left to fail again on the next run.
    EXPECT_FALSE(fs::exists(DestinationIndexFile()));
    EXPECT_EQ(state_->CallsStartingWith("DiscardIndex"),
              std::vector<std::string>{"DiscardIndex toDestination"});
    // Entries read before the damage stay in memory; c, after the bad separator, is lost.
    EXPECT_EQ(Names(storage_->DestinationIndex),
              (std::vector<std::string>{Dst() + "a", Dst() + "b"}));

    // Saving writes a valid file from the surviving entries, which the next run loads with two
    // entries.
    ASSERT_TRUE(storage_->SaveIndex(Tmp(), toDestination));
    NextRun();
    ASSERT_TRUE(storage_->LoadIndex(Tmp(), toDestination));
    EXPECT_EQ(storage_->DestinationIndex.Count(), 2u);
}

TEST_F(StorageTest, FailedSaveKeepsTheOldIndexAndLeavesNoTemporaryFile) {
    WriteIndex(DestinationIndexFile(), {{Dst() + "old", 40000}});
    const std::string old = Get(DestinationIndexFile());
    // A new entry in memory, so any save that did go through would change the file.
    storage_->RecordIndexEntry(Dst() + "new", toDestination, 40001);

    // The fake declines before storing: the save fails and no store call is made.
    state_->DeclineIndexSave = true;
    EXPECT_FALSE(storage_->SaveIndex(Tmp(), toDestination));
    EXPECT_TRUE(state_->CallsStartingWith("StoreIndexFile").empty());
    state_->DeclineIndexSave = false;

    // Here the store itself fails, which must log exactly one error.
    state_->FailIndexStore = true;
    EXPECT_FALSE(storage_->SaveIndex(Tmp(), toDestination));
    EXPECT_EQ(run_->LinesOf(llError).size(), 1u);

    // A temporary folder that does not exist makes the save fail.
    EXPECT_FALSE(storage_->SaveIndex(root_ + "no-such-temp/", toDestination));
    // An empty temporary folder is refused rather than taken as the current folder.
    EXPECT_FALSE(storage_->SaveIndex("", toDestination));  // never into the current folder

    // After all four failed saves the old index is byte for byte unchanged, and no staged file is
    // left behind.
    EXPECT_EQ(Get(DestinationIndexFile()), old);
    EXPECT_TRUE(TmpIsEmpty());
}

// One row per situation a synchronisation pass can meet for a single file.
struct MayTransferCase {
    const char* what;
    TTaskAction action;
    bool indexLoaded;        // the index of the pass's direction was read
    bool knownToOtherIndex;  // the opposite index has an entry for the file itself
    bool counterpartExists;
    bool mayTransfer;
};

// By the table, a transfer is refused only when the action is a synchronisation, the pass's own
// index was read, the opposite index knows the file, and the copy on the receiving side is gone; a
// missing copy then means it was deleted there.
TEST_F(StorageTest, SynchronisationDoesNotBringBackWhatWasDeletedOnTheOtherSide) {
    const std::vector<MayTransferCase> cases = {
        {"deleted on the other side", taSynchronize, true, true, false, false},
        {"present on both sides", taSynchronize, true, true, true, true},
        {"new file", taSynchronize, true, false, false, true},
        {"no index read", taSynchronize, false, true, false, true},
        {"backup never refuses", taBackup, true, true, false, true},
    };
    // Both passes must keep the rule, each with its own index and its own receiving side.
    for (TDirection direction : {toDestination, toSource}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << " " << fakes::DirectionName(direction));
            task_.TaskAction = c.action;
            // The folders are rebuilt for every case, which also removes any index file left by
            // the previous case.
            fs::remove_all(Src());
            fs::remove_all(Dst());
            fs::create_directory(Src());
            fs::create_directory(Dst());
            // The file sits on the sending side of the pass, its counterpart on the receiving
            // side.
            const std::string file = (direction == toDestination ? Src() : Dst()) + "f.txt";
            const std::string counterpart = (direction == toDestination ? Dst() : Src()) + "f.txt";
            Put(file, "x");
            if (c.counterpartExists) Put(counterpart, "x");
            const std::string home =
                direction == toDestination ? DestinationIndexFile() : SourceIndexFile();
            // An empty index is written so that LoadIndex succeeds with no entries; without it the
            // rebuilt folder holds no index to read.
            if (c.indexLoaded) WriteIndex(home, {});
            NextRun();
            // The result is checked through IndexLoaded on the next line instead.
            storage_->LoadIndex(Tmp(), direction);
            ASSERT_EQ(storage_->IndexLoaded(direction), c.indexLoaded);
            const TDirection opposite = direction == toDestination ? toSource : toDestination;
            // The file's own path is recorded in the opposite index, as an earlier pass would have
            // left it.
            if (c.knownToOtherIndex) storage_->RecordIndexEntry(file, opposite, 40000);

            EXPECT_EQ(storage_->MayTransfer(file, direction), c.mayTransfer);
        }
    }
}

// Names carrying a Version or Obsolete stamp are kept copies: a synchronisation refuses to carry
// them across in either direction, while a backup copies them.
TEST_F(StorageTest, SynchronisationNeverCarriesAKeptCopyAcross) {
    for (const char* name :
         {"Makefile (Version 2024-01-31 10-00-00)", "a (Version 2024-01-31 10-00-00).txt",
          "d (Obsolete 2024-01-31 10-00-00).txt"}) {
        SCOPED_TRACE(name);
        for (TDirection direction : {toDestination, toSource}) {
            task_.TaskAction = taSynchronize;
            const std::string file = (direction == toDestination ? Src() : Dst()) + name;
            Put(file, "an earlier version");
            NextRun();
            EXPECT_FALSE(storage_->MayTransfer(file, direction));
            task_.TaskAction = taBackup;
            NextRun();
            EXPECT_TRUE(storage_->MayTransfer(file, direction));
        }
    }
}

// ContainedRelative returns the part of the path below the root, or nothing for the root itself, a
// sibling sharing its prefix, any "." or ".." segment, an empty segment, an embedded NUL or a name
// over 255 bytes.
TEST(StorageContainment, OnlyPlainNamesStrictlyBelowTheRootPass) {
    struct Case {
        std::string Path;
        const char* Relative;  // nullptr: refused
    };
    const std::string root = "/r/dst/";
    // "..a" and "b.." pass, because only whole "." and ".." segments are refused.
    for (const Case& c : {
             Case{"/r/dst/a.txt", "a.txt"},
             Case{"/r/dst/a b/caf\xe9.txt", "a b/caf\xe9.txt"},
             Case{"/r/dst/sub/", "sub/"},
             Case{"/r/dst/..a/b..", "..a/b.."},
             Case{"/r/dst/", nullptr},
             Case{"/r/dst", nullptr},
             Case{"/r/dstx/a.txt", nullptr},
             Case{"/r/other/a.txt", nullptr},
             Case{"/r/dst/../other/a.txt", nullptr},
             Case{"/r/dst/sub/..", nullptr},
             Case{"/r/dst/./a.txt", nullptr},
             Case{"/r/dst//a.txt", nullptr},
             Case{"/r/dst/a//", nullptr},
             Case{std::string("/r/dst/a.txt\0.bak", 17), nullptr},
             Case{"/r/dst/" + std::string(256, 'n'), nullptr},
         }) {
        // Only the first 40 characters are traced, so the 256-byte case stays readable.
        SCOPED_TRACE(c.Path.substr(0, 40));
        const auto relative = ContainedRelative(c.Path, root);
        if (c.Relative == nullptr) {
            EXPECT_FALSE(relative.has_value());
        } else {
            ASSERT_TRUE(relative.has_value());
            EXPECT_EQ(*relative, c.Relative);
        }
    }
    // The longest name a file may have passes; one byte more does not.
    EXPECT_TRUE(ContainedRelative("/r/dst/" + std::string(255, 'n'), root).has_value());
    // An empty root takes relative paths by the same rule.
    EXPECT_TRUE(ContainedRelative("sub/a.txt", "").has_value());
    EXPECT_FALSE(ContainedRelative("/sub/a.txt", "").has_value());
    EXPECT_FALSE(ContainedRelative("../a.txt", "").has_value());
}

TEST_F(StorageTest, FileDeletedAtTheDestinationStaysDeletedAfterTheNextSynchronisation) {
    task_.TaskAction = taSynchronize;
    // A synchronisation, so both indexes are kept and both are saved.
    NextRun();
    Put(Src() + "keep.txt", "k");
    Put(Src() + "gone.txt", "g");
    // Copying both files records them; the saved source index holds gone.txt, as its lookup at the
    // end of this test shows.
    for (const char* name : {"keep.txt", "gone.txt"}) storage_->PutFile(Src() + name);
    ASSERT_TRUE(storage_->SaveIndex(Tmp(), toDestination));
    ASSERT_TRUE(storage_->SaveIndex(Tmp(), toSource));

    fs::remove(Dst() + "gone.txt");  // the user deletes it at the destination
    NextRun();
    ASSERT_TRUE(storage_->LoadIndex(Tmp(), toDestination));
    ASSERT_TRUE(storage_->LoadIndex(Tmp(), toSource));
    // The source index knows gone.txt and its destination copy is missing, the case MayTransfer
    // refuses, so PutFile copies nothing.
    EXPECT_FALSE(storage_->PutFile(Src() + "gone.txt"));
    EXPECT_TRUE(fs::exists(Dst() + "keep.txt"));
    EXPECT_FALSE(fs::exists(Dst() + "gone.txt"));
    // The source's entry stays unseen: the pass back will treat the file as obsolete.
    EXPECT_FALSE(storage_->FindIndexEntry(Src() + "gone.txt", toSource)->Seen);
}

TEST_F(StorageTest, UnsupportedDestinationsStopTheRunAtOpen) {
    for (TDestinationType type : {dtCdDvd, dtEmail}) {
        SCOPED_TRACE(int(type));
        task_.DestType = type;
        // Run services of its own for each type, so its lines and its stop request start fresh.
        FakeRunServices run(task_, Tmp());
        std::unique_ptr<TCustomStorage> storage;
        if (type == dtCdDvd)
            storage = std::make_unique<TCdDvdStorage>(task_, run);
        else
            storage = std::make_unique<TEmailStorage>(task_, run);
        // Opening logs one error naming the medium and asks the run to stop.
        storage->Open();
        ASSERT_EQ(run.Lines.size(), 1u);
        EXPECT_EQ(run.Lines[0].Level, llError);
        EXPECT_NE(run.Lines[0].Text.find(type == dtCdDvd ? "CD/DVD" : "E-mail"), std::string::npos);
        EXPECT_TRUE(run.IsStopRequested());
        EXPECT_FALSE(storage->IndexEnabled());
        Put(Src() + "a", "a");
        // The storage transfers nothing either: PutFile fails and the destination stays empty.
        EXPECT_FALSE(storage->PutFile(Src() + "a"));
        EXPECT_TRUE(fs::is_empty(Dst()));
    }
}

// The fake's failures, as the run-sequence tests rely on them.
TEST_F(StorageTest, FakeFailsLikeAFullDiskOrAVanishedFileAndStillIndexes) {
    Put(Src() + "small", "12345");
    Put(Src() + "large", std::string(100, 'x'));
    Put(Src() + "vanishing", "v");
    // 50 free bytes: the 5-byte file fits and leaves 45, the 100-byte one does not.
    state_->FreeBytes = 50;
    // This source is deleted just before the fake reads it.
    state_->VanishBeforeRead.insert(Src() + "vanishing");

    EXPECT_TRUE(storage_->PutFile(Src() + "small"));
    EXPECT_FALSE(storage_->PutFile(Src() + "large"));
    EXPECT_FALSE(storage_->PutFile(Src() + "vanishing"));
    // FreeBytes is dereferenced, so it is an optional value that the fake counts down.
    EXPECT_EQ(*state_->FreeBytes, 45u);
    EXPECT_EQ(Get(Dst() + "small"), "12345");
    EXPECT_FALSE(fs::exists(Dst() + "large"));
    EXPECT_FALSE(fs::exists(Src() + "vanishing"));
    const auto errors = run_->LinesOf(llError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("out of free space"), std::string::npos);
    EXPECT_NE(errors[1].find("System error code: 2"), std::string::npos);
    // A failed transfer records the source's date too; a vanished source has none.
    EXPECT_NE(storage_->FindIndexEntry(Dst() + "large", toDestination), nullptr);
    EXPECT_EQ(storage_->FindIndexEntry(Dst() + "vanishing", toDestination), nullptr);
    // Every PutFile is logged in order, the failed ones included.
    EXPECT_EQ(state_->Calls,
              (std::vector<std::string>{"PutFile " + Src() + "small", "PutFile " + Src() + "large",
                                        "PutFile " + Src() + "vanishing"}));
}

}  // namespace
}  // namespace qb
