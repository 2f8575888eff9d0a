// The task log: which lines a task keeps, how they read in the log file and in memory,
// the shared log file with its start check and size rule, and how a broken or rotated
// log file is handled.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "common/Utils.h"
#include "engine/log/LogLevels.h"
#include "engine/log/TaskLogLine.h"
#include "engine/log/TaskLogger.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// While it lives, no file of this process may grow beyond `bytes`: writes past it fail
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    // The old limit is read first so the destructor can restore it. SIGXFSZ is ignored before the
    // soft limit is lowered, so a write that goes past the limit fails with EFBIG instead of
    // killing the test process. Only rlim_cur changes; the hard limit stays as it was.
    explicit FileSizeLimit(std::uintmax_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit first and then the signal handler, so no write can raise SIGXFSZ while
    // the default handler is back but the low limit is still in force.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    // A copy would restore the limit and the handler twice.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

// One line as the alert dispatch received it: the level and the kept text.
struct DispatchedLine {
    int level;
    std::string text;
};

// A private QUILLBARROW_HOME (so the state folder and the default log are this test's
// own) and the options at their defaults.
class TaskLoggerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the buffer must be writable; data() of a
        // non-const string is.
        std::string tmpl = (fs::temp_directory_path() / "qblog-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // Keeps any earlier value so TearDown can put it back.
        if (const char* home = ::getenv("QUILLBARROW_HOME")) oldHome_ = home;
        ::setenv("QUILLBARROW_HOME", dir_.c_str(), 1);
        // Resets the options, so defaults changed by an earlier test's UpdateOptions do not leak
        // in.
        SetOptions(TOptions{});
    }

    void TearDown() override {
        if (oldHome_) ::setenv("QUILLBARROW_HOME", oldHome_->c_str(), 1);
        SetOptions(TOptions{});
        std::error_code ec;
        // The error_code overload does not throw if removal fails.
        fs::remove_all(dir_, ec);
    }

    // The task writes to its own file `name` in the test folder, every level kept.
    std::string UseOwnLog(TTask& task, const std::string& name) {
        // With UseDefault off, the task's own name and level switches apply.
        task.Log.UseDefault = false;
        task.Log.FileName = dir_ + "/" + name;
        return task.Log.FileName;
    }

    // The lambda captures into by reference, so the vector must live as long as the logger can
    // still log.
    static void RecordAlerts(TTaskLogger& logger, std::vector<DispatchedLine>& into) {
        logger.SetAlertDispatch([&into](TTask&, int level, const std::string& text) {
            into.push_back({level, text});
        });
    }

    // getline splits on LF only. Binary mode keeps any CR in the line, so a stray CR would show.
    static std::vector<std::string> Lines(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Replaces the file with count 'x' bytes, creating it if needed.
    static void WriteBytes(const std::string& path, std::size_t count) {
        std::ofstream(path, std::ios::binary) << std::string(count, 'x');
    }

    // Returns 0 for a missing file as well as for an empty one; tests that must tell these apart
    // also check fs::exists.
    static std::uintmax_t SizeOf(const std::string& path) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        return ec ? 0 : size;
    }

    std::string dir_;
    std::optional<std::string> oldHome_;
};

