// A running program picks up what another program changed in the store: the request
// travels the real instance channel, the program runs on the manual main loop (the test
// pumps it as the program's outermost loop would), and runs go through the real engine
// with its test storage over real folders; a task named "Held" waits at its storage until
// the test lets it go.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramHarness.h"
#include "host/ProgramCommandLine.h"
#include "host/ProgramHost.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"
#include "platform/Registry.h"
#include "platform/SettingsStore.h"
#include "schedule/Scheduler.h"

namespace qb {
namespace {

using harness::Gate;
using harness::HookedStorage;
using harness::StorageHooks;

using ProgramReloadTest = harness::ProgramHarness;

TEST_F(ProgramReloadTest, ReloadWhileIdlePicksUpTasksAndOptionsOfTheStore) {
    AddStoredTask("First");
    StartProgram();
    TTask* first = Find("First");
    ASSERT_NE(first, nullptr);
    first->ErrorFlag = true;  // a refused start earlier in this session
    const std::string added = AddStoredTask("Added");
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(std::string(kSettingsRoot) + "\\Global Performance", true));
        ASSERT_TRUE(registry.WriteInteger("SchedulePauseMin", 17));
    }

    AskForReload();

    EXPECT_FALSE(Program->ReloadPending());
    EXPECT_EQ(Options()->Performance.SchedulePauseMin, 17);
    TTask* loaded = MainData().FindById(added);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->FolderWatcher(), nullptr) << "the new task's folder monitor is armed";
    ASSERT_NE(Find("First"), nullptr);
    EXPECT_TRUE(Find("First")->ErrorFlag) << "a task still there keeps its error flag";
    // And a forwarded start finds the new task.
    ASSERT_TRUE(MainData().StartById(added, true));
    ProcessUntil([&] { return !MainData().FindById(added)->Running; });
    EXPECT_TRUE(std::filesystem::exists(Root + "Added/dst/a.txt"));
}

TEST_F(ProgramReloadTest, ReloadWaitsForTheRunThenTheSchedulerRunsTheNewRule) {
    AddStoredTask("Held");
    StartProgram();
    TTask* held = Find("Held");
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(MainData().StartByName("Held", true), 1);
    Hold.AwaitArrival();
    const TDateTime started = held->LastRun;

    AddStoredTask("Scheduled", Rule(skHourly));
    AskForReload();  // answered at once: the reload waits

    EXPECT_TRUE(Program->ReloadPending());
    EXPECT_EQ(Find("Scheduled"), nullptr);
    EXPECT_EQ(Find("Held"), held) << "the running task stays where it is";

    Hold.Open();
    ProcessUntil([&] { return !Program->ReloadPending(); });
    ASSERT_NE(Find("Held"), nullptr);
    EXPECT_FALSE(Find("Held")->Running);
    EXPECT_EQ(Find("Held")->LastRun, started);
    TTask* scheduled = Find("Scheduled");
    ASSERT_NE(scheduled, nullptr);
    EXPECT_EQ(scheduled->LastRun, 0.0);

    Loop.advanceClock(std::chrono::milliseconds(Scheduler::kTickMs));
    ProcessUntil([&] {
        TTask* task = Find("Scheduled");
        return task && task->LastRun != 0 && !task->Running;
    });
    EXPECT_TRUE(std::filesystem::exists(Root + "Scheduled/dst/a.txt"));
}

TEST_F(ProgramReloadTest, SessionEndDuringAWaitingReloadKeepsTheOtherProgramsGroups) {
    AddStoredTask("Held");
    StartProgram();
    ASSERT_EQ(MainData().StartByName("Held", true), 1);
    Hold.AwaitArrival();
    {
        TMainData other;
        ASSERT_TRUE(other.LoadAll());
        ASSERT_TRUE(other.CreateGroup("Nightly").Done);
        ASSERT_TRUE(other.SaveAll());
    }
    AskForReload();
    ASSERT_TRUE(Program->ReloadPending());

    Program->EndSession();  // saves at once, while the run still holds its task
    Loop.pump();
    EXPECT_EQ(StoredGroups(), std::vector<std::string>{"Nightly"});
    Hold.Open();
    ProcessUntil([&] { return !MainData().HasRunning(TMainData::AllTasksName()); });
    Program.reset();  // the final save

    EXPECT_EQ(StoredGroups(), std::vector<std::string>{"Nightly"});
    TMainData stored;
    ASSERT_TRUE(stored.LoadAll());
    ASSERT_EQ(stored.Tasks.size(), 1u);
    EXPECT_NE(stored.Tasks.front()->LastRun, 0.0) << "the run's start time is kept";
}

TEST_F(ProgramReloadTest, ADelayedStartKeepsItsTaskUntilItHasRun) {
    AddStoredTask("Delayed", Rule(skAtProgramStartup));  // waits 30 s
    StartProgram();
    ProcessCommandLine(&MainData(), *Program, std::vector<std::string>{});
    AddStoredTask("Added");
    AskForReload();
    EXPECT_TRUE(Program->ReloadPending());

    Loop.advanceClock(std::chrono::seconds(30));
    ProcessUntil([&] { return !Program->ReloadPending(); });
    ASSERT_NE(Find("Added"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(Root + "Delayed/dst/a.txt")) << "the delayed start ran";
}

}  // namespace
}  // namespace qb
