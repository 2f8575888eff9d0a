// The run's built-in ZIP compressor: entry names by the root-folder rule, one archive
// per file, directory entries, the log lines, stop requests and the archive bit.
// Archives are real and checked with `unzip`.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/restore/ZipArchiveReader.h"
#include "engine/run/BuiltinZipCompressor.h"
#include "engine/run/TaskThread.h"
#include "engine/storage/Storage.h"
#include "model/task/Task.h"
#include "platform/FileAttributes.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// The run as the compressor sees it: records log lines and progress, stops on demand.
class RecordingRun : public TaskRunServices {
  public:
    // Keeps a reference to the task, so the task must outlive the run; temp is only handed back by
    // TempFolder.
    explicit RecordingRun(TTask& task, std::string temp) : task_(task), temp_(std::move(temp)) {}
    // Every logged line as (level, text), in logging order; Logged searches it.
    std::vector<std::pair<int, std::string>> Lines;
    // Each value passed to SetProgressDone, in call order; the tests check the last one.
    std::vector<std::uint64_t> Done;
    // Any negative value disables the stop.
    int StopAfterLines = -1;  // requests a stop once this many lines are logged

    TTask& Task() override { return task_; }
    // The line is recorded before the stop is set, so the line that reaches the count still
    // appears in Lines.
    void LogEvent(TLogLevel level, const std::string& text) override {
        Lines.emplace_back(level, text);
        if (StopAfterLines >= 0 && int(Lines.size()) >= StopAfterLines) stop_ = true;
    }
    // Every question gets arNoDialog, and nothing records that it was asked.
    std::int32_t AskUser(TAlertKind, const std::string&, const std::string&) override {
        return arNoDialog;
    }
    void SetProgress(const std::string&, std::uint64_t) override {}
    void AddProgress(std::uint64_t) override {}
    void SetProgressDone(std::uint64_t done) override { Done.push_back(done); }
    std::int32_t RetriesLeft() const override { return 1; }
    void ResetRetryErrors() override {}
    bool IsStopRequested() const override { return stop_; }
    // Terminate, Checkpoint, PauseFor and StopFlagRef all go through stop_, so a stop set by
    // LogEvent is seen through each of them; Checkpoint and PauseFor return true once stopped.
    void Terminate() override { stop_ = true; }
    const std::atomic<bool>& StopFlagRef() const override { return stop_; }
    bool Checkpoint() override { return stop_; }
    bool PauseFor(std::int64_t) override { return stop_; }
    void RegisterChildProcess(pid_t) override {}
    void UnregisterChildProcess(pid_t) override {}
    const std::string& TempFolder() const override { return temp_; }
    bool DiskSpanned() const override { return false; }
    void SetDiskSpanned(bool) override {}

    // The level must match exactly, but the text only needs to be a substring, so a test can check
    // the start of a longer line; true if any recorded line matches.
    bool Logged(int level, const std::string& text) const {
        for (const auto& [l, t] : Lines)
            if (l == level && t.find(text) != std::string::npos) return true;
        return false;
    }

  private:
    TTask& task_;
    std::string temp_;
    // Atomic because StopFlagRef hands out a reference to it.
    std::atomic<bool> stop_{false};
};

// Runs a shell command with stderr merged into stdout and returns all of its output; returns an
// empty string when popen fails.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