// Each case gives a level, the switch that keeps it, the text passed in, and the text kept. Start,
// finish and abort lines use fixed texts and ignore the text passed. Warning, error and console
// lines get a prefix. A percent sign in a warning is doubled: "50%" becomes "50%%".
TEST_F(TaskLoggerTest, KeepsEachLevelOnlyWhenItsSettingIsSetWithItsFixedTextOrPrefix) {
    struct Case {
        int level;
        bool TLogSettings::*setting;
        std::string text;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {llStarted, &TLogSettings::IncludeSummary, "ignored", "Task started."},
        {llFinished, &TLogSettings::IncludeSummary, "ignored", "Task finished."},
        {llAborted, &TLogSettings::IncludeSummary, "", "Task ABORTED!"},
        {llInformation, &TLogSettings::IncludeSummary, "Index file saved.", "Index file saved."},
        {llFileOperation, &TLogSettings::IncludeFiles, "Copied a.txt", "Copied a.txt"},
        {llSkipped, &TLogSettings::IncludeSkipping, "Skipped b.txt", "Skipped b.txt"},
        {llWarning, &TLogSettings::IncludeWarnings, "50% of c.txt", "WARNING: 50%% of c.txt"},
        {llError, &TLogSettings::IncludeErrors, "Can't open d.txt", "ERROR: Can't open d.txt"},
        {llFtp, &TLogSettings::IncludeFtp, "226 Transfer complete", "226 Transfer complete"},
        {llConsole, &TLogSettings::IncludeConsole, "adding: e.txt", "Console: adding: e.txt"},
        {llFolderOperation, &TLogSettings::IncludeFiles, "Created folder f", "Created folder f"},
        {llMediaFull, &TLogSettings::IncludeFiles, "Disk full", "Disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        TTask task;
        task.Name = "Nightly";
        const std::string file = UseOwnLog(task, "levels" + std::to_string(c.level) + ".log");
        TTaskLogger logger(&task);
        std::vector<DispatchedLine> alerts;
        RecordAlerts(logger, alerts);

        logger.LogMessage(c.level, c.text);
        // A kept line is dispatched once, stored once, and written once, all with the same text.
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].level, c.level);
        EXPECT_EQ(alerts[0].text, c.kept);
        ASSERT_EQ(logger.ItemCount(), 1);
        EXPECT_EQ(logger.Items()[0].Kind, c.level);
        EXPECT_EQ(logger.Items()[0].Text, c.kept);
        const auto lines = Lines(file);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].ends_with(": " + c.kept)) << lines[0];

        // With its setting off the line is dropped entirely.
        task.Log.*c.setting = false;
        logger.LogMessage(c.level, c.text);
        EXPECT_EQ(alerts.size(), 1u);
        EXPECT_EQ(logger.ItemCount(), 1);
        EXPECT_EQ(Lines(file).size(), 1u);
    }

    // Levels outside the table are never kept.
    TTask task;
    const std::string file = UseOwnLog(task, "outside.log");
    TTaskLogger logger(&task);
    std::vector<DispatchedLine> alerts;
    RecordAlerts(logger, alerts);
    // 12, 255 and -1 lie outside the level table. No file is created, so the log file is only
    // opened by the first kept line.
    for (int level : {12, 255, -1}) logger.LogMessage(level, "text");
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(logger.ItemCount(), 0);
    EXPECT_FALSE(fs::exists(file));
}

// In the file, each line is the task name, the "c" stamp and the text; control characters are
// escaped, so the line stays one line. ItemText has a different format.
TEST_F(TaskLoggerTest, WritesTheLineLayoutWithLineFeedsAndOneEntryPerLine) {
    TTask task;
    task.Name = "Photos";
    const std::string file = UseOwnLog(task, "layout.log");
    TTaskLogger logger(&task);

    logger.LogMessage(llFileOperation, "Copied /home/a/pic.jpg");
    // A file name may hold a line break; the entry stays one line of the file.
    logger.LogMessage(llError, "Can't copy bad\nname\r\x1b[2J.txt");

    std::ifstream in(file, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // Lines end with LF only; no CR is written anywhere.
    EXPECT_EQ(content.find('\r'), std::string::npos);
    const auto lines = Lines(file);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(logger.ItemCount(), 2);
    const TDateTime t0 = logger.Items()[0].Time;
    EXPECT_EQ(lines[0], "Photos - " + FormatDateTime("c", t0) + ": Copied /home/a/pic.jpg");
    EXPECT_EQ(lines[1], "Photos - " + FormatDateTime("c", logger.Items()[1].Time) +
                            ": ERROR: Can't copy bad\\nname\\r\\x1B[2J.txt");

    // The in-memory item keeps its text; ItemText is the saved and mailed form.
    EXPECT_EQ(logger.Items()[1].Text, "ERROR: Can't copy bad\nname\r\x1b[2J.txt");
    // ItemText is the date ("ddddd") and the time ("tt") separated by a space, then the text, with
    // no task name. An index below 0 or at ItemCount gives "".
    EXPECT_EQ(logger.ItemText(0), FormatDateTime("ddddd", t0) + " " + FormatDateTime("tt", t0) +
                                      " Copied /home/a/pic.jpg");
    EXPECT_EQ(logger.ItemText(-1), "");
    EXPECT_EQ(logger.ItemText(2), "");
}

// Enabled false stops the items and the file, but alerts still go out.
TEST_F(TaskLoggerTest, DisabledLogStillAlertsButWritesNoFileLineAndNoItem) {
    TTask task;
    const std::string file = UseOwnLog(task, "disabled.log");
    task.Log.Enabled = false;
    TTaskLogger logger(&task);
    std::vector<DispatchedLine> alerts;
    RecordAlerts(logger, alerts);

    logger.LogMessage(llWarning, "Disk almost full");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, "WARNING: Disk almost full");
    EXPECT_EQ(logger.ItemCount(), 0);
    EXPECT_FALSE(fs::exists(file));
}

