// The run history database: what a run leaves there and reads back, numbering per task,
// the runs it keeps, two programs writing at once, and stale backups.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/history/RunHistory.h"
#include "engine/history/StaleBackups.h"
#include "engine/log/LogLevels.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder. The database path lies in a "state" subfolder that does
// not exist yet, so opening for writing must create the missing folder.
class RunHistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qbhistory-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it is given the string's own buffer.
        // A null result means no folder was made.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/state/history.db";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }

    // TDateTime counts in days, so 1.0/24 places the start one hour before `ended`.
    static RunRecord Record(const std::string& taskId, RunResult result, TDateTime ended) {
        RunRecord r;
        r.TaskId = taskId;
        r.TaskName = "Task " + taskId;
        r.Started = ended - 1.0 / 24;
        r.Ended = ended;
        r.Trigger = "automatic";
        r.Result = result;
        return r;
    }

    std::string dir_, path_;
};

TEST_F(RunHistoryTest, StoresARunWithItsLinesAndReadsItBack) {
    RunHistory history(path_);
    std::string error;
    ASSERT_TRUE(history.Open(true, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The file must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the lines name the user's files

    RunRecord run =
        Record("A", RunResult::FinishedWithErrors, EncodeDateTime(2026, 3, 1, 2, 0, 0, 250));
    run.Errors = 2;
    run.Warnings = 1;
    // The byte "\xff" is not valid UTF-8 and must still come back unchanged.
    run.FirstError = "Can't open \"/home/u/\xff.txt\"";  // a file name need not be UTF-8
    run.FilesCopied = 12;
    run.BytesCopied = 4096;
    run.LinesLeftOut = 7;
    run.Lines = {{llStarted, run.Started, "Task started."},
                 {llError, run.Ended, "ERROR: Can't open"},
                 {llFinished, run.Ended, "Task finished."}};
    // Add numbers the run and writes the number back into the record: 1 for a task's first run.
    ASSERT_TRUE(history.Add(run, 100, &error)) << error;
    EXPECT_EQ(run.Number, 1);

    RunHistory reader(path_);
    ASSERT_TRUE(reader.Open(false, &error)) << error;
    const std::optional<RunRecord> back = reader.Run("A", 1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->TaskName, "Task A");
    EXPECT_TRUE(SameDateTime(back->Started, run.Started));
    EXPECT_TRUE(SameDateTime(back->Ended, run.Ended));
    EXPECT_EQ(back->Trigger, "automatic");
    EXPECT_EQ(back->Result, RunResult::FinishedWithErrors);
    EXPECT_EQ(back->Errors, 2);
    EXPECT_EQ(back->Warnings, 1);
    EXPECT_EQ(back->FirstError, run.FirstError);
    EXPECT_EQ(back->FilesCopied, 12);
    // A count never set must stay empty after the round trip rather than reading back as 0.
    EXPECT_FALSE(back->FilesDeleted.has_value());  // not reported is not zero
    EXPECT_EQ(back->BytesCopied, 4096);
    EXPECT_EQ(back->LinesLeftOut, 7);
    ASSERT_EQ(back->Lines.size(), 3u);
    EXPECT_EQ(back->Lines[1].Kind, llError);
    EXPECT_EQ(back->Lines[1].Text, "ERROR: Can't open");
    EXPECT_FALSE(reader.Run("A", 2));
    EXPECT_FALSE(reader.Run("B", 1));
}

TEST_F(RunHistoryTest, AMissingHistoryReadsAsEmptyAndIsNotCreatedByReading) {
    RunHistory history(path_);
    std::string error;
    // Opening without create succeeds on a missing file, reads as empty, and must leave no file
    // behind.
    ASSERT_TRUE(history.Open(false, &error)) << error;
    EXPECT_TRUE(history.Runs("").empty());
    EXPECT_FALSE(history.LastRun("A"));
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(RunHistoryTest, NumbersRunsPerTaskAndKeepsTheNewestOfEach) {
    RunHistory history(path_);
    ASSERT_TRUE(history.Open(true, nullptr));
    const TDateTime base = EncodeDate(2026, 1, 1);
    // Run i gets number i + 1. Only i == 4 finishes, so run 5 is A's only good run; the others are
    // aborted.
    for (int i = 0; i < 6; ++i) {
        RunRecord a = Record("A", i == 4 ? RunResult::Finished : RunResult::Aborted, base + i);
        a.Lines = {{llStarted, a.Started, "run " + std::to_string(i)}};
        // The keep count is applied as each run is added: A keeps its 3 newest. B passes 0, which
        // keeps every run.
        ASSERT_TRUE(history.Add(a, 3, nullptr));
        RunRecord b = Record("B", RunResult::Finished, base + i + 0.5);
        ASSERT_TRUE(history.Add(b, 0, nullptr));
    }
    std::vector<std::int64_t> numbers;
    for (const RunRecord& r : history.Runs("A")) numbers.push_back(r.Number);
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{6, 5, 4}));  // newest first, 3 kept
    EXPECT_EQ(history.Runs("B").size(), 6u);                   // 0 keeps all
    // An empty task id reads across tasks: 3 A rows plus 6 B rows, capped here at 4.
    EXPECT_EQ(history.Runs("", 4).size(), 4u);
    EXPECT_EQ(history.Run("A", 4)->Lines.at(0).Text, "run 3");

    EXPECT_EQ(history.LastRun("A")->Number, 6);
    ASSERT_TRUE(history.LastGoodRun("A"));
    // Run 6 is the newest but aborted, so the last good run is 5.
    EXPECT_EQ(history.LastGoodRun("A")->Number, 5);  // aborted runs are not good ones
}

TEST_F(RunHistoryTest, TwoProgramsRecordingAtOnceLoseNoRunAndShareNoNumber) {
    {
        // The database exists before either writer starts, so the two threads contend only over
        // additions.
        RunHistory create(path_);
        ASSERT_TRUE(create.Open(true, nullptr));
    }
    constexpr int kRunsEach = 40;
    auto record = [this](int writer) {
        // ASSERT in this lambda returns only from the lambda, ending that writer's loop but not
        // the test.
        RunHistory history(path_);  // a connection of its own, as another process has
        ASSERT_TRUE(history.Open(true, nullptr));
        for (int i = 0; i < kRunsEach; ++i) {
            RunRecord r = Record("A", RunResult::Finished, EncodeDate(2026, 1, 1) + i);
            r.Trigger = "writer " + std::to_string(writer);
            std::string error;
            ASSERT_TRUE(history.Add(r, 0, &error)) << error;
        }
    };
    std::thread first(record, 1), second(record, 2);
    first.join();
    second.join();

    RunHistory history(path_);
    ASSERT_TRUE(history.Open(false, nullptr));
    std::set<std::int64_t> numbers;
    for (const RunRecord& r : history.Runs("A")) numbers.insert(r.Number);
    // 80 distinct numbers running from 1 to 80 mean no run was lost and no number was given out
    // twice.
    EXPECT_EQ(numbers.size(), 2u * kRunsEach);
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 2 * kRunsEach);
}