// Entry names of an archive, in order.
std::vector<std::string> EntriesOf(const std::string& archive) {
    std::vector<std::string> names;
    // `unzip -Z1` prints one entry name per line, in archive order.
    std::string all = RunCommand("unzip -Z1 '" + archive + "'");
    std::size_t start = 0;
    while (start < all.size()) {
        // A last line without a newline still counts, because end falls back to the size. A
        // trailing newline adds no empty name. For "a\nb\n" the names are "a" (0..1) and "b"
        // (2..3), and then start reaches 4, the size, so the loop ends.
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        names.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Success is read from unzip's "No errors detected" text, so failing to run unzip gives false as
// well.
bool ArchiveTestsOk(const std::string& archive, const std::string& password = "") {
    // With an empty password no -P option is passed at all.
    std::string options = password.empty() ? "" : "-P '" + password + "' ";
    return RunCommand("unzip -t " + options + "'" + archive + "'").find("No errors detected") !=
           std::string::npos;
}

class ZipCompressorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name carries the process id and the test name, so separate processes and
        // tests never share files; it is removed first in case an earlier run left it behind.
        root_ = fs::temp_directory_path() /
                ("qb_zipcomp_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        // tmp/ receives the archives and also serves as the run's temp folder.
        fs::create_directories(root_ / "tmp");
        Write("A/x.txt", "first file");
        Write("B/sub/y.txt", std::string(20000, 'y'));
        // A/ and B/ are two separate source folders, each with a trailing slash; which folder
        // holds a file decides its entry name when structure is not kept from the root.
        for (const char* folder : {"A/", "B/"}) {
            TSourceFolder source;
            source.Folder = (root_ / folder).string();
            task_.SourceFolders.push_back(source);
        }
        // A single default filter item; the folder-entry test trims back to it before adding its
        // own filter.
        task_.Filters.push_back(TTaskFilterItem());
    }
    void TearDown() override { fs::remove_all(root_); }

    void Write(const std::string& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        // The stream is a temporary, so it is closed, and the text written, by the end of the
        // statement.
        std::ofstream(root_ / relative) << text;
    }
    std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
    std::string Archive() const { return Path("tmp/all.zip"); }

    // Both files go into one list and one archive, tmp/all.zip; the compressor's result is
    // returned unchanged.
    bool CompressBoth(RecordingRun& run) {
        TFilesList files;
        files.FileAdd(Path("A/x.txt"));
        files.FileAdd(Path("B/sub/y.txt"));
        TZipCompressor compressor(task_, run);
        return compressor.CompressFiles(files, Archive());
    }

    fs::path root_;
    TTask task_;
};

TEST_F(ZipCompressorTest, StoresEachFileRelativeToItsOwnSourceFolderOrTheRoot) {
    struct Case {
        bool keepFromRoot;
        std::vector<std::string> expected;
    };
    for (const Case& c :
         {Case{false, {"x.txt", "sub/y.txt"}}, Case{true, {"A/x.txt", "B/sub/y.txt"}}}) {
        // Removes the previous case's archive so its entries are not carried over.
        fs::remove(Archive());
        task_.KeepStructureFromRoot = c.keepFromRoot;
        // A fresh run for each case, so Lines and Done start empty.
        RecordingRun run(task_, Path("tmp/"));
        ASSERT_TRUE(CompressBoth(run));
        std::vector<std::string> expected = c.expected;
        if (c.keepFromRoot) {
            // From the root, the entries keep the whole path below "/".
            const std::string below = root_.string().substr(1) + "/";
            for (std::string& name : expected) name = below + name;
        }
        EXPECT_EQ(EntriesOf(Archive()), expected) << "keep from root " << c.keepFromRoot;
        EXPECT_TRUE(ArchiveTestsOk(Archive()));
        EXPECT_TRUE(run.Logged(llFileOperation, "Creating archive file \"" + Archive() + "\"..."));
        EXPECT_TRUE(run.Logged(llFileOperation,
                               "Compression done " + Archive() + ": 2 file(s) added/updated."));
        // The base folder appears in parentheses: B/ when names are relative to their source
        // folder, "/" when kept from the root.
        EXPECT_TRUE(run.Logged(llFileOperation,
                               "Compressing \"" + Path("B/sub/y.txt") + "\". (" +
                                   (c.keepFromRoot ? std::string("/") : Path("B/")) + ")"));
        ASSERT_FALSE(run.Done.empty());
        EXPECT_EQ(run.Done.back(), 100u);
    }
}

TEST_F(ZipCompressorTest, LevelAndPasswordDecideMethodAndEncryption) {
    struct Case {
        int level;
        std::string password;
        std::string method;  // as `unzip -v` names it
    };
    // Level 0 stores the files, level 9 deflates at maximum ("Defl:X"), and level 7 with a
    // password deflates normally ("Defl:N").
    for (const Case& c :
         {Case{0, "", "Stored"}, Case{9, "", "Defl:X"}, Case{7, "s3cret", "Defl:N"}}) {
        fs::remove(Archive());
        task_.CompressLevel = c.level;
        task_.CompressPassword = c.password;
        task_.CompressEncryption = zeTraditional;  // what `unzip` can test
        RecordingRun run(task_, Path("tmp/"));
        ASSERT_TRUE(CompressBoth(run)) << c.level;
        EXPECT_NE(RunCommand("unzip -v '" + Archive() + "'").find(c.method), std::string::npos)
            << c.level;
        EXPECT_TRUE(ArchiveTestsOk(Archive(), c.password)) << c.level;
        // Every archive carries our comment.
        EXPECT_NE(RunCommand("unzip -z '" + Archive() + "'").find("Created with Quillbarrow"),
                  std::string::npos);
        if (!c.password.empty()) {
            // A wrong password must fail the test, which shows the entries really are encrypted.
            EXPECT_FALSE(ArchiveTestsOk(Archive(), "wrong"));
        }
    }
}

// A new task with a password writes AES entries, and the restore reads them back with
// the password and refuses another one.
TEST_F(ZipCompressorTest, NewTasksEncryptWithAesThatTheRestoreReads) {
    // A default-constructed task already asks for AES-256, so this test only sets the password.
    EXPECT_EQ(TTask().CompressEncryption, zeAes256);
    task_.CompressPassword = "s3cret";
    RecordingRun run(task_, Path("tmp/"));
    ASSERT_TRUE(CompressBoth(run));
    // AES entries use ZIP method 99, which `unzip -v` lists as unknown.
    EXPECT_NE(RunCommand("unzip -v '" + Archive() + "'").find("Unk:099"), std::string::npos);

    const std::string out = Path("tmp/y.out");
    // ExtractZipEntry writes into this open descriptor, so the file is created and truncated
    // first.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string error;
    EXPECT_TRUE(ExtractZipEntry(Archive(), "sub/y.txt", "s3cret", fd, nullptr, error)) << error;
    ::close(fd);
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(20000, 'y'));
    EXPECT_TRUE(ZipPasswordOpens(Archive(), "x.txt", "s3cret", error)) << error;
    // The wrong password must not open the entry.
    EXPECT_FALSE(ZipPasswordOpens(Archive(), "x.txt", "wrong", error));
}