// RunStartIndex is the index where the current run's items begin; 0 while the log is empty.
TEST_F(TaskLoggerTest, RunStartIndexPointsAtTheFirstLineOfTheCurrentRun) {
    TTask task;
    UseOwnLog(task, "runs.log");
    TTaskLogger logger(&task);
    int changes = 0;
    logger.SetItemsChangedHandler([&changes] { ++changes; });
    EXPECT_EQ(logger.RunStartIndex(), 0);

    logger.LogMessage(llStarted, "");
    logger.LogMessage(llFinished, "");
    logger.LogMessage(llStarted, "");
    // Started, Finished, Started: the second run begins at index 2.
    EXPECT_EQ(logger.RunStartIndex(), 2);
    EXPECT_EQ(logger.Items()[2].Text, "Task started.");
    logger.LogMessage(llFinished, "");

    // Without its start line the next run still begins after the earlier runs' lines.
    task.Log.IncludeSummary = false;
    // The start line is dropped, yet the run still begins at index 4, the item count when the
    // start was logged.
    logger.LogMessage(llStarted, "");
    logger.LogMessage(llFileOperation, "Copied a");
    EXPECT_EQ(logger.RunStartIndex(), 4);
    EXPECT_EQ(logger.Items()[4].Text, "Copied a");

    // With the log off nothing of the run is in memory: the run starts at the end.
    task.Log.IncludeSummary = true;
    task.Log.Enabled = false;
    logger.LogMessage(llStarted, "");
    // With Enabled false no item is added, so the run starts at ItemCount.
    EXPECT_EQ(logger.RunStartIndex(), logger.ItemCount());

    changes = 0;
    // Clearing resets the run start to 0 and fires the changed handler exactly once.
    logger.ClearItems();
    EXPECT_EQ(logger.ItemCount(), 0);
    EXPECT_EQ(logger.RunStartIndex(), 0);
    EXPECT_EQ(changes, 1);
}

// Tasks that use the default name share StateDir() + "Quillbarrow.log". Lines land in call order,
// each tagged with its own task's name.
TEST_F(TaskLoggerTest, TasksWithTheDefaultNameShareOneFileInTheStateFolder) {
    TTask first, second;
    first.Name = "First";
    second.Name = "Second";
    TTaskLogger firstLogger(&first), secondLogger(&second);
    const std::string shared = StateDir() + "Quillbarrow.log";
    EXPECT_EQ(firstLogger.LogFileName(), shared);
    EXPECT_EQ(secondLogger.LogFileName(), shared);

    firstLogger.LogMessage(llStarted, "");
    secondLogger.LogMessage(llStarted, "");
    firstLogger.LogMessage(llFinished, "");

    const auto lines = Lines(shared);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("First - ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Second - ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("First - ")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(": Task finished.")) << lines[2];
}

// A bare file name goes into the state folder. A relative path with a folder resolves against the
// current directory. An absolute path is kept as is.
TEST_F(TaskLoggerTest, ResolvesTheLogFileName) {
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::string configured;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a.log", StateDir() + "a.log"},
        {"logs/a.log", cwd + "/logs/a.log"},
        {"/var/tmp/x.log", "/var/tmp/x.log"},
    };
    for (const Case& c : cases) {
        TTask task;
        task.Log.UseDefault = false;
        task.Log.FileName = c.configured;
        EXPECT_EQ(TTaskLogger(&task).LogFileName(), c.expected) << c.configured;
    }

    // A logger without a task names the default file and writes nothing.
    TTaskLogger orphan(nullptr);
    EXPECT_EQ(orphan.LogFileName(), StateDir() + "Quillbarrow.log");
    orphan.LogMessage(llError, "lost");
    EXPECT_EQ(orphan.ItemCount(), 0);
    EXPECT_FALSE(fs::exists(StateDir() + "Quillbarrow.log"));
}

