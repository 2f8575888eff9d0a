#pragma once
// What the task list shows of a run in progress. The worker thread of a run implements
// it; the task only reads it, so the model needs nothing of the run engine.

#include <cstdint>
#include <string>

namespace qb {

class TaskRunView {
  public:
    struct Snapshot {
        std::string StatusText;  // the current status line
        std::uint64_t ProgressDone = 0;
        std::uint64_t ProgressTotal = 0;  // 0: no total known, no percentage shown
        bool Suspended = false;
    };

    virtual ~TaskRunView() = default;
    // A consistent copy, safe to take on the user-interface thread while the run works.
    virtual Snapshot RunSnapshot() const = 0;
};

// Watches a task's folders and starts it when they change. The folder monitor of the
// scheduling layer implements it; the task tells it which folders to watch.
class TaskFolderWatcher {
  public:
    virtual ~TaskFolderWatcher() = default;
    virtual void StopWatches() = 0;
    virtual void AddWatch(const std::string& folder, bool includeSubfolders) = 0;
};

}  // namespace qb