TEST_F(ZipCompressorTest, OneArchivePerFileHoldsTheBareNameAndFailureIsLogged) {
    RecordingRun run(task_, Path("tmp/"));
    TZipCompressor compressor(task_, run);
    const std::string archive = Path("tmp/y.txt.zip");
    ASSERT_TRUE(compressor.CompressFile(Path("B/sub/y.txt"), archive));
    // A single-file archive holds only the base name, without sub/.
    EXPECT_EQ(EntriesOf(archive), std::vector<std::string>{"y.txt"});
    EXPECT_TRUE(ArchiveTestsOk(archive));

    // For a missing source the call returns false, the error line names the archive's file name,
    // and no partial archive is left behind.
    EXPECT_FALSE(compressor.CompressFile(Path("B/missing.txt"), Path("tmp/missing.txt.zip")));
    EXPECT_TRUE(run.Logged(llError, "Compression failed (missing.txt.zip)!"));
    EXPECT_FALSE(fs::exists(Path("tmp/missing.txt.zip")));
}

TEST_F(ZipCompressorTest, FolderEntriesOnlyWhenTheFiltersIncludeEmptyFolders) {
    fs::create_directories(Path("A/empty"));
    for (bool include : {false, true}) {
        fs::remove(Archive());
        // resize(1) drops the previous round's folder filter and leaves only the default item.
        task_.Filters.resize(1);
        if (include) {
            TTaskFilterItem emptyFolders;
            emptyFolders.FilterKind = fikFolderName;
            emptyFolders.frKind = frkEmpty;
            emptyFolders.FilterType = fitInclude;
            task_.Filters.push_back(emptyFolders);
        }
        RecordingRun run(task_, Path("tmp/"));
        TFilesList files;
        files.FileAdd(Path("A/x.txt"));
        // The trailing slash marks this list item as a folder.
        files.FileAdd(Path("A/empty/"));
        TZipCompressor compressor(task_, run);
        ASSERT_TRUE(compressor.CompressFiles(files, Archive()));
        const std::vector<std::string> expected = include
                                                      ? std::vector<std::string>{"x.txt", "empty/"}
                                                      : std::vector<std::string>{"x.txt"};
        EXPECT_EQ(EntriesOf(Archive()), expected) << include;
        EXPECT_TRUE(ArchiveTestsOk(Archive()));
    }
}

TEST_F(ZipCompressorTest, StopRequestCancelsAtTheNextNotificationAndKeepsArchiveBits) {
    task_.ClearSourceArchiveBit = true;
    RecordingRun run(task_, Path("tmp/"));
    // The second line sets the stop, so y.txt is never started.
    run.StopAfterLines = 2;  // "Creating archive...", then the first "Compressing" line
    EXPECT_FALSE(CompressBoth(run));
    EXPECT_FALSE(run.Logged(llFileOperation, "Compressing \"" + Path("B/sub/y.txt")));
    // A cancelled run leaves no archive file.
    EXPECT_FALSE(fs::exists(Archive()));
    // A cancelled archive leaves the sources marked for the next run.
    EXPECT_TRUE(HasArchiveAttribute(Path("A/x.txt")));
}

TEST_F(ZipCompressorTest, ClearsArchiveBitsOnceTheArchiveIsComplete) {
    task_.ClearSourceArchiveBit = true;
    RecordingRun run(task_, Path("tmp/"));
    ASSERT_TRUE(CompressBoth(run));
    // File systems without user extended attributes keep no bit at all.
    if (HasArchiveAttribute(Path("A/x.txt"))) {
        int error = 0;
        if (!ClearArchiveAttribute(Path("A/x.txt"), &error)) GTEST_SKIP() << "no user xattrs here";
        FAIL() << "archive bit was not cleared";
    }
    EXPECT_FALSE(HasArchiveAttribute(Path("B/sub/y.txt")));
}

TEST_F(ZipCompressorTest, DamagedLevelStopsTheRunAndWritesNothing) {
    // 42 is not a level the compressor accepts: it stops the whole run, returns false and creates
    // no archive.
    task_.CompressLevel = 42;
    RecordingRun run(task_, Path("tmp/"));
    EXPECT_FALSE(CompressBoth(run));
    EXPECT_TRUE(run.IsStopRequested());
    EXPECT_FALSE(fs::exists(Archive()));
}

}  // namespace
}  // namespace qb
