// What keeps a task's log bounded in a program that runs for months: the in-memory log
// lets go of whole older runs past its limit, and the log file is rotated at its ceiling,
// also while another program appends to it.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/log/LogLevels.h"
#include "engine/log/RunLineCapture.h"
#include "engine/log/TaskLogFile.h"
#include "engine/log/TaskLogger.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

class LogBoundsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qbbounds-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        SetOptions(TOptions{});
    }
    void TearDown() override {
        SetOptions(TOptions{});
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void UseOwnLog(TTask& task, const std::string& name) {
        task.Log.UseDefault = false;
        task.Log.FileName = dir_ + "/" + name;
    }

    // One run of `lines` lines (the start line included), tagged with `run`.
    static void Run(TTaskLogger& logger, int run, int lines) {
        logger.LogMessage(llStarted, "");
        for (int i = 1; i < lines; ++i)
            logger.LogMessage(llFileOperation,
                              "run " + std::to_string(run) + " line " + std::to_string(i));
    }

    // The runs the in-memory log holds, in order, by their tags.
    static std::vector<int> RunsInMemory(const TTaskLogger& logger) {
        std::vector<int> runs;
        for (const TLogItem& item : logger.Items()) {
            if (item.Kind != llFileOperation) continue;
            const int run = std::stoi(item.Text.substr(4));
            if (runs.empty() || runs.back() != run) runs.push_back(run);
        }
        return runs;
    }

    static std::vector<std::string> Lines(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string dir_;
};

TEST_F(LogBoundsTest, InMemoryLogKeepsWholeRunsNewestFirstUpToItsLimit) {
    UpdateOptions([](TOptions& o) { o.Performance.LogMemoryRecordsPerTask = 100; });
    TTask task;
    UseOwnLog(task, "bounded.log");
    TTaskLogger logger(&task);

    for (int run = 1; run <= 5; ++run) Run(logger, run, 30);
    // 150 records written; runs of 30: the current one and the two before it fit.
    EXPECT_EQ(RunsInMemory(logger), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(logger.ItemCount(), 90);
    EXPECT_EQ(logger.Items()[logger.RunStartIndex()].Kind, llStarted);
    EXPECT_TRUE(logger.ItemText(logger.RunStartIndex() + 1).ends_with("run 5 line 1"));

    // A run bigger than the limit stays whole while it goes on: only older runs go.
    const std::uint64_t before = logger.Generation();
    Run(logger, 6, 250);
    EXPECT_EQ(RunsInMemory(logger), (std::vector<int>{6}));
    EXPECT_EQ(logger.ItemCount(), 250);
    EXPECT_EQ(logger.RunStartIndex(), 0);
    EXPECT_GT(logger.Generation(), before);  // a view following the count must refill

    // Without a limit nothing goes.
    UpdateOptions([](TOptions& o) { o.Performance.LogMemoryRecordsPerTask = 0; });
    for (int run = 7; run <= 9; ++run) Run(logger, run, 100);
    EXPECT_EQ(RunsInMemory(logger), (std::vector<int>{6, 7, 8, 9}));
}

TEST_F(LogBoundsTest, RunFactsFollowTheCurrentRunWhateverTheLogKeeps) {
    TTask task;
    UseOwnLog(task, "facts.log");
    task.Log.IncludeErrors = false;  // the history still learns of the error
    TTaskLogger logger(&task);
    logger.LogMessage(llError, "left over from before");
    logger.LogMessage(llStarted, "");
    logger.LogMessage(llWarning, "w");
    logger.LogMessage(llError, "Can't open a.txt");
    logger.LogMessage(llError, "Can't open b.txt");
    const TTaskLogger::RunFacts& facts = logger.CurrentRun();
    EXPECT_EQ(facts.FirstError, "Can't open a.txt");
    EXPECT_EQ(facts.Errors, 2);
    EXPECT_EQ(facts.Warnings, 1);
    EXPECT_NE(facts.Started, 0);
    ASSERT_EQ(facts.Lines.Lines().size(), 2u);  // "Task started." and the warning
    EXPECT_EQ(facts.Lines.Lines()[1].Text, "WARNING: w");
}

TEST(RunLineCapture, KeepsTheFirstAndLastLinesAndCountsTheGap) {
    struct Case {
        int head, tail, lines;
        std::vector<int> kept;  // line numbers; -1 marks the gap line
        std::int64_t leftOut;
    };
    const std::vector<Case> cases = {
        {3, 2, 4, {0, 1, 2, 3}, 0},        {3, 2, 5, {0, 1, 2, 3, 4}, 0},
        {3, 2, 9, {0, 1, 2, -1, 7, 8}, 4}, {3, 0, 5, {0, 1, 2, -1}, 2},
        {0, 2, 5, {-1, 3, 4}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.head) + "/" + std::to_string(c.tail) + "/" +
                     std::to_string(c.lines));
        RunLineCapture capture(c.head, c.tail);
        for (int i = 0; i < c.lines; ++i)
            capture.Add(TLogItem{llFileOperation, 0, std::to_string(i)});
        EXPECT_EQ(capture.LeftOut(), c.leftOut);
        std::vector<int> kept;
        for (const TLogItem& line : capture.Lines()) {
            if (line.Text.starts_with("[... ")) {
                EXPECT_EQ(line.Text, "[... " + std::to_string(c.leftOut) + " lines not kept ...]");
                kept.push_back(-1);
            } else {
                kept.push_back(std::stoi(line.Text));
            }
        }
        EXPECT_EQ(kept, c.kept);
    }
}

TEST_F(LogBoundsTest, LogFileIsRotatedAtItsCeilingOnceWhileAnotherProcessAppends) {
    // Two programs write about 1.4 ceilings between them: exactly one rotation is due,
    // and every line of both must be found, whole, in the file or its older generation.
    constexpr std::int64_t kCeiling = 256 * 1024;
    constexpr int kLines = 900;
    const std::string file = dir_ + "/rotating.log";
    const std::string text(190, 'x');

    // The options give the ceiling in whole MB; here the periodic check is called as the
    // logger calls it, every 101 lines, with a smaller one.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto file1 = SharedLogFile::Of(file);
        std::string problem;
        for (int i = 0; i < kLines; ++i) {
            file1->Append("Child - " + std::to_string(i) + " " + text, problem);
            if (i % 101 == 100) file1->Check(0, kCeiling);
        }
        ::_exit(0);
    }
    {
        auto file1 = SharedLogFile::Of(file);
        std::string problem;
        for (int i = 0; i < kLines; ++i) {
            file1->Append("Parent - " + std::to_string(i) + " " + text, problem);
            if (i % 101 == 100) file1->Check(0, kCeiling);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_TRUE(fs::exists(SharedLogFile::RotatedPath(file)));
    EXPECT_GE(fs::file_size(SharedLogFile::RotatedPath(file)), std::uintmax_t(kCeiling));
    EXPECT_LT(fs::file_size(file), std::uintmax_t(kCeiling));
    std::map<std::string, std::set<int>> seen;
    for (const std::string& path : {SharedLogFile::RotatedPath(file), file}) {
        for (const std::string& line : Lines(path)) {
            const std::size_t dash = line.find(" - ");
            ASSERT_NE(dash, std::string::npos) << line.substr(0, 60);
            ASSERT_TRUE(line.ends_with(" " + text)) << line.substr(0, 60);
            const std::string writer = line.substr(0, dash);
            const int number = std::stoi(line.substr(dash + 3));
            EXPECT_TRUE(seen[writer].insert(number).second) << "twice: " << line.substr(0, 60);
        }
    }
    EXPECT_EQ(seen["Child"].size(), std::size_t(kLines));
    EXPECT_EQ(seen["Parent"].size(), std::size_t(kLines));
}

TEST_F(LogBoundsTest, TaskLoggerRotatesAtTheCeilingOfTheOptions) {
    UpdateOptions([](TOptions& o) { o.Performance.LogFileRotateMB = 1; });
    TTask task;
    task.Name = "Big";
    UseOwnLog(task, "big.log");
    const std::string file = dir_ + "/big.log";
    std::ofstream(file, std::ios::binary) << std::string(1024 * 1024, 'o') << '\n';
    TTaskLogger logger(&task);
    for (int i = 0; i < 101; ++i) logger.LogMessage(llFileOperation, "line " + std::to_string(i));
    logger.LogMessage(llFileOperation, "after");
    EXPECT_TRUE(fs::exists(file + ".1"));
    const auto fresh = Lines(file);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_TRUE(fresh[0].ends_with(": after"));
}

}  // namespace
}  // namespace qb
