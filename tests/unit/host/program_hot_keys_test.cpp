// The running copy's hot keys, over the session's key service as a test fake: at the
// start the task keys and the show-window key of the options are registered; a press of
// the show-window key shows the window, a task's key runs the task through the real
// engine and brings the window forward when the task asks for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FakeHotKeyRegistrar.h"
#include "host/HeadlessAppHost.h"
#include "host/ManualMainThread.h"
#include "host/ProgramHost.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"
#include "platform/SettingsStore.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

class ProgramHotKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BlockSessionEndSignals();
        std::string pattern = (fs::temp_directory_path() / "qbhotkeys-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern + "/";
        fs::create_directories(root_ + "src");
        std::ofstream(root_ + "src/a.txt") << "data";

        TOptions options;
        options.Startup.StartupHotKeyUse = true;
        options.Startup.StartupHotKey = 0xC000 | 'Q';  // Ctrl+Alt+Q
        SetOptions(options);
        ASSERT_TRUE(SaveSettings());

        TMainData stored;
        ASSERT_TRUE(stored.LoadAll());
        auto task = TMainData::NewTask();
        task->Name = "Keyed";
        TSourceFolder source;
        source.Folder = root_ + "src/";
        task->SourceFolders.push_back(source);
        task->DestLocal = root_ + "dst/";
        task->HotKey = 0x2000 | 0x75;  // Shift+F6
        task->HotKeyBringToFront = true;
        taskId_ = stored.AddTask(std::move(task)).ID;
        std::string error;
        ASSERT_TRUE(stored.SaveAll(&error)) << error;
    }
    void TearDown() override {
        program_.reset();
        MainData().Tasks.clear();
        SettingsStore::Instance().DeleteKey(std::string(kSettingsRoot) + "\\Tasks");
        SetOptions(TOptions{});
        SaveSettings();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void StartProgram() {
        ProgramHost::WindowHooks window;
        window.Show = [this] { ++shows_; };
        program_ = std::make_unique<ProgramHost>(loop_, host_, window);
        std::string error;
        ASSERT_TRUE(program_->BecomeTheRunningCopy(&error)) << error;
        ASSERT_TRUE(program_->Start(&error)) << error;
    }

    FakeHotKeyRegistrar keys_;
    ManualMainThread loop_;
    HeadlessAppHost host_;
    std::unique_ptr<ProgramHost> program_;
    std::string root_, taskId_;
    int shows_ = 0;
};

TEST_F(ProgramHotKeysTest, KeysAreRegisteredAtStartAndPressesDoWhatTheyAreFor) {
    StartProgram();
    using Chord = FakeHotKeyRegistrar::Chord;
    EXPECT_EQ(keys_.Registered[0], (Chord{0x75, kHotKeyShift}));
    EXPECT_EQ(keys_.Registered[kShowWindowHotKeyId], (Chord{'Q', kHotKeyCtrl | kHotKeyAlt}));

    program_->HotKeyPressed(kShowWindowHotKeyId);
    EXPECT_EQ(shows_, 1);

    program_->HotKeyPressed(0);
    EXPECT_EQ(shows_, 2);  // the task asks to bring the window forward
    TTask* task = MainData().FindById(taskId_);
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(task->ManualRun);
    loop_.processUntil([task] { return !task->Running && !task->Thread; });
    EXPECT_TRUE(fs::exists(root_ + "dst/a.txt"));

    // The preferences switch the show-window key off: it is released.
    TOptions options = *Options();
    options.Startup.StartupHotKeyUse = false;
    SetOptions(options);
    program_->RegisterShowWindowHotKey();
    EXPECT_EQ(keys_.Registered.count(kShowWindowHotKeyId), 0u);
}

TEST_F(ProgramHotKeysTest, ShowWindowKeyHeldElsewhereStaysUnregistered) {
    keys_.HeldElsewhere.insert({'Q', kHotKeyCtrl | kHotKeyAlt});
    StartProgram();
    EXPECT_EQ(keys_.Registered.count(kShowWindowHotKeyId), 0u);
    EXPECT_EQ(keys_.Registered.count(0), 1u);  // the task's key is not affected
}

}  // namespace
}  // namespace qb