// Creating a logger checks the default file once. With LogMaxSize 0 an existing file is emptied.
// With 10 KB, a file of exactly 10240 bytes counts as full and is emptied, while 10239 bytes are
// kept. A missing file stays missing.
TEST_F(TaskLoggerTest, CheckAtCreationStartsTheDefaultFileAfreshOrAppliesItsSizeLimit) {
    struct Case {
        std::int32_t maxKb;
        std::optional<std::size_t> bytes;  // none: no file
        std::uintmax_t after;
    };
    const std::vector<Case> cases = {
        {0, 100, 0},         // started afresh at program start
        {10, 10 * 1024, 0},  // reached the limit
        {10, 10 * 1024 - 1, 10 * 1024 - 1},
        {0, std::nullopt, 0},  // a missing file is not created
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir_ + "/start" + std::to_string(n++) + ".log";
        SCOPED_TRACE(path);
        if (c.bytes) WriteBytes(path, *c.bytes);
        UpdateOptions([&](TOptions& o) {
            o.TaskDefaults.LogFileName = path;
            o.TaskDefaults.LogMaxSize = c.maxKb;
        });
        TTask task;
        TTaskLogger logger(&task);
        EXPECT_EQ(SizeOf(path), c.after);
        EXPECT_EQ(fs::exists(path), c.bytes.has_value());
    }
}

// Only the first logger to check the default file in a program run empties it. A file locked by
// someone else is left alone as well.
TEST_F(TaskLoggerTest, StartingAfreshSparesThisRunsLinesAndAFileAnotherProgramIsWriting) {
    // A task created later in the same program run leaves the run's lines alone.
    const std::string ours = dir_ + "/ours.log";
    UpdateOptions([&](TOptions& o) { o.TaskDefaults.LogFileName = ours; });
    TTask first;
    TTaskLogger firstLogger(&first);
    firstLogger.LogMessage(llStarted, "");
    TTask later;
    TTaskLogger laterLogger(&later);
    EXPECT_EQ(Lines(ours).size(), 1u);

    // Another program holding the file open keeps its lines too.
    const std::string busy = dir_ + "/busy.log";
    WriteBytes(busy, 500);
    // A separate open gets its own open file description, and flock locks belong to that
    // description. So this shared lock conflicts with the logger's own lock even in the same
    // process, just as another program's would.
    const int other = ::open(busy.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    UpdateOptions([&](TOptions& o) { o.TaskDefaults.LogFileName = busy; });
    TTask task;
    TTaskLogger logger(&task);
    EXPECT_EQ(SizeOf(busy), 500u);
    ::close(other);
}

TEST_F(TaskLoggerTest, SizeLimitIsCheckedAfterEveryHundredAndFirstLine) {
    TTask task;
    const std::string file = UseOwnLog(task, "limited.log");
    task.Log.MaxSize = 10;
    WriteBytes(file, 20000);
    TTaskLogger logger(&task);

    for (int i = 0; i < 100; ++i) logger.LogMessage(llFileOperation, "Copied " + std::to_string(i));
    EXPECT_GT(SizeOf(file), 20000u);
    logger.LogMessage(llFileOperation, "Copied 100");
    EXPECT_EQ(SizeOf(file), 0u);
    logger.LogMessage(llFileOperation, "Copied 101");
    const auto lines = Lines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(": Copied 101"));
}

