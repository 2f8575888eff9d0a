#pragma once
// When a schedule rule will start its task next: the same answer the scheduler acts on,
// for showing the user before the rule is saved.

#include <vector>

#include "model/task/ScheduleRules.h"

namespace qb {

// A run found more than this late is skipped when the task skips missed runs.
constexpr int kMissedRunSeconds = 60;

// Up to `count` start times of `rule`, earliest first, for a task that last ran at
// `lastRun`, seen at `now`. A time rule overdue at `now` starts at `now`, unless it is
// more than a minute late and `skipMissed` is set: then that run is skipped and the
// list continues from `now`. Each later time follows from the one before as if the task
// had started then. Empty for a disabled rule, an event rule and a rule that never fires.
std::vector<TDateTime> NextRunTimes(const TTaskScheduleItem& rule, TDateTime lastRun, TDateTime now,
                                    bool skipMissed, int count);

}  // namespace qb
