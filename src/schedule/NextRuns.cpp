/*
 * Finds each task's soonest coming start by asking every rule for only its next time, given the
 * task's last run and skip-missed setting, then orders the tasks by it; the summary turns the
 * first few into one line.
 */
#include "schedule/NextRuns.h"

#include <algorithm>

#include "model/collection/TaskCollection.h"
#include "model/task/ScheduleNextRuns.h"
#include "model/task/Task.h"

namespace qb {

std::vector<TaskNextRun> NextRunsOf(const TMainData& tasks, TDateTime now) {
    std::vector<TaskNextRun> runs;
    for (const auto& task : tasks.Tasks) {
        // kNeverRun marks that no start was found; a task still at it is dropped below.
        TDateTime soonest = kNeverRun;
        for (const TTaskScheduleItem& rule : task->Schedule)
            for (TDateTime when :
                 NextRunTimes(rule, task->LastRun, now, task->ScheduleSkipMissed, 1))
                soonest = std::min(soonest, when);
        if (soonest < kNeverRun) runs.push_back({task.get(), soonest});
    }
    // Stable, so tasks due at the same moment keep their order in the collection.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const TaskNextRun& a, const TaskNextRun& b) { return a.When < b.When; });
    return runs;
}

std::string NextRunsSummary(const TMainData& tasks, TDateTime now, std::size_t shown) {
    const std::size_t count = tasks.Tasks.size();
    std::string text = std::to_string(count) + (count == 1 ? " task" : " tasks");
    const std::vector<TaskNextRun> runs = NextRunsOf(tasks, now);
    if (runs.empty()) return text + "; no time rules";
    text += "; next runs: ";
    for (std::size_t i = 0; i < runs.size() && i < shown; ++i) {
        if (i > 0) text += ", ";
        text += runs[i].Task->Name + " at " + FormatDateTime("yyyy-mm-dd hh:nn", runs[i].When);
    }
    // With five runs and shown 3, three names are listed and then ", ...".
    if (runs.size() > shown) text += ", ...";
    return text;
}

}  // namespace qb