// A setting of 0 days turns the check off. Otherwise a task is stale once its last good run ended
// more than that many days ago: 6.9 days is not, 7.01 is. A task that never succeeded is measured
// from its creation.
TEST(StaleBackups, ATaskIsStaleOnlyPastItsDaysWithoutASuccessfulRun) {
    const TDateTime now = EncodeDateTime(2026, 6, 15, 12, 0, 0, 0);
    struct Case {
        const char* name;
        int staleAfterDays;
        double createdDaysAgo;
        double lastGoodDaysAgo;  // < 0: never succeeded
        bool stale;
    };
    const std::vector<Case> cases = {
        {"setting off", 0, 400, 300, false},
        {"good run within the days", 7, 400, 6.9, false},
        {"good run just past the days", 7, 400, 7.01, true},
        {"never succeeded, created recently", 7, 3, -1, false},
        {"never succeeded, created long ago", 7, 30, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTask task;
        task.StaleAfterDays = c.staleAfterDays;
        task.Created = now - c.createdDaysAgo;
        std::optional<RunRecord> lastGood;
        if (c.lastGoodDaysAgo >= 0) {
            lastGood.emplace();
            lastGood->Ended = now - c.lastGoodDaysAgo;
        }
        EXPECT_EQ(IsStale(task, lastGood, now), c.stale);
    }
}

// The good run 5 days ago is what counts; the failed run 1 day ago does not reset the age.
// Warnings repeat at most once a day, and not while the task is running.
TEST_F(RunHistoryTest, AStaleTaskIsWarnedOnceADayAcrossRestarts) {
    TTask task;
    task.ID = "T";
    task.Name = "Photos";
    task.StaleAfterDays = 2;
    const TDateTime now = EncodeDateTime(2026, 6, 15, 12, 0, 0, 0);
    task.Created = now - 30;
    {
        RunHistory history(path_);
        ASSERT_TRUE(history.Open(true, nullptr));
        RunRecord good = Record("T", RunResult::Finished, now - 5);
        ASSERT_TRUE(history.Add(good, 0, nullptr));
        RunRecord failed = Record("T", RunResult::FinishedWithErrors, now - 1);
        ASSERT_TRUE(history.Add(failed, 0, nullptr));
    }
    std::vector<std::string> warnings;
    auto warn = [&](TTask&, const std::string& text) { warnings.push_back(text); };
    {
        // The checker is given the history path, not a history object.
        StaleBackupWarnings stale(warn, path_);
        stale.Check(task, now);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("No successful run for 5 days"), std::string::npos)
            << warnings[0];
        stale.Check(task, now + 0.5);  // later the same day: quiet
        task.Running = true;
        stale.Check(task, now + 1.5);  // a run going on may yet succeed
        EXPECT_EQ(warnings.size(), 1u);
    }
    task.Running = false;
    StaleBackupWarnings restarted(warn, path_);
    // A new checker on the same path stays quiet 0.9 days after the first warning, so the time of
    // that warning is not held only in memory. At 1.01 days it warns again.
    restarted.Check(task, now + 0.9);  // a restart does not repeat it
    EXPECT_EQ(warnings.size(), 1u);
    restarted.Check(task, now + 1.01);
    EXPECT_EQ(warnings.size(), 2u);
}

}  // namespace
}  // namespace qb
