#pragma once
// Where the run control hands every ended run to the run history: the run's facts from
// the task's logger (start, lines, first error), the outcome's counts, and the number of
// runs per task the options keep.

#include <string>

#include "engine/history/RunHistory.h"

namespace qb {

class TTask;
struct RunOutcome;

// Main thread, after the run's last log line. `outcome` is null for a run that never
// began (refused after "Task started.", stopped while it waited in the queue). A history
// that cannot be written costs the run nothing: the reason becomes a warning line of the
// task's log.
void RecordRunInHistory(TTask& task, const std::string& trigger, RunResult result,
                        const RunOutcome* outcome);

// The result of a run that began and ended with `outcome`.
RunResult ResultOfOutcome(const RunOutcome& outcome);

}  // namespace qb
