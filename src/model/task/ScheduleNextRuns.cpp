/*
 * Lists a schedule rule's upcoming start times. It asks the rule for its next run after the last
 * run, then either pulls an overdue first time to now or skips it. Each later time is chained
 * through NextRunTime from the time before it.
 */
#include "model/task/ScheduleNextRuns.h"

#include <cmath>

namespace qb {

namespace {

bool Never(TDateTime time) {
    // A non-finite value and anything at or past kNeverRun both mean the rule does not fire again.
    return !std::isfinite(time) || CompareDateTime(time, kNeverRun) >= 0;
}

}  // namespace

std::vector<TDateTime> NextRunTimes(const TTaskScheduleItem& rule, TDateTime lastRun, TDateTime now,
                                    bool skipMissed, int count) {
    std::vector<TDateTime> times;
    if (!rule.Enabled || rule.IsEventRule() || count <= 0) return times;
    TDateTime next = rule.NextRunTime(lastRun);
    if (Never(next)) return times;
    if (CompareDateTime(next, now) < 0) {
        // The lateness is rounded to whole milliseconds and then cut to whole seconds: a run due
        // 90 seconds before now gives 90, which is over the 60-second limit.
        const long long lateSeconds = std::llround((now - next) * kMsPerDay) / 1000;
        if (rule.Kind == skOnce) {
            // A once rule fires on its own day only.
            if (!rule.IsDue(lastRun, now)) return times;
            next = now;
        } else if (skipMissed && lateSeconds > kMissedRunSeconds) {
            next = rule.NextRunTime(now);
        } else {
            next = now;
        }
    }
    while (static_cast<int>(times.size()) < count && !Never(next)) {
        times.push_back(next);
        const TDateTime after = rule.NextRunTime(next);
        if (CompareDateTime(after, next) <= 0) break;  // a once rule: no second time
        next = after;
    }
    return times;
}

}  // namespace qb
