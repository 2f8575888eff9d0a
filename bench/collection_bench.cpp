// Loading and saving a collection of 1,000 tasks, each with two source folders, two
// filters and a schedule rule, in a settings database of its own (a temporary folder).
// The program starts with these: load at start-up, save after every change.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "model/collection/TaskCollection.h"
#include "platform/SettingsStore.h"

namespace {

constexpr int kTasks = 1000;

class CollectionStore {
  public:
    CollectionStore() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qbbench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir_ = tmpl;
        ::setenv("QUILLBARROW_HOME", dir_.c_str(), 1);
        qb::SettingsStore::SetInstance(std::make_unique<qb::SettingsStore>(dir_ + "/settings.db"));
        qb::TMainData data;
        for (int i = 0; i < 10; ++i) data.Groups.push_back("Group " + std::to_string(i));
        for (int i = 0; i < kTasks; ++i) {
            qb::TTask& task = data.AddTask(qb::TMainData::NewTask());
            task.Name = "Task " + std::to_string(i);
            task.BelongToGroup = "Group " + std::to_string(i % 10);
            task.SourceFolders.push_back({"/home/user/Documents/" + std::to_string(i), "", true});
            task.SourceFolders.push_back({"/home/user/Pictures/" + std::to_string(i), "", false});
            task.Filters.emplace_back();
            task.Filters.back().FilterType = qb::fitExclude;
            task.Filters.back().fnWildcard = "*.tmp";
            task.Schedule.emplace_back();
            task.DestLocal = "/media/backup/" + std::to_string(i);
        }
        if (!data.SaveAll()) std::abort();
    }
    ~CollectionStore() {
        qb::SettingsStore::SetInstance(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

  private:
    std::string dir_;
};

void BM_LoadAll(benchmark::State& state) {
    CollectionStore store;
    for (auto _ : state) {
        qb::TMainData data;
        data.LoadAll();
        if (data.Tasks.size() != kTasks) state.SkipWithError("not every task was loaded");
        benchmark::DoNotOptimize(data.Tasks.data());
    }
}
BENCHMARK(BM_LoadAll)->Unit(benchmark::kMillisecond);

// The usual case: one task changed since the last save (after a run, an edit).
void BM_SaveAll(benchmark::State& state) {
    CollectionStore store;
    qb::TMainData data;
    data.LoadAll();
    for (auto _ : state) {
        data.Tasks.front()->LastRun += 1;  // as after a run: one task changed
        if (!data.SaveAll()) state.SkipWithError("the save failed");
    }
}
BENCHMARK(BM_SaveAll)->Unit(benchmark::kMillisecond);

// The worst case: every task changed since the last save (a run of every task, a restore).
void BM_SaveAllEveryTaskChanged(benchmark::State& state) {
    CollectionStore store;
    qb::TMainData data;
    data.LoadAll();
    for (auto _ : state) {
        for (const auto& task : data.Tasks) task->LastRun += 1;
        if (!data.SaveAll()) state.SkipWithError("the save failed");
    }
}
BENCHMARK(BM_SaveAllEveryTaskChanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
