// The next-runs preview of the rule editor and `schedule list`: the times the scheduler
// will start the task, with overdue and missed runs treated as the scheduler treats them.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "model/task/ScheduleNextRuns.h"

namespace qb {
namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDateTime(y, mo, d, h, mi, s, 0);
}

// Joins the times as "dd hh:nn" separated by ", ". No times gives an empty string, which is what
// the cases without runs expect.
std::string Show(const std::vector<TDateTime>& times) {
    std::string text;
    for (TDateTime t : times) text += (text.empty() ? "" : ", ") + FormatDateTime("dd hh:nn", t);
    return text;
}

// rule tweaks a freshly built rule, lastRun 0 stands for a rule that never ran, and count caps how
// many times are listed.
struct Case {
    const char* name;
    std::function<void(TTaskScheduleItem&)> rule;
    TDateTime lastRun, now;
    bool skipMissed;
    int count;
    const char* expected;
};

TEST(ScheduleNextRuns, Table) {
    // A fixed now of 2026-03-10 12:00 keeps every expected list independent of the real clock.
    const TDateTime now = At(2026, 3, 10, 12, 0);
    auto daily2am = [](TTaskScheduleItem& r) {
        r.Kind = skDaily;
        r.DailyUseStartTime = true;
        r.DailyStartTime = EncodeTime(2, 0, 0, 0);
    };
    // Hourly example: a last run at 11:00 with a value of 3 gives 14:00, 17:00 and 20:00. A last
    // run at 10:59:30 plus one hour is 11:59:30, only 30 s before now, so the first time listed is
    // 12:00 and the next is 13:00.
    const std::vector<Case> cases = {
        {"a new daily rule skips the missed run and starts tomorrow", daily2am, 0, now, true, 3,
         "11 02:00, 12 02:00, 13 02:00"},
        {"without skipping, an overdue rule runs at once", daily2am, 0, now, false, 2,
         "10 12:00, 11 02:00"},
        {"ran today: tomorrow", daily2am, At(2026, 3, 10, 2, 0), now, true, 1, "11 02:00"},
        {"hourly from the last run", [](TTaskScheduleItem& r) { r.HourlyValue = 3; },
         At(2026, 3, 10, 11, 0), now, true, 3, "10 14:00, 10 17:00, 10 20:00"},
        {"less than a minute late still runs", [](TTaskScheduleItem& r) { r.HourlyValue = 1; },
         At(2026, 3, 10, 10, 59, 30), now, true, 2, "10 12:00, 10 13:00"},
        {"a once rule fires once",
         [](TTaskScheduleItem& r) {
             r.Kind = skOnce;
             r.OnceRunDate = At(2026, 3, 12);
             r.OnceUseStartTime = true;
             r.OnceStartTime = EncodeTime(8, 30, 0, 0);
         },
         0, now, true, 5, "12 08:30"},
        {"a once rule of a past day never fires",
         [](TTaskScheduleItem& r) {
             r.Kind = skOnce;
             r.OnceRunDate = At(2026, 3, 9);
         },
         0, now, true, 5, ""},
        {"event rules have no times", [](TTaskScheduleItem& r) { r.Kind = skAtProgramStartup; }, 0,
         now, true, 5, ""},
        {"a disabled rule has no times",
         [daily2am](TTaskScheduleItem& r) {
             daily2am(r);
             r.Enabled = false;
         },
         0, now, true, 5, ""},
    };
    for (const Case& c : cases) {
        // The rule is built with now as its creation date, and its kind defaults to hourly, which
        // is why the hourly cases set only HourlyValue.
        TTaskScheduleItem rule(now);
        c.rule(rule);
        EXPECT_EQ(Show(NextRunTimes(rule, c.lastRun, c.now, c.skipMissed, c.count)), c.expected)
            << c.name;
    }
}

}  // namespace
}  // namespace qb
