// The one-at-a-time run queue ("DisallowSimultaneousBackup"): starts wait first in,
// first out without any nested event loop, a waiting task is not queued twice, a stop
// or the end of the program cancels waiting starts at once, and a scheduled start that
// waited longer than its rule's interval says so. The manual main loop is pumped by the
// test; the first run is held at a gate inside its storage.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "RunHarness.h"

namespace qb {
namespace {

using harness::Gate;

class RunQueueTest : public harness::RunHarness {
  protected:
    void SetUp() override {
        RunHarness::SetUp();
        UpdateOptions([](TOptions& o) { o.Performance.DisallowSimultaneousBackup = true; });
        Runner->SetQueueClock([this] { return Clock; });
    }
    void TearDown() override {
        Held.Open();
        RunHarness::TearDown();
    }
    TTask& NamedTask(const std::string& name) {
        TTask& task = NewTask(name);
        task.ID = "id-" + name;
        return task;
    }
    // Starts `first` and keeps its run at the gate until Held.Open().
    void StartHeld(TTask& first) {
        Hooks->OnOpen = [this, &first](TaskRunServices& run) {
            if (&run.Task() == &first) Held.Wait();
        };
        ASSERT_TRUE(Runner->Start(first, true));
        Held.AwaitArrival();
    }
    int Count(const TTask& task, const std::string& text) {
        int count = 0;
        for (const auto& line : Log(task)) count += line == text ? 1 : 0;
        return count;
    }

    Gate Held;
    std::chrono::steady_clock::time_point Clock{};
};

TEST_F(RunQueueTest, WaitingStartsRunFirstInFirstOutAndAreNotQueuedTwice) {
    TTask& a = NamedTask("A");
    TTask& b = NamedTask("B");
    TTask& c = NamedTask("C");
    StartHeld(a);

    // Each start returns at once: it waits in the queue, not in an event loop.
    EXPECT_TRUE(Runner->Start(b, false));
    EXPECT_TRUE(Runner->Start(c, false));
    EXPECT_EQ(Runner->QueuedTaskIds(), (std::vector<std::string>{"id-B", "id-C"}));
    for (int repeat = 0; repeat < 3; ++repeat) EXPECT_FALSE(Runner->Start(b, false));
    EXPECT_EQ(Count(b, "WARNING: Already waiting in the run queue."), 1);
    EXPECT_EQ(Count(b, "Task started."), 1);
    EXPECT_EQ(Runner->QueuedTaskIds(), (std::vector<std::string>{"id-B", "id-C"}));

    Held.Open();
    Loop.processUntil([&] { return Finished.size() == 3; });
    EXPECT_EQ(Finished, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(Runner->QueuedTaskIds().empty());
    for (TTask* waited : {&b, &c}) {
        const auto log = Log(*waited);
        EXPECT_LT(IndexOf(log, "Waiting for the queue."), IndexOf(log, "Queue OK."))
            << waited->Name;
        EXPECT_GT(IndexOf(log, "Waiting for the queue."), -1) << waited->Name;
    }
    EXPECT_EQ(Runner->RunningCount(), 0);
}

TEST_F(RunQueueTest, AStartNeverOvertakesWaitingOnesAndTheQueueEmptiesWhenTheOptionGoesOff) {
    // B waits behind A; when A ends B leaves the queue before C may start: a start that
    // arrives while others wait never overtakes them.
    TTask& a = NamedTask("A");
    TTask& b = NamedTask("B");
    TTask& c = NamedTask("C");
    StartHeld(a);
    ASSERT_TRUE(Runner->Start(b, false));
    UpdateOptions([](TOptions& o) { o.Performance.DisallowSimultaneousBackup = false; });
    ASSERT_TRUE(Runner->Start(c, false));
    EXPECT_EQ(Runner->QueuedTaskIds(), (std::vector<std::string>{"id-B", "id-C"}));
    // With the option off the queue may empty at once.
    Runner->ServeRunQueue();
    EXPECT_TRUE(Runner->QueuedTaskIds().empty());
    Held.Open();
    Loop.processUntil([&] { return Finished.size() == 3; });
}

TEST_F(RunQueueTest, StopAndProgramEndCancelWaitingStartsAtOnce) {
    TTask& a = NamedTask("A");
    TTask& b = NamedTask("B");
    TTask& c = NamedTask("C");
    TTask& d = NamedTask("D");
    StartHeld(a);
    for (TTask* waiting : {&b, &c, &d}) ASSERT_TRUE(Runner->Start(*waiting, false));

    Runner->Stop(c);  // one waiting start
    EXPECT_FALSE(c.Running);
    EXPECT_EQ(Log(c).back(), "Task ABORTED!");
    EXPECT_EQ(Runner->QueuedTaskIds(), (std::vector<std::string>{"id-B", "id-D"}));

    Runner->CancelQueuedStarts(/*refuseLater=*/true);  // the program ends
    EXPECT_TRUE(Runner->QueuedTaskIds().empty());
    for (TTask* cancelled : {&b, &d}) {
        EXPECT_FALSE(cancelled->Running) << cancelled->Name;
        EXPECT_EQ(Log(*cancelled).back(), "Task ABORTED!") << cancelled->Name;
    }
    EXPECT_FALSE(Runner->Start(c, true));
    EXPECT_EQ(Log(c).back(), "WARNING: Not started: the program is ending.");

    // The run that was going on ends by its own rules; nothing follows it.
    EXPECT_TRUE(a.Running);
    Held.Open();
    Loop.processUntil([&] { return Outcomes.count(&a) != 0; });
    EXPECT_EQ(Finished, std::vector<std::string>{"A"});
    EXPECT_EQ(Runner->RunningCount(), 0);
}

TEST_F(RunQueueTest, AScheduledStartThatWaitedLongerThanItsIntervalWarns) {
    TTask& a = NamedTask("A");
    TTask& late = NamedTask("Late");
    TTask& timely = NamedTask("Timely");
    StartHeld(a);
    ASSERT_TRUE(Runner->StartScheduled(late, std::chrono::minutes(5)));
    ASSERT_TRUE(Runner->StartScheduled(timely, std::chrono::minutes(60)));
    Clock += std::chrono::minutes(7);
    Held.Open();
    Loop.processUntil([&] { return Finished.size() == 3; });

    EXPECT_TRUE(Logged(
        late,
        "WARNING: the schedule is overbooked: this start, due every 5 minutes, waited 7 minutes"));
    for (const auto& line : Log(timely))
        EXPECT_EQ(line.find("overbooked"), std::string::npos) << line;
}

TEST_F(RunQueueTest, DestroyingTheRunnerWithStartsWaitingStartsNoneOfThem) {
    TTask& a = NamedTask("A");
    TTask& b = NamedTask("B");
    StartHeld(a);
    ASSERT_TRUE(Runner->Start(b, false));
    Held.Open();
    Runner.reset();  // stops A and waits for it; B never begins
    EXPECT_FALSE(b.Running);
    EXPECT_EQ(Count(b, "Queue OK."), 0);
    EXPECT_EQ(Log(b).back(), "Task ABORTED!");
}

}  // namespace
}  // namespace qb
