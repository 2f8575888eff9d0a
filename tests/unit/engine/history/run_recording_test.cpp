// The run control records every run it ends in the run history: a finished run, a run
// refused after its start line, with the trigger that started it and its lines.

#include <gtest/gtest.h>

#include "RunHarness.h"
#include "engine/history/RunHistory.h"
#include "engine/log/LogLevels.h"

namespace qb {
namespace {

class RunRecordingTest : public harness::RunHarness {};

TEST_F(RunRecordingTest, EveryEndedRunIsRecordedWithItsTriggerResultAndLines) {
    TTask& good = NewTask("Good");
    harness::WriteFile(Source(good) + "a.txt", "a");
    ASSERT_TRUE(RunToEnd(good, /*manual=*/true));
    ASSERT_TRUE(Runner->StartScheduled(good));
    Loop.processUntil([&] { return Finished.size() == 2; });

    TTask& broken = NewTask("Broken");
    broken.SourceFolders.clear();  // a configuration error: refused after "Task started."
    EXPECT_FALSE(Runner->Start(broken, false));

    RunHistory history;
    ASSERT_TRUE(history.Open(false, nullptr));
    const std::vector<RunRecord> runs = history.Runs(good.ID);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].Number, 2);
    EXPECT_EQ(runs[0].Trigger, "automatic");
    EXPECT_EQ(runs[1].Trigger, "manual");
    EXPECT_EQ(runs[1].Result, RunResult::Finished);
    EXPECT_LE(runs[1].Started, runs[1].Ended);
    const std::optional<RunRecord> first = history.Run(good.ID, 1);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->Lines.empty());
    EXPECT_EQ(first->Lines.front().Text, "Task started.");
    EXPECT_EQ(first->Lines.back().Text, "Task finished.");

    ASSERT_TRUE(history.LastRun(broken.ID));
    const std::optional<RunRecord> refused =
        history.Run(broken.ID, history.LastRun(broken.ID)->Number);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Result, RunResult::NotStarted);
    EXPECT_EQ(refused->Trigger, "command line");
    EXPECT_FALSE(refused->FirstError.empty());
    ASSERT_FALSE(refused->Lines.empty());
    EXPECT_EQ(refused->Lines.back().Text, "Task ABORTED!");
}

}  // namespace
}  // namespace qb
