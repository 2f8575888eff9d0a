#pragma once
// A running program on the manual main loop for tests: tasks saved to the store as
// quillbarrow-cli saves them, the program host started over them with the real engine
// and its test storage over real folders; a task named "Held" waits at its storage until
// the test opens the gate Hold. The test pumps the loop as the program's outermost loop
// would.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RunHarness.h"
#include "host/ProgramCommandLine.h"
#include "host/ProgramHost.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"
#include "platform/Registry.h"
#include "platform/SettingsStore.h"

namespace qb::harness {

class ProgramHarness : public ::testing::Test {
  protected:
    void SetUp() override {
        BlockSessionEndSignals();
        SetOptions(TOptions{});
        ClearStore();
        std::string pattern = (std::filesystem::temp_directory_path() / "qbreload-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Root = pattern + "/";

        Parts.MakeStorage = [this](TTask& task,
                                   TaskRunServices& run) -> std::unique_ptr<TCustomStorage> {
            return std::make_unique<HookedStorage>(task, run, State, Hooks);
        };
        Parts.LogOn = LogOnAsCurrentUserOnly;
        Hooks->OnOpen = [this](TaskRunServices& run) {
            if (run.Task().Name == "Held") Hold.Wait();
        };
    }
    void TearDown() override {
        Hold.Open();
        Program.reset();
        MainData().Tasks.clear();
        MainData().Groups.clear();
        ClearStore();
        SetOptions(TOptions{});
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
    static void ClearStore() {
        SettingsStore& store = SettingsStore::Instance();
        store.DeleteKey(std::string(kSettingsRoot) + "\\Tasks");
        store.DeleteKey(std::string(kSettingsRoot) + "\\Groups");
        store.DeleteKey(std::string(kSettingsRoot) + "\\Global Performance");
    }

    // What quillbarrow-cli add does: a backup task of its own folders, saved beside the
    // program's collection, with `rule` when given.
    std::string AddStoredTask(const std::string& name,
                              std::optional<TTaskScheduleItem> rule = std::nullopt) {
        TMainData other;
        EXPECT_TRUE(other.LoadAll());
        std::unique_ptr<TTask> task = TMainData::NewTask();
        task->Name = name;
        TSourceFolder source;
        source.Folder = Root + name + "/src/";
        task->SourceFolders.push_back(source);
        task->DestLocal = Root + name + "/dst/";
        task->ScheduleSkipMissed = false;
        if (rule) task->Schedule.push_back(*rule);
        harness::WriteFile(source.Folder + "a.txt", name);
        TTask& added = other.AddTask(std::move(task));
        std::string error;
        EXPECT_TRUE(other.SaveAll(&error)) << error;
        return added.ID;
    }
    std::vector<std::string> StoredGroups() {
        TMainData other;
        EXPECT_TRUE(other.LoadAll());
        return other.Groups;
    }

    static TTaskScheduleItem Rule(TScheduleKind kind) {
        TTaskScheduleItem rule;
        rule.Kind = kind;
        rule.HourlyValue = 1;  // due at once for a task that never ran
        return rule;
    }

    void StartProgram() {
        Program = std::make_unique<ProgramHost>(Loop, Host, ProgramHost::WindowHooks{}, Parts);
        std::string error;
        ASSERT_TRUE(Program->BecomeTheRunningCopy(&error)) << error;
        ASSERT_TRUE(Program->Start(&error)) << error;
    }
    // Asks for a reload as quillbarrow-cli does, over the channel, and handles events as
    // the program's outermost loop does until the request is answered.
    void AskForReload() {
        std::atomic<bool> answered{false};
        std::string failure;
        std::thread asker([&] {
            std::string error;
            if (!AskRunningCopyToReload(&error)) failure = error;
            answered = true;
            Loop.post([] {});  // wakes the loop to see the answer
        });
        Loop.processUntil([&] {
            Program->ReloadWhenIdle();
            return answered.load();
        });
        asker.join();
        EXPECT_EQ(failure, "");
    }
    void ProcessUntil(const std::function<bool()>& done) {
        Loop.processUntil([&] {
            Program->ReloadWhenIdle();
            return done();
        });
    }
    static TTask* Find(const std::string& name) {
        const std::vector<TTask*> found = MainData().FindByName(name);
        return found.empty() ? nullptr : found.front();
    }

    std::string Root;
    ManualMainThread Loop;
    harness::RecordingHost Host;
    TaskRunParts Parts = DefaultTaskRunParts();
    std::shared_ptr<fakes::FakeStorageState> State = std::make_shared<fakes::FakeStorageState>();
    std::shared_ptr<StorageHooks> Hooks = std::make_shared<StorageHooks>();
    Gate Hold;
    std::unique_ptr<ProgramHost> Program;
};

}  // namespace qb::harness