// "before rotation" plus the 100 loop lines make 101 lines, all still written through the open
// descriptor into the renamed file. The check after the 101st line sees the rename, and "after
// rotation" opens a fresh file under the old name.
TEST_F(TaskLoggerTest, FollowsARotatedFileAndAChangedName) {
    TTask task;
    const std::string file = UseOwnLog(task, "rotated.log");
    TTaskLogger logger(&task);

    logger.LogMessage(llInformation, "before rotation");
    fs::rename(file, file + ".1");
    // The open file goes on receiving lines until the next check notices the rotation.
    for (int i = 0; i < 100; ++i) logger.LogMessage(llInformation, "line " + std::to_string(i));
    logger.LogMessage(llInformation, "after rotation");
    EXPECT_EQ(Lines(file + ".1").size(), 101u);
    const auto fresh = Lines(file);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_TRUE(fresh[0].ends_with(": after rotation"));

    // Changing FileName moves the next line to the new file and leaves the old one as it was.
    const std::string renamed = UseOwnLog(task, "renamed.log");
    logger.LogMessage(llInformation, "in the new file");
    EXPECT_EQ(Lines(file).size(), 1u);
    EXPECT_EQ(Lines(renamed).size(), 1u);
}

// A failing write adds one warning item that names the file, placed right after the line that
// failed: Copied 0, the warning, Copied 1, Copied 2. Further failures add no more warnings.
TEST_F(TaskLoggerTest, ABrokenLogFileIsReportedOnceAndTheLinesStayInMemory) {
    TTask task;
    const std::string folder = dir_ + "/missing";
    const std::string file = UseOwnLog(task, "missing/x.log");
    TTaskLogger logger(&task);

    for (int i = 0; i < 3; ++i) logger.LogMessage(llFileOperation, "Copied " + std::to_string(i));
    ASSERT_EQ(logger.ItemCount(), 4);
    EXPECT_EQ(logger.Items()[0].Text, "Copied 0");
    EXPECT_EQ(logger.Items()[1].Kind, llWarning);
    EXPECT_NE(logger.Items()[1].Text.find(file), std::string::npos) << logger.Items()[1].Text;
    EXPECT_EQ(logger.Items()[3].Text, "Copied 2");

    // Once the folder exists the next line is written, without another report.
    fs::create_directory(folder);
    logger.LogMessage(llFileOperation, "Copied 3");
    EXPECT_EQ(logger.ItemCount(), 5);
    EXPECT_EQ(Lines(file).size(), 1u);

    // A file that may not grow any more, as on a full disk: reported once as well, and
    // the log goes on once there is room again.
    {
        // The limit is the file's current size, so every append fails. The items become Lost 0, a
        // new warning at index 6, Lost 1 and Lost 2, which makes 9 in all.
        FileSizeLimit full(SizeOf(file));
        for (int i = 0; i < 3; ++i) logger.LogMessage(llFileOperation, "Lost " + std::to_string(i));
    }
    ASSERT_EQ(logger.ItemCount(), 9);
    EXPECT_EQ(logger.Items()[6].Kind, llWarning);
    EXPECT_NE(logger.Items()[6].Text.find(file), std::string::npos);
    // The limit has been lifted at the end of the block, so this line is written.
    logger.LogMessage(llFileOperation, "Copied 4");
    EXPECT_EQ(logger.ItemCount(), 10);
    const auto lines = Lines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with(": Copied 4"));
}

