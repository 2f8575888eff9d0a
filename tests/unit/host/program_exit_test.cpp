// The program ends when asked, however many starts wait in the one-at-a-time run queue:
// the requests arrive as events of the program's own main loop (Run), the waiting
// starts are cancelled at once, and Run returns once the run that was going on has
// stopped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramHarness.h"

namespace qb {
namespace {

class ProgramExitTest : public harness::ProgramHarness {
  protected:
    void SetUp() override {
        ProgramHarness::SetUp();
        UpdateOptions([](TOptions& o) { o.Performance.DisallowSimultaneousBackup = true; });
        std::string error;
        ASSERT_TRUE(SaveSettings(&error)) << error;
        for (const char* name : {"Held", "Second", "Third"}) AddStoredTask(name);
        StartProgram();
    }
    static std::vector<std::string> LogOf(const std::string& name) {
        std::vector<std::string> texts;
        const TTask* task = Find(name);
        if (task && task->Logger)
            for (const TLogItem& item : task->Logger->Items()) texts.push_back(item.Text);
        return texts;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    void ExpectCancelledWhileWaiting(const std::string& name) {
        const auto log = LogOf(name);
        EXPECT_TRUE(Has(log, "Waiting for the queue.")) << name;
        EXPECT_FALSE(Has(log, "Queue OK.")) << name;
        ASSERT_FALSE(log.empty()) << name;
        EXPECT_EQ(log.back(), "Task ABORTED!") << name;
    }
    const std::vector<std::string> kStarts = {"/RUNTASK=Held", "/RUNTASK=Second", "/RUNTASK=Third"};
};

TEST_F(ProgramExitTest, ExitNowCancelsTheWaitingStartsAndEndsTheProgram) {
    Loop.post([this] {
        EXPECT_EQ(Program->QueuedTaskIds().size(), 2u);
        Program->ExitNow();
        EXPECT_TRUE(Program->QueuedTaskIds().empty());
        Hold.Open();  // the run going on may now notice its stop
    });
    EXPECT_EQ(Program->Run(kStarts), 0);
    ExpectCancelledWhileWaiting("Second");
    ExpectCancelledWhileWaiting("Third");
}

TEST_F(ProgramExitTest, SessionEndCancelsWaitingStartsAndASecondEndStopsTheRun) {
    Program->EndSession();  // as SIGTERM: handled after the starts of the command line
    Loop.post([this] {
        // The first end cancelled the waiting starts; the ungrouped run may finish, so
        // the program still runs.
        EXPECT_TRUE(Program->QueuedTaskIds().empty());
        EXPECT_TRUE(Find("Held")->Running);
        ExpectCancelledWhileWaiting("Second");
        ExpectCancelledWhileWaiting("Third");
        Program->EndSession();  // the second signal
        Hold.Open();
    });
    EXPECT_EQ(Program->Run(kStarts), 0);
    EXPECT_FALSE(Find("Held")->Running);
}

}  // namespace
}  // namespace qb
