#pragma once
// Stale backups: a task whose "StaleAfterDays" is set and that has had no successful run
// for that many days. `status` reports it; the daemon and the desktop program raise the
// task's warning alerts for it once a day while it holds.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/DateTime.h"
#include "engine/history/RunHistory.h"

namespace qb {

class TTask;

// Since when `task` has gone without a successful run: the end of its last good run,
// or, when it never had one, its creation.
TDateTime LastSuccessOrCreation(const TTask& task, const std::optional<RunRecord>& lastGood);
// Whether `task` is stale at `now` (never for a task without the setting).
bool IsStale(const TTask& task, const std::optional<RunRecord>& lastGood, TDateTime now);
// The warning line: "No successful run for 9 days (the task warns after 7 days)."
std::string StaleWarningText(const TTask& task, const std::optional<RunRecord>& lastGood,
                             TDateTime now);

class StaleBackupWarnings {
  public:
    // Raises the warning alerts of a task with the given text (the run control's
    // RaiseWarning).
    using Warn = std::function<void(TTask&, const std::string&)>;

    explicit StaleBackupWarnings(Warn warn, std::string historyPath = RunHistory::DefaultPath());
    ~StaleBackupWarnings();

    // The scheduler tick, for each task: warns when the task is stale and was not warned
    // of it within the last day (the time of the last warning is kept in the history, so
    // a restart does not repeat it). A task's history is looked at once a minute at most.
    void Check(TTask& task, TDateTime now);

  private:
    Warn warn_;
    std::string historyPath_;
    std::unique_ptr<RunHistory> history_;
    std::map<std::string, TDateTime> nextLook_;  // by task ID
};

}  // namespace qb