// Batches nest. Only the outermost EndBatch writes the pending lines, in order, while the items
// are added at once.
TEST_F(TaskLoggerTest, ABatchWritesItsLinesTogetherInOrderAtItsEnd) {
    TTask task;
    task.Name = "Batch";
    const std::string file = UseOwnLog(task, "batch.log");
    TTaskLogger logger(&task);

    // The file is opened by a line of its own, at once, even inside a batch.
    logger.BeginBatch();
    logger.LogMessage(llInformation, "first");
    EXPECT_EQ(Lines(file).size(), 1u);
    logger.BeginBatch();
    for (int i = 0; i < 50; ++i) logger.LogMessage(llSkipped, "Skipping " + std::to_string(i));
    logger.EndBatch();
    // The in-memory log has every line at once; the file waits for the outer end.
    EXPECT_EQ(logger.ItemCount(), 51);
    EXPECT_EQ(Lines(file).size(), 1u);
    logger.EndBatch();
    auto lines = Lines(file);
    ASSERT_EQ(lines.size(), 51u);
    for (int i = 0; i < 51; ++i) {
        const TLogItem& item = logger.Items()[static_cast<std::size_t>(i)];
        EXPECT_EQ(lines[static_cast<std::size_t>(i)],
                  "Batch - " + FormatDateTime("c", item.Time) + ": " + item.Text);
    }

    // A long batch is written in parts; the size check after every hundred and first
    // line sees every line before it.
    task.Log.MaxSize = 1;  // KB: the 51 lines so far are more
    logger.BeginBatch();
    for (int i = 0; i < 60; ++i) logger.LogMessage(llSkipped, "Skipping " + std::to_string(i));
    EXPECT_EQ(SizeOf(file), 0u);
    for (int i = 60; i < 100; ++i) logger.LogMessage(llSkipped, "Skipping " + std::to_string(i));
    logger.EndBatch();
    lines = Lines(file);
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_TRUE(lines.front().ends_with(": Skipping 50")) << lines.front();
    EXPECT_TRUE(lines.back().ends_with(": Skipping 99")) << lines.back();

    logger.BeginBatch();
    // By the third line, the two half-kBatchBytes lines, which with their stamps come to more than
    // kBatchBytes, have already been written (50 to 52 lines). The third waits for EndBatch.
    const std::string longText(TTaskLogger::kBatchBytes / 2, 'y');
    for (int i = 0; i < 3; ++i) logger.LogMessage(llSkipped, longText);
    EXPECT_EQ(Lines(file).size(), 52u);
    logger.EndBatch();
    EXPECT_EQ(Lines(file).size(), 53u);
}

// The first failing batch adds its single warning after all of its lines (Lost 2 at index 3,
// warning at 4). A second failing batch adds no further warning, and the file keeps its size.
TEST_F(TaskLoggerTest, AFailedBatchIsReportedOnceAfterItsLines) {
    TTask task;
    const std::string file = UseOwnLog(task, "full.log");
    TTaskLogger logger(&task);
    logger.LogMessage(llInformation, "opened");
    const std::uintmax_t opened = SizeOf(file);
    {
        FileSizeLimit full(opened);
        logger.BeginBatch();
        for (int i = 0; i < 3; ++i) logger.LogMessage(llFileOperation, "Lost " + std::to_string(i));
        logger.EndBatch();
        logger.BeginBatch();
        logger.LogMessage(llFileOperation, "Lost 3");
        logger.EndBatch();
    }
    ASSERT_EQ(logger.ItemCount(), 6);
    EXPECT_EQ(logger.Items()[3].Text, "Lost 2");
    EXPECT_EQ(logger.Items()[4].Kind, llWarning);
    EXPECT_NE(logger.Items()[4].Text.find(file), std::string::npos);
    EXPECT_EQ(logger.Items()[5].Text, "Lost 3");
    EXPECT_EQ(SizeOf(file), opened);
    // Once there is room again, the lines go on.
    logger.BeginBatch();
    logger.LogMessage(llFileOperation, "Copied 4");
    logger.EndBatch();
    const auto lines = Lines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with(": Copied 4"));
}

