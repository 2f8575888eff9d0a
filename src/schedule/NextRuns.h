#pragma once
// When the time rules will start tasks next, as the scheduler will act on them: for the
// line the daemon writes when it starts.

#include <string>
#include <vector>

#include "common/DateTime.h"

namespace qb {

class TMainData;
class TTask;

struct TaskNextRun {
    const TTask* Task = nullptr;
    TDateTime When = 0;
};

// The next start of every task with an enabled time rule, earliest first.
std::vector<TaskNextRun> NextRunsOf(const TMainData& tasks, TDateTime now);

// "N tasks; next runs: NAME at yyyy-mm-dd hh:nn, ..." with at most `shown` runs, or
// "N tasks; no time rules".
std::string NextRunsSummary(const TMainData& tasks, TDateTime now, std::size_t shown);

}  // namespace qb
