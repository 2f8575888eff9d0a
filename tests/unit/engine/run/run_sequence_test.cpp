// The body of a run over real folders: the order of its phases and storage calls, the
// walk over the sources, what a stop skips, compression into one archive and per file,
// the preparation (log-on, temporary folder), dial-up and the programs before and after.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "RunHarness.h"
#include "common/Utils.h"

namespace qb {
namespace {

using harness::RunHarness;
using harness::WriteFile;
namespace fs = std::filesystem;

// Writes every listed file into one archive file: enough for the run to hand on.
class ConcatCompressor : public TCustomCompressor {
  public:
    // The flag decides every call made on this object: with false, both methods report failure
    // without writing any archive, which the run must then handle as a failed compression.
    explicit ConcatCompressor(bool succeed) : succeed_(succeed) {}
    // A single file's archive is just that file's content written under the archive's name, so a
    // stored per-file archive can later be found by its name at the destination.
    bool CompressFile(const std::string& source, const std::string& archive) override {
        if (!succeed_) return false;
        std::ofstream(archive, std::ios::binary) << fakes::FakeReadFile(source);
        return true;
    }
    // The archive holds only the listed paths, one per line, not their contents; the tests check
    // that an archive was produced and handed on, not what it contains.
    bool CompressFiles(const TFilesList& files, const std::string& archive) override {
        if (!succeed_) return false;
        std::ofstream out(archive, std::ios::binary);
        for (const std::string& file : files) out << file << '\n';
        return true;
    }

  private:
    bool succeed_;
};

// Dial-up double: it records each entry it is asked to dial into a vector the test owns, and its
// connected state changes only through Dial.
class FakeDialUp : public DialUpService {
  public:
    // `dialled` is borrowed, so the test's vector must outlive this object; the test keeps it on
    // its stack for the whole run.
    FakeDialUp(std::vector<std::string>* dialled, bool connected, bool dialWorks)
        : dialled_(dialled), connected_(connected), dialWorks_(dialWorks) {}
    // The entry asked about is ignored, so every entry reports the same state and "Office" being
    // connected stands for any entry.
    bool IsConnected(const std::string&) override { return connected_; }
    void Dial(const std::string& entry) override {
        dialled_->push_back(entry);
        // A dial succeeds exactly when dialWorks is set; after a failed dial the service keeps
        // reporting no connection and no active connections.
        connected_ = dialWorks_;
    }
    // Reports a single connection named "Office" whenever connected, the same name the dial-up
    // cases use for their entry.
    std::vector<std::string> ActiveConnections() override {
        return connected_ ? std::vector<std::string>{"Office"} : std::vector<std::string>{};
    }

