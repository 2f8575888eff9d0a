#pragma once
// A run engine on a manual main loop for tests: a host that records what the engine
// asks of the user interface and answers from a script, a storage over real folders
// with hooks where a test wants to step in (block a run, stop it, look around inside
// it), and tasks over a fresh temporary folder tree.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeStorage.h"
#include "engine/log/TaskLogger.h"
#include "engine/run/TaskRunner.h"
#include "engine/run/TaskThread.h"
#include "host/HeadlessAppHost.h"
#include "host/ManualMainThread.h"
#include "model/settings/Settings.h"
#include "model/task/Task.h"

namespace qb::harness {

class RecordingHost : public AppHost {
  public:
    struct Question {
        TAlertKind Kind;
        std::string Buttons;
        std::string Text;
    };
    std::vector<Question> Questions;
    std::deque<std::int32_t> Answers;  // given in turn; 6 (Continue) once used up
    int StatusBarUpdates = 0;

    std::int32_t Ask(TTask&, TAlertKind kind, const std::string& text,
                     const std::string& buttons) override {
        Questions.push_back({kind, buttons, text});
        if (Answers.empty()) return arContinue;
        const std::int32_t answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    void ShowBalloon(const std::string&, const std::string&, HostMessageKind) override {}
    void PlaySound(const std::string&) override {}
    void ShowMessage(const std::string&, HostMessageKind) override {}
    void UpdateListView() override {}
    void CheckState() override {}
    void UpdateStatusBar(TTask&) override { ++StatusBarUpdates; }

    // The questions of the run's guards and the answer to all of them.
    std::vector<std::string> GuardQuestions;
    bool ConfirmGuards = false;
    bool ConfirmGuardedStep(TTask&, const std::string& question) override {
        GuardQuestions.push_back(question);
        return ConfirmGuards;
    }
};

// A gate a worker waits at until the test opens it.
class Gate {
  public:
    void Wait() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Blocks until a worker waits at the gate.
    void AwaitArrival() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return arrived_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool arrived_ = false;
};

// FakeStorage with places a test can step in; the hooks run on the worker.
struct StorageHooks {
    std::function<void(TaskRunServices&)> OnOpen;
    std::function<void(TaskRunServices&, const std::string&)> OnPutFile;
};

class HookedStorage : public fakes::FakeStorage {
  public:
    HookedStorage(TTask& task, TaskRunServices& run, std::shared_ptr<fakes::FakeStorageState> state,
                  std::shared_ptr<StorageHooks> hooks)
        : FakeStorage(task, run, std::move(state)), hooks_(std::move(hooks)) {}
    void Open() override {
        FakeStorage::Open();
        if (hooks_->OnOpen) hooks_->OnOpen(Run());
    }
    bool PutFile(const std::string& sourceFile) override {
        if (hooks_->OnPutFile) hooks_->OnPutFile(Run(), sourceFile);
        return FakeStorage::PutFile(sourceFile);
    }

  private:
    std::shared_ptr<StorageHooks> hooks_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class RunHarness : public ::testing::Test {
  protected:
    void SetUp() override {
        SetOptions(TOptions{});
        std::string pattern = (std::filesystem::temp_directory_path() / "qbrun-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Root = pattern + "/";
        Parts.MakeStorage = [this](TTask& task,
                                   TaskRunServices& run) -> std::unique_ptr<TCustomStorage> {
            return std::make_unique<HookedStorage>(task, run, Storage, Hooks);
        };
        Parts.LogOn = LogOnAsCurrentUserOnly;
        MakeRunner();
    }
    void TearDown() override {
        Runner.reset();
        Tasks.clear();
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
        SetOptions(TOptions{});
    }

    // (Re)makes the run control with the current Parts.
    void MakeRunner() {
        Runner.reset();
        Runner = std::make_unique<TaskRunner>(Loop, Host, Parts);
        Runner->OnRunFinished = [this](TTask& task, const RunOutcome& outcome) {
            Finished.push_back(task.Name);
            Outcomes[&task] = outcome;
        };
    }

    // A backup of Root/<name>/src into Root/<name>/dst with the include-all filter.
    TTask& NewTask(const std::string& name, TTaskAction action = taBackup) {
        auto task = std::make_unique<TTask>();
        task->Name = name;
        task->TaskAction = action;
        TSourceFolder source;
        source.Folder = Root + name + "/src/";
        task->SourceFolders.push_back(source);
        task->DestLocal = Root + name + "/dst/";
        task->Filters.push_back(TTaskFilterItem());
        std::filesystem::create_directories(source.Folder);
        Tasks.push_back(std::move(task));
        return *Tasks.back();
    }
    std::string Source(const TTask& task) const { return Root + task.Name + "/src/"; }
    std::string Destination(const TTask& task) const { return Root + task.Name + "/dst/"; }

    // Starts `task` and handles events until its run has ended; false when refused.
    bool RunToEnd(TTask& task, bool manual = true) {
        if (!Runner->Start(task, manual)) return false;
        Loop.processUntil([&] { return Outcomes.count(&task) != 0; });
        return true;
    }

    // The texts of the task's kept log lines, as the log file has them after the time.
    static std::vector<std::string> Log(const TTask& task) {
        std::vector<std::string> texts;
        if (task.Logger)
            for (const TLogItem& item : task.Logger->Items()) texts.push_back(item.Text);
        return texts;
    }
    static bool Logged(const TTask& task, const std::string& text) {
        for (const auto& line : Log(task))
            if (line == text) return true;
        return false;
    }
    static int IndexOf(const std::vector<std::string>& lines, const std::string& text) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == text) return static_cast<int>(i);
        return -1;
    }

    std::string Root;
    ManualMainThread Loop;
    RecordingHost Host;
    std::shared_ptr<fakes::FakeStorageState> Storage = std::make_shared<fakes::FakeStorageState>();
    std::shared_ptr<StorageHooks> Hooks = std::make_shared<StorageHooks>();
    TaskRunParts Parts;
    std::vector<std::unique_ptr<TTask>> Tasks;
    std::unique_ptr<TaskRunner> Runner;
    std::vector<std::string> Finished;
    std::map<const TTask*, RunOutcome> Outcomes;
};

}  // namespace qb::harness