// The cases run in this order. Two times in the same second get the same stamp. Exactly midnight
// shows the date alone, while half a second later shows the time as well. The same time two days
// on gets its own date.
TEST(LogFileLineTest, TheStampOfEachSecondIsRightAroundMidnightAndWithinASecond) {
    const TDateTime day = EncodeDate(2026, 12, 13);
    struct Case {
        TDateTime time;
        std::string stamp;
    };
    // One after the other, as a run writes them: the same second twice, midnight
    // exactly (no time) and a moment later in the same second (with its time).
    const std::vector<Case> cases = {
        {day + EncodeTime(12, 30, 15, 100), FormatDateTime("c", day + EncodeTime(12, 30, 15, 100))},
        {day + EncodeTime(12, 30, 15, 900), FormatDateTime("c", day + EncodeTime(12, 30, 15, 0))},
        {day + EncodeTime(12, 30, 16, 0), FormatDateTime("c", day + EncodeTime(12, 30, 16, 0))},
        {day + 1, FormatDateTime("c", day + 1)},
        {day + 1 + EncodeTime(0, 0, 0, 500),
         FormatDateTime("c", day + 1 + EncodeTime(0, 0, 0, 500))},
        {day + 1 + EncodeTime(0, 0, 0, 0), FormatDateTime("c", day + 1)},
        {day + 2 + EncodeTime(12, 30, 15, 100),
         FormatDateTime("c", day + 2 + EncodeTime(12, 30, 15, 100))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        // The layout is the name, " - ", the stamp, ": ", then the text.
        EXPECT_EQ(LogFileLine("T", c.time, "text"), "T - " + c.stamp + ": text");
    }
    EXPECT_NE(cases[3].stamp, cases[4].stamp);
    EXPECT_NE(cases[0].stamp, cases[6].stamp);
    // A text with a control character is still escaped.
    EXPECT_EQ(LogFileLine("T\n", cases[0].time, "a\tb\x01"),
              "T\\n - " + cases[0].stamp + ": a\tb\\x01");
}

// Two processes each append 400 lines of 4000 characters to one file. Every line must come out
// whole, from one writer alone, and the line count must be exact.
TEST_F(TaskLoggerTest, TwoProgramsAppendingToOneFileNeverMixInsideALine) {
    const std::string file = dir_ + "/shared.log";
    constexpr int kLines = 400;
    const std::string childText(4000, 'c');
    const std::string parentText(4000, 'p');

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child's own logger writes under the name "Child". _exit skips the test framework's exit
    // handling and the destructors in the child.
    if (child == 0) {
        TTask task;
        task.Name = "Child";
        task.Log.UseDefault = false;
        task.Log.FileName = file;
        TTaskLogger logger(&task);
        for (int i = 0; i < kLines; ++i) logger.LogMessage(llFileOperation, childText);
        ::_exit(0);
    }
    TTask task;
    task.Name = "Parent";
    UseOwnLog(task, "shared.log");
    TTaskLogger logger(&task);
    for (int i = 0; i < kLines; ++i) logger.LogMessage(llFileOperation, parentText);
    int status = 0;
    // The parent reads the file only after the child has exited cleanly, so all 800 lines are in.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto lines = Lines(file);
    ASSERT_EQ(lines.size(), 2u * kLines);
    for (const std::string& line : lines) {
        const bool whole = (line.starts_with("Child - ") && line.ends_with(": " + childText)) ||
                           (line.starts_with("Parent - ") && line.ends_with(": " + parentText));
        ASSERT_TRUE(whole) << line.substr(0, 80);
    }
}

// The table's index is the level. Levels without an alert event give nullopt, and so does 12, the
// first level past the table.
TEST(LogLevels, LevelsRaiseTheirAlertEventsAndButtonsGiveTheirAnswers) {
    const std::vector<std::optional<TAlertEvent>> events = {
        TAlertEvent::Start, TAlertEvent::Finish, TAlertEvent::Finish,  std::nullopt,
        TAlertEvent::File,  std::nullopt,        TAlertEvent::Warning, TAlertEvent::Error,
        std::nullopt,       std::nullopt,        TAlertEvent::File,    TAlertEvent::DiskSpan,
    };
    for (int level = 0; level < kLogLevelCount; ++level)
        EXPECT_EQ(AlertEventOfLevel(level), events[static_cast<std::size_t>(level)]) << level;
    EXPECT_EQ(AlertEventOfLevel(12), std::nullopt);

    // Each letter at position i must map to answers[i].
    const std::string letters = "CIKORSYx";
    const std::vector<TAskResult> answers = {arContinue, arIgnore, arSkip, arOk,
                                             arRetry,    arStop,   arYes,  arNoDialog};
    for (std::size_t i = 0; i < letters.size(); ++i)
        EXPECT_EQ(AskResultOfButton(letters[i]), answers[i]) << letters[i];
}

}  // namespace
}  // namespace qb