  private:
    std::vector<std::string>* dialled_;
    bool connected_, dialWorks_;
};

// These tests judge the run by the order of the storage's recorded calls, so most assertions
// compare positions in Storage->Calls rather than outcomes alone.
class RunSequenceTest : public RunHarness {
  protected:
    // Records "program <command line> in <working folder>" next to the storage's calls.
    void RecordPrograms(ProgramRunResult result) {
        // The launcher writes into the storage's own call list, so a program's position can be
        // compared with Open and Close; the bool argument is ignored, and the same result is
        // returned for the program before and after.
        Parts.RunProgram = [this, result](TaskRunServices& run, const std::string& line, bool) {
            // " without folder" marks a program launched while the run has no temporary folder;
            // the failed log-on test expects exactly "Program before without folder".
            Storage->Calls.push_back("Program " + line +
                                     (run.TempFolder().empty() ? " without folder" : ""));
            return result;
        };
        // Parts are set before MakeRunner, so the rebuilt runner is made with the recording
        // launcher.
        MakeRunner();
    }
    void UseCompressor(bool succeed) {
        Parts.MakeCompressor = [succeed](TTask&,
                                         TaskRunServices&) -> std::unique_ptr<TCustomCompressor> {
            return std::make_unique<ConcatCompressor>(succeed);
        };
        // Rebuilt for the same reason: the compressor factory only counts once the runner is made
        // again.
        MakeRunner();
    }
    // Prefix match on recorded calls; a prefix such as "PutFile " with its space separates file
    // calls from folder calls.
    std::vector<std::string> Calls(const std::string& prefix) const {
        return Storage->CallsStartingWith(prefix);
    }
    // Gives -1 when the call was never made, which is why the walk test first checks that the root
    // folder's position is above 0 before comparing others against it.
    int CallIndex(const std::string& call) const { return IndexOf(Storage->Calls, call); }
    // rfind with start 0 only tests for the prefix at the beginning of the line, so this is a
    // starts-with check.
    static bool HasLineStarting(const TTask& task, const std::string& prefix) {
        for (const auto& line : Log(task))
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// Open must be the very first call and Close the last; everything between follows a depth-first
// walk, then obsolete handling, then the index.
TEST_F(RunSequenceTest, BackupWalksDepthFirstAndEndsWithTheTotals) {
    TTask& task = NewTask("Walk");
    const std::string src = Source(task);
    WriteFile(src + "a.txt", "aa");
    WriteFile(src + "b.txt", "bbb");
    WriteFile(src + "sub/c.txt", "c");
    WriteFile(src + "sub/deep/d.txt", "dddd");
    // An empty folder still gets its own PutFolder call, checked below, even though it holds no
    // file.
    fs::create_directories(src + "empty");
    ASSERT_TRUE(RunToEnd(task));

    // Files of a folder come before its sub-folders, a sub-folder's whole tree before
    // the next phase.
    const int root = CallIndex("PutFolder " + src);
    const int a = CallIndex("PutFile " + src + "a.txt");
    const int b = CallIndex("PutFile " + src + "b.txt");
    const int sub = CallIndex("PutFolder " + src + "sub/");
    const int c = CallIndex("PutFile " + src + "sub/c.txt");
    const int deep = CallIndex("PutFolder " + src + "sub/deep/");
    const int d = CallIndex("PutFile " + src + "sub/deep/d.txt");
    const int obsolete = CallIndex("ProcessObsolete toDestination");
    EXPECT_EQ(CallIndex("Open"), 0);
    EXPECT_GT(root, 0);
    EXPECT_GT(std::min(a, b), root);
    EXPECT_GT(sub, std::max(a, b));
    EXPECT_GT(c, sub);
    EXPECT_GT(deep, c);
    EXPECT_GT(d, deep);
    EXPECT_GE(CallIndex("PutFolder " + src + "empty/"), 0);
    EXPECT_GT(obsolete, d);
    EXPECT_GT(CallIndex("StoreIndexFile toDestination"), obsolete);
    EXPECT_EQ(Storage->Calls.back(), "Close");

    EXPECT_EQ(fakes::FakeReadFile(Destination(task) + "sub/deep/d.txt"), "dddd");
    const auto log = Log(task);
    EXPECT_GE(IndexOf(log, "Index file not found or can't be loaded."), 0);
    EXPECT_GE(IndexOf(log, "Index file saved (4 records)."), 0);
    // The summary is the next-to-last line, right before "Task finished."; the 10 bytes are 2 + 3
    // + 1 + 4 from the four files written above.
    EXPECT_EQ(log[log.size() - 2],
              "Log summary: 3 folders; 4 files, 10 bytes, 0 errors, 0 warnings.");
    EXPECT_EQ(log.back(), "Task finished.");

    // The second run finds the index it saved.
    Outcomes.clear();
    // Outcomes is cleared before each later run so that the outcome read afterwards belongs to
    // that run alone.
    ASSERT_TRUE(RunToEnd(task));
    // The index saved with four records by the first run is loaded again, so the index persists
    // between runs of the same task.
    EXPECT_GE(IndexOf(Log(task), "Index file loaded (4 records)."), 0);
}

TEST_F(RunSequenceTest, NothingToDoStillHandlesObsoleteFilesAndWritesTotals) {
    TTask& task = NewTask("Empty");
    WriteFile(Source(task) + "a.txt", "aa");
    // Without any include rule no file qualifies, yet the run still goes through the obsolete and
    // index phases; the empty-list warning is the one warning counted in the summary.
    task.Filters.clear();  // no include rule: no file counts
    ASSERT_TRUE(RunToEnd(task));
    const auto log = Log(task);
    EXPECT_GE(IndexOf(log,
                      "WARNING: Source files list is empty (check \"Task Properties -> File "
                      "Filters\" settings). "
                      "Nothing to do!"),
              0);
    EXPECT_GE(CallIndex("ProcessObsolete toDestination"), 0);
    EXPECT_GE(CallIndex("StoreIndexFile toDestination"), 0);
    EXPECT_EQ(log[log.size() - 2],
              "Log summary: 0 folders; 0 files, 0 bytes, 0 errors, 1 warnings.");
}

TEST_F(RunSequenceTest, StopDuringTheScanSkipsEveryLaterPhase) {
    TTask& task = NewTask("Halt");
    WriteFile(Source(task) + "a.txt", "aa");
    WriteFile(Source(task) + "sub/b.txt", "bb");
    task.RunPrograms.UseDefault = false;
    task.RunPrograms.Before = task.RunPrograms.After = true;
    task.RunPrograms.BeforeProgramName = "before";
    task.RunPrograms.AfterProgramName = "after";
    // The same success triple as the "Succeeded" program case, so a failing program cannot be what
    // ends this run.
    RecordPrograms({true, 0, -1});
    // Terminating from the first PutFile leaves exactly one PutFile; the stop then skips the
    // obsolete phase, the index, Close, the program after and the summary.
    Hooks->OnPutFile = [](TaskRunServices& run, const std::string&) { run.Terminate(); };
    ASSERT_TRUE(RunToEnd(task));

    EXPECT_TRUE(Outcomes[&task].Aborted);
    EXPECT_EQ(Calls("PutFile").size(), 1u);
    EXPECT_EQ(Calls("Program"), std::vector<std::string>{"Program before"});
    EXPECT_TRUE(Calls("ProcessObsolete").empty());
    EXPECT_TRUE(Calls("StoreIndexFile").empty());
    EXPECT_TRUE(Calls("Close").empty());
    EXPECT_FALSE(HasLineStarting(task, "Log summary:"));
    EXPECT_EQ(Log(task).back(), "Task ABORTED!");
}

TEST_F(RunSequenceTest, LinksAreNotFollowedAndSpecialFilesAreSkipped) {
    TTask& task = NewTask("Links");
    const std::string src = Source(task);
    WriteFile(src + "real.txt", "real");
    WriteFile(Root + "outside/secret.txt", "secret");
    // A link to a file, a link to an outside folder and a link to its own folder are each handed
    // on as a single file; none is followed.
    ASSERT_EQ(::symlink("real.txt", (src + "file-link").c_str()), 0);
    ASSERT_EQ(::symlink((Root + "outside").c_str(), (src + "folder-link").c_str()), 0);
    ASSERT_EQ(::symlink(".", (src + "loop").c_str()), 0);
    // A named pipe is neither a file, a folder nor a link, so it is skipped with a warning instead
    // of being read.
    ASSERT_EQ(::mkfifo((src + "pipe").c_str(), 0600), 0);
    ASSERT_TRUE(RunToEnd(task));

    std::set<std::string> files;
    // substr(8) drops the eight characters of "PutFile ", leaving just the path.
    for (const auto& call : Calls("PutFile ")) files.insert(call.substr(8));
    EXPECT_EQ(files, (std::set<std::string>{src + "real.txt", src + "file-link",
                                            src + "folder-link", src + "loop"}));
    // No PutFolder for the folder links means outside/secret.txt is never reached and the
    // self-link cannot make the walk recurse.
    EXPECT_TRUE(Calls("PutFolder " + src + "folder-link").empty());
    EXPECT_TRUE(Calls("PutFolder " + src + "loop").empty());
    EXPECT_GE(IndexOf(Log(task), "WARNING: Skipping \"" + src +
                                     "pipe\": not a regular file, folder or symbolic link."),
              0);
}

// Deleted source files make their copies obsolete, but a source that cannot be read at all must
// never be taken as empty.
TEST_F(RunSequenceTest, UnreadableSourceNeverMakesItsCopiesObsolete) {
    TTask& task = NewTask("Vanishing");
    task.DeleteKind = adkDelete;
    WriteFile(Source(task) + "keep.txt", "keep");
    WriteFile(Source(task) + "gone.txt", "gone");
    ASSERT_TRUE(RunToEnd(task));
    ASSERT_TRUE(fakes::FakeFileExists(Destination(task) + "gone.txt"));

    // A file deleted at the source is obsolete: its copy goes.
    fs::remove(Source(task) + "gone.txt");
    Outcomes.clear();
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_FALSE(fakes::FakeFileExists(Destination(task) + "gone.txt"));
    EXPECT_TRUE(fakes::FakeFileExists(Destination(task) + "keep.txt"));

    // A source that cannot be read (an unmounted disk) says nothing about its files: the
    // run refuses before it touches anything.
    fs::rename(Source(task), Root + "unmounted");
    // Calls are cleared so that the checks below see only the refused run.
    Storage->Calls.clear();
    Outcomes.clear();
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_TRUE(fakes::FakeFileExists(Destination(task) + "keep.txt"));
    EXPECT_TRUE(Calls("PutFolder").empty());
    EXPECT_TRUE(Calls("ProcessObsolete").empty());
    EXPECT_TRUE(Calls("StoreIndexFile").empty());
    EXPECT_TRUE(HasLineStarting(task, "ERROR: The source \"" + Source(task) +
                                          "\" can't be read (No such file or directory)"));
    EXPECT_TRUE(Outcomes[&task].Aborted);
    // The refusal counts as exactly one error and aborts the run, while keep.txt stays at the
    // destination.
    EXPECT_EQ(Outcomes[&task].Errors, 1);
}

TEST_F(RunSequenceTest, SynchronisationRunsBothPassesAndSavesBothIndexes) {
    TTask& task = NewTask("Sync", taSynchronize);
    WriteFile(Source(task) + "from-source.txt", "s");
    WriteFile(Destination(task) + "from-destination.txt", "d");
    ASSERT_TRUE(RunToEnd(task));

    // Order expected: the source-to-destination pass with its obsolete phase, then the walk back
    // over the destination with its own obsolete phase, then both indexes are stored.
    const int toDestination = CallIndex("ProcessObsolete toDestination");
    const int back = CallIndex("GetFolder " + Destination(task));
    const int getFile = CallIndex("GetFile " + Destination(task) + "from-destination.txt");
    const int toSource = CallIndex("ProcessObsolete toSource");
    EXPECT_GT(toDestination, CallIndex("PutFile " + Source(task) + "from-source.txt"));
    EXPECT_GT(back, toDestination);
    EXPECT_GT(getFile, back);
    EXPECT_GT(toSource, getFile);
    EXPECT_GT(CallIndex("StoreIndexFile toDestination"), toSource);
    EXPECT_GT(CallIndex("StoreIndexFile toSource"), toSource);
    EXPECT_TRUE(fakes::FakeFileExists(Source(task) + "from-destination.txt"));
    const auto log = Log(task);
    EXPECT_LT(IndexOf(log, "Synchronizing (source --> destination)"),
              IndexOf(log, "Synchronizing (destination --> source)"));
    // In the first synchronisation no index exists on the source side, so only a warning is
    // logged; the destination index holds 2 records, one per file.
    EXPECT_GE(IndexOf(log, "WARNING: Index file not found or can't be loaded from source."), 0);
    EXPECT_GE(IndexOf(log, "Index file saved to destination (2 records)."), 0);
}

struct OneArchiveCase {
    const char* name;
    bool compressorWorks;
    bool storageFull;
    // The expected outcome: whether the run deletes the moved sources.
    bool sourcesDeleted;
};

class MoveIntoOneArchiveTest : public RunSequenceTest,
                               public ::testing::WithParamInterface<OneArchiveCase> {};

TEST_P(MoveIntoOneArchiveTest, SourcesGoOnlyOnceTheArchiveIsStored) {
    const OneArchiveCase& c = GetParam();
    TTask& task = NewTask("Archive", taMove);
    task.CompressUse = true;
    task.CompressFilename = "all.zip";
    WriteFile(Source(task) + "a.txt", "aa");
    WriteFile(Source(task) + "sub/b.txt", "bb");
    UseCompressor(c.compressorWorks);
    // Leaving 1 free byte makes the archive too large to store, so the sources must stay even
    // though compression worked.
    if (c.storageFull) Storage->FreeBytes = 1;
    ASSERT_TRUE(RunToEnd(task));

    EXPECT_EQ(fakes::FakeFileExists(Source(task) + "a.txt"), !c.sourcesDeleted);
    EXPECT_EQ(fakes::FakeFileExists(Source(task) + "sub/b.txt"), !c.sourcesDeleted);
    const auto log = Log(task);
    EXPECT_GE(IndexOf(log, "Preparing file list..."), 0);
    // The 4 bytes are "aa" plus "bb".
    EXPECT_GE(IndexOf(log, "File list done (2 files, 2 folders, 4 bytes)!"), 0);
    EXPECT_EQ(IndexOf(log, "ERROR: Error compressing files!") >= 0, !c.compressorWorks);
    // An archive is handed to the storage once compression succeeds, even when the storage then
    // refuses it for lack of room.
    EXPECT_EQ(Calls("PutArchive").size(), c.compressorWorks ? 1u : 0u);
    if (c.sourcesDeleted) {
        EXPECT_GE(IndexOf(log, "Source file deleted: " + Source(task) + "sub/b.txt."), 0);
        EXPECT_GT(IndexOf(log, "...deletion done!"), IndexOf(log, "Deleting Source files..."));
        EXPECT_TRUE(fakes::FakeFileExists(Destination(task) + "all.zip"));
    }
    // Files are only listed during the scan; none is handed to the storage one by one.
    EXPECT_TRUE(Calls("PutFile").empty());
}

// The lambda names each instance after OneArchiveCase::name, so results read as
// Outcomes/MoveIntoOneArchiveTest.SourcesGoOnlyOnceTheArchiveIsStored/Stored and so on.
INSTANTIATE_TEST_SUITE_P(Outcomes, MoveIntoOneArchiveTest,
                         ::testing::Values(OneArchiveCase{"Stored", true, false, true},
                                           OneArchiveCase{"StorageFull", true, true, false},
                                           OneArchiveCase{"CompressorFails", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A per-file archive is skipped only if its file is unchanged and it was actually stored; a failed
// store must not count.
TEST_F(RunSequenceTest, PerFileArchivesAreSkippedOnlyWhenStoredUnchanged) {
    TTask& task = NewTask("PerFile");
    task.CompressUse = true;
    task.CompressSeparate = true;
    WriteFile(Source(task) + "a.txt", "aa");
    UseCompressor(true);
    const std::string skipped = "Skipping unchanged \"" + Source(task) + "a.txt\".";

    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(Calls("PutCompressedFile").size(), 1u);
    EXPECT_TRUE(fakes::FakeFileExists(Destination(task) + "a.txt.zip"));

    auto runAgain = [&] {
        Storage->Calls.clear();
        Outcomes.clear();
        // The log is cleared too, so Logged only sees lines written by this run.
        task.Logger->ClearItems();
        ASSERT_TRUE(RunToEnd(task));
    };
    runAgain();
    EXPECT_TRUE(Logged(task, skipped));
    EXPECT_TRUE(Calls("PutCompressedFile").empty());

    // A changed file that cannot be stored is not taken for stored ...
    const auto later = fs::last_write_time(Source(task) + "a.txt") + std::chrono::hours(1);
    fs::last_write_time(Source(task) + "a.txt", later);
    Storage->FreeBytes = 1;
    runAgain();
    // The store is attempted once but cannot fit into 1 free byte.
    EXPECT_EQ(Calls("PutCompressedFile").size(), 1u);
    // ... so the next run stores it instead of skipping it.
    Storage->FreeBytes.reset();
    runAgain();
    EXPECT_FALSE(Logged(task, skipped));
    EXPECT_EQ(Calls("PutCompressedFile").size(), 1u);
}

// The archive folder lies inside the source and is left out; "Vers" shares its leading letters, so
// the exclusion must match the whole folder name, not a text prefix.
TEST_F(RunSequenceTest, ArchiveFolderBelowTheSourceIsLeftOutButNotItsNamesakes) {
    TTask& task = NewTask("Versions");
    task.VersionsKeepType = vkArcFolder;
    task.VersionsKeepArcFolder = Source(task) + "Versions";
    WriteFile(Source(task) + "Versions/old.txt", "old");
    WriteFile(Source(task) + "Vers/kept.txt", "kept");
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_TRUE(Calls("PutFolder " + Source(task) + "Versions/").empty());
    EXPECT_TRUE(Calls("PutFile " + Source(task) + "Versions/old.txt").empty());
    EXPECT_EQ(Calls("PutFile " + Source(task) + "Vers/kept.txt").size(), 1u);
}

// Each run gets its own temporary folder with mode 0700 under TempDir(); it is removed at the end
// only when nothing was left in it.
TEST_F(RunSequenceTest, TemporaryFolderIsPrivateAndRemovedOnlyWhenEmpty) {
    TTask& task = NewTask("Temp");
    std::vector<std::string> folders;
    bool leaveFile = false;
    Hooks->OnOpen = [&](TaskRunServices& run) {
        folders.push_back(run.TempFolder());
        struct stat facts {};
        ASSERT_EQ(::stat(run.TempFolder().c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 0777, 0700u);
        // On the second run a file is left behind, which must keep that folder from being removed.
        if (leaveFile) WriteFile(run.TempFolder() + "left.bin", "x");
    };
    ASSERT_TRUE(RunToEnd(task));
    Outcomes.clear();
    leaveFile = true;
    ASSERT_TRUE(RunToEnd(task));

    ASSERT_EQ(folders.size(), 2u);
    for (const auto& folder : folders) {
        EXPECT_EQ(folder.rfind(TempDir() + "~Quillbarrow-", 0), 0u) << folder;
        EXPECT_EQ(folder.back(), '/');
    }
    EXPECT_NE(folders[0], folders[1]);
    EXPECT_FALSE(fs::exists(folders[0]));
    EXPECT_TRUE(fs::exists(folders[1] + "left.bin"));
    // Cleans up the folder the run rightly left behind.
    fs::remove_all(folders[1]);
}

// Asking to act as another user fails the log-on; only the program before has run by then, and
// still without a temporary folder.
TEST_F(RunSequenceTest, FailedLogOnStopsTheRunAfterTheProgramBefore) {
    TTask& task = NewTask("Other");
    task.AuthUser = "somebody-else";
    task.AuthPassword = "secret";
    task.RunPrograms.UseDefault = false;
    task.RunPrograms.Before = true;
    task.RunPrograms.BeforeProgramName = "before";
    RecordPrograms({true, 0, -1});
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_TRUE(Outcomes[&task].Aborted);
    EXPECT_EQ(Storage->Calls, std::vector<std::string>{"Program before without folder"});
    // The log-on error is the second log line, so it comes before any work.
    EXPECT_EQ(Log(task)[1], "ERROR: Login failed! this program runs as \"" + UserName() +
                                "\" and can't act as another user.");
    EXPECT_EQ(Log(task).back(), "Task ABORTED!");
}

// Naming the current user logs on without error, and the run goes on to finish.
TEST_F(RunSequenceTest, LogOnAsTheCurrentUserSucceeds) {
    TTask& task = NewTask("Self");
    task.AuthUser = UserName();
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(Log(task)[1], "Task thread is now running as \"" + UserName() + "\".");
    EXPECT_FALSE(Outcomes[&task].Aborted);
}

struct DialCase {
    const char* name;
    std::string entry;
    bool connected, dialWorks;
    // Only log lines mentioning "Office" or "RAS" are compared, so the rest of the run's log does
    // not matter.
    std::vector<std::string> expectedLines;  // the run's lines about the connection
    bool dials;
};

class DialUpTest : public RunSequenceTest, public ::testing::WithParamInterface<DialCase> {};

TEST_P(DialUpTest, ConnectionIsMadeBeforeTheWorkAndFailuresDoNotStopIt) {
    const DialCase& c = GetParam();
    std::vector<std::string> dialled;
    // The factory captures `dialled` and the case by reference; both outlive RunToEnd below, which
    // is when the runner uses them.
    Parts.MakeDialUp = [&]() -> std::unique_ptr<DialUpService> {
        return std::make_unique<FakeDialUp>(&dialled, c.connected, c.dialWorks);
    };
    MakeRunner();
    TTask& task = NewTask("Dial");
    task.Dial.UseDefault = false;
    task.Dial.DialEntry = c.entry;
    WriteFile(Source(task) + "a.txt", "aa");
    ASSERT_TRUE(RunToEnd(task));

    std::vector<std::string> lines;
    for (const auto& line : Log(task))
        if (line.find("Office") != std::string::npos || line.find("RAS") != std::string::npos)
            lines.push_back(line);
    EXPECT_EQ(lines, c.expectedLines);
    // A dial happens only with a real entry while not connected; an empty entry or "[none]" dials
    // nothing.
    EXPECT_EQ(dialled.size(), c.dials ? 1u : 0u);
    // Even a failed connection ends with "Task finished.", so dial-up failures never abort the
    // run.
    EXPECT_EQ(Log(task).back(), "Task finished.");
}

// Cases: no entry and the placeholder log nothing; an entry already up is skipped with a warning;
// a dial either connects or logs an error, and either way the work goes on.
INSTANTIATE_TEST_SUITE_P(
    Entries, DialUpTest,
    ::testing::Values(DialCase{"None", "", false, false, {}, false},
                      DialCase{"Placeholder", "[none]", false, false, {}, false},
                      DialCase{"AlreadyUp",
                               "Office",
                               true,
                               true,
                               {"WARNING: Already connected to RAS (Office). Skipping."},
                               false},
                      DialCase{"Dialled",
                               "Office",
                               false,
                               true,
                               {"Connecting to Office.", "Connection established (Office)."},
                               true},
                      DialCase{"Failed",
                               "Office",
                               false,
                               false,
                               {"Connecting to Office.", "ERROR: Can't connect to Office."},
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ProgramCase {
    const char* name;
    // Without the launcher, RecordPrograms is not called and the runner keeps the Parts it already
    // has; the expected line then reports system error code 38.
    bool launcher;
    ProgramRunResult result;
    // Only the program before is ever checked for a failure line.
    std::string expected;  // the line about the failed program before; empty: none
};

class ProgramsTest : public RunSequenceTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramsTest, ProgramsRunAroundTheWorkAndTheirFailuresAreReported) {
    const ProgramCase& c = GetParam();
    TTask& task = NewTask("Programs");
    task.RunPrograms.UseDefault = false;
    task.RunPrograms.Before = task.RunPrograms.After = true;
    task.RunPrograms.BeforeProgramName = "/opt/prep --quiet";
    task.RunPrograms.AfterProgramName = "/opt/done";
    WriteFile(Source(task) + "a.txt", "aa");
    if (c.launcher) RecordPrograms(c.result);
    ASSERT_TRUE(RunToEnd(task));

    if (c.launcher) {
        // Program order is checked only with the recording launcher, since only it writes into the
        // call list: before precedes Open and after follows Close.
        EXPECT_LT(CallIndex("Program /opt/prep --quiet"), CallIndex("Open"));
        EXPECT_GT(CallIndex("Program /opt/done"), CallIndex("Close"));
    }
    const auto log = Log(task);
    if (!c.expected.empty()) {
        EXPECT_GE(IndexOf(log, c.expected), 0);
    }
    // Neither an abnormal exit nor a program that could not be started aborts the run.
    EXPECT_FALSE(Outcomes[&task].Aborted);
    EXPECT_EQ(log.back(), "Task finished.");
}

INSTANTIATE_TEST_SUITE_P(
    Results, ProgramsTest,
    ::testing::Values(ProgramCase{"Succeeded", true, {true, 0, -1}, ""},
                      ProgramCase{"AbnormalExit",
                                  true,
                                  {false, 1, -1},
                                  "WARNING: Command executed, but abnormal exit code returned: 1."},
                      ProgramCase{"NotStarted",
                                  true,
                                  {false, 0, 2},
                                  "ERROR: Unable to execute external program \"/opt/prep "
                                  "--quiet\". (Description: No such file or "
                                  "directory; System error code: 2)."},
                      ProgramCase{"NoLauncher",
                                  false,
                                  {},
                                  "ERROR: Unable to execute external program \"/opt/prep "
                                  "--quiet\". (Description: Function not "
                                  "implemented; System error code: 38)."}),
    [](const auto& info) { return std::string(info.param.name); });

// No compressor factory is set in this test, so compression cannot work, and the run stops before
// any storage call, Open included.
TEST_F(RunSequenceTest, MissingCompressorStopsTheRunBeforeItTouchesTheDestination) {
    TTask& task = NewTask("NoZip");
    task.CompressUse = true;
    task.CompressFilename = "all.zip";
    WriteFile(Source(task) + "a.txt", "aa");
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_TRUE(Outcomes[&task].Aborted);
    EXPECT_TRUE(Storage->Calls.empty());
    EXPECT_GE(IndexOf(Log(task), "ERROR: The archiver \"BUILTIN\" can't be used by this program."),
              0);
}

}  // namespace
}  // namespace qb
