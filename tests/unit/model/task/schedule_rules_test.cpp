// Next run and due decision of schedule rules, as tables of (rule, LastRun, now).
// Date-times are local wall-clock values (TZ=Europe/Berlin from the test main).

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "model/task/ScheduleRules.h"

namespace qb {
namespace {

using Rule = TTaskScheduleItem;

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDateTime(y, mo, d, h, mi, s, ms);
}
constexpr TDateTime kNineAm = 0.375;

std::string Show(TDateTime value) {
    if (SameDateTime(value, kNeverRun)) return "never";
    return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value);
}

// Rule builders: each starts from the editor's defaults of a new rule.
Rule Make(TScheduleKind kind, const std::function<void(Rule&)>& adjust = {}) {
    Rule rule(At(2024, 1, 1));
    rule.Kind = kind;
    if (adjust) adjust(rule);
    return rule;
}
void SetDays(Rule& r, bool Rule::*const (&days)[7], const std::string& mask) {
    for (int i = 0; i < 7; ++i) r.*days[i] = mask[i] == 'x';
}
constexpr bool Rule::*const kDaily[7] = {
    &Rule::DailyMondays, &Rule::DailyTuesdays,  &Rule::DailyWednesdays, &Rule::DailyThursdays,
    &Rule::DailyFridays, &Rule::DailySaturdays, &Rule::DailySundays};
constexpr bool Rule::*const kWeekly[7] = {
    &Rule::WeeklyMondays, &Rule::WeeklyTuesdays,  &Rule::WeeklyWednesdays, &Rule::WeeklyThursdays,
    &Rule::WeeklyFridays, &Rule::WeeklySaturdays, &Rule::WeeklySundays};
constexpr bool Rule::*const kMonths[12] = {
    &Rule::MonthlyJanuary, &Rule::MonthlyFebruary, &Rule::MonthlyMarch,
    &Rule::MonthlyApril,   &Rule::MonthlyMay,      &Rule::MonthlyJune,
    &Rule::MonthlyJuly,    &Rule::MonthlyAugust,   &Rule::MonthlySeptember,
    &Rule::MonthlyOctober, &Rule::MonthlyNovember, &Rule::MonthlyDecember};

// "MTWTFSS" positions: 'x' = allowed, anything else = clear.
Rule Daily(TEveryNumDays every, const std::string& days, bool startAtNine = true) {
    return Make(skDaily, [&](Rule& r) {
        r.DailyEveryNumDays = every;
        SetDays(r, kDaily, days);
        r.DailyUseStartTime = startAtNine;
    });
}
Rule Weekly(TEveryNumWeek every, const std::string& days) {
    return Make(skWeekly, [&](Rule& r) {
        r.WeeklyEveryNumWeek = every;
        SetDays(r, kWeekly, days);
        r.WeeklyUseStartTime = true;
    });
}
// Months as "JFMAMJJASOND" positions.
void SetMonths(Rule& r, const std::string& months) {
    for (int i = 0; i < 12; ++i) r.*kMonths[i] = months[i] == 'x';
}
Rule DayOfMonth(TMonthDayNumber day, const std::string& months = "xxxxxxxxxxxx") {
    return Make(skMonthly, [&](Rule& r) {
        r.MonthlyKind = mkEveryDay;
        r.MonthlyEveryNumDay = day;
        SetMonths(r, months);
        r.MonthlyUseStartTime = true;
    });
}
Rule WhichDay(TWhichWeek which, TWeekDay weekday, const std::string& months = "xxxxxxxxxxxx") {
    return Make(skMonthly, [&](Rule& r) {
        r.MonthlyKind = mkWhichDay;
        r.MonthlyWhichDayType = which;
        r.MonthlyWhichDayWeek = weekday;
        SetMonths(r, months);
        r.MonthlyUseStartTime = true;
    });
}
Rule Once(TDateTime day, bool useStartTime) {
    return Make(skOnce, [&](Rule& r) {
        r.OnceRunDate = day + 0.7;  // a time of day in the date field is ignored
        r.OnceUseStartTime = useStartTime;
        r.OnceStartTime = 40000 + 14.5 / 24;  // only the time of day counts: 14:30
    });
}

class ScheduleRulesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ::tzset(); }
};

struct NextRunCase {
    const char* name;
    Rule rule;
    TDateTime lastRun;
    TDateTime expected;
};

TEST_F(ScheduleRulesTest, NextRunTimeOfEveryKind) {
    const std::vector<NextRunCase> cases{
        // Intervals count from the last start, so they drift by the tick delay.
        {"minutes from the last start", Make(skMinutelly), At(2024, 5, 6, 10, 0, 5),
         At(2024, 5, 6, 10, 30, 5)},
        {"hours from the last start", Make(skHourly), At(2024, 5, 6, 10, 0, 5),
         At(2024, 5, 6, 12, 0, 5)},
        {"hours across the year end", Make(skHourly), At(2024, 12, 31, 23, 30),
         At(2025, 1, 1, 1, 30)},
        {"never ran: minutes from 1899-12-30", Make(skMinutelly), 0, At(1899, 12, 30, 0, 30)},

        // Daily: the last run's date plus the interval, at the start time or midnight.
        {"daily at nine", Daily(ed1st, "xxxxxxx"), At(2024, 5, 6, 9, 0, 3), At(2024, 5, 7, 9)},
        {"daily at midnight", Daily(ed1st, "xxxxxxx", false), At(2024, 5, 6, 15), At(2024, 5, 7)},
        {"every 3rd day over 29 Feb", Daily(ed3rd, "xxxxxxx"), At(2024, 2, 27, 9),
         At(2024, 3, 1, 9)},
        {"every 3rd day, no leap day", Daily(ed3rd, "xxxxxxx"), At(2023, 2, 27, 9),
         At(2023, 3, 2, 9)},
        {"every 14th day", Daily(ed14th, "xxxxxxx"), At(2024, 12, 25, 9), At(2025, 1, 8, 9)},
        // A cleared weekend is skipped whole: Saturday goes on to Monday, not to the
        // cleared Sunday.
        {"weekdays only, Friday -> Monday", Daily(ed1st, "xxxxx.."), At(2024, 5, 10, 9),
         At(2024, 5, 13, 9)},
        {"weekdays only, Saturday -> Monday", Daily(ed1st, "xxxxx.."), At(2024, 5, 11, 9),
         At(2024, 5, 13, 9)},
        {"every 2nd day on Mon, Wed, Fri", Daily(ed2nd, "x.x.x.."), At(2024, 5, 10, 9),
         At(2024, 5, 13, 9)},
        {"daily with no day allowed", Daily(ed1st, "......."), At(2024, 5, 6), kNeverRun},
        {"daily start in the hour skipped by DST",
         Make(skDaily,
              [](Rule& r) {
                  r.DailyUseStartTime = true;
                  r.DailyStartTime = EncodeTime(2, 30, 0, 0);
              }),
         At(2024, 3, 30, 2, 30), At(2024, 3, 31, 2, 30)},

        // Weekly: the remaining allowed days of the last run's week (Monday first),
        // then the first allowed day of the week the interval later.
        {"every week on Monday", Weekly(ew1st, "x......"), At(2024, 5, 6, 9, 0, 3),
         At(2024, 5, 13, 9)},
        {"Mon, Wed, Fri from Monday", Weekly(ew1st, "x.x.x.."), At(2024, 5, 6, 9),
         At(2024, 5, 8, 9)},
        {"Mon, Wed, Fri from Friday", Weekly(ew1st, "x.x.x.."), At(2024, 5, 10, 9),
         At(2024, 5, 13, 9)},
        {"every 2nd week from Friday", Weekly(ew2nd, "x.x.x.."), At(2024, 5, 10, 9),
         At(2024, 5, 20, 9)},
        {"every 2nd week on Monday", Weekly(ew2nd, "x......"), At(2024, 5, 6, 9),
         At(2024, 5, 20, 9)},
        {"Sunday ends the week", Weekly(ew1st, "......x"), At(2024, 5, 12, 9), At(2024, 5, 19, 9)},
        {"Monday rule after a Tuesday run", Weekly(ew1st, "x......"), At(2024, 5, 7, 9),
         At(2024, 5, 13, 9)},
        {"weekly across the year end", Weekly(ew1st, "x......"), At(2024, 12, 30, 9),
         At(2025, 1, 6, 9)},
        {"every 10th week", Weekly(ew10th, "....x.."), At(2024, 5, 10, 9), At(2024, 7, 19, 9)},
        {"weekly with no day", Weekly(ew1st, "......."), At(2024, 5, 6), kNeverRun},

        // Monthly on a day number.
        {"15th after a run on the 15th", DayOfMonth(nd15th), At(2024, 1, 15, 9, 0, 5),
         At(2024, 2, 15, 9)},
        {"15th after an early run", DayOfMonth(nd15th), At(2024, 1, 10, 9), At(2024, 1, 15, 9)},
        // A run made up late must not cost the next month its run.
        {"1st after a late run on the 2nd", DayOfMonth(nd1st), At(2024, 2, 2, 9),
         At(2024, 3, 1, 9)},
        {"31st skips February", DayOfMonth(nd31th), At(2024, 1, 31, 9), At(2024, 3, 31, 9)},
        {"31st, only April: its last day", DayOfMonth(nd31th, "...x........"), At(2024, 1, 31, 9),
         At(2024, 4, 30, 9)},
        {"31st, only May: no drift to the 30th", DayOfMonth(nd31th, "....x......."),
         At(2024, 1, 31, 9), At(2024, 5, 31, 9)},
        {"29th in a leap year", DayOfMonth(nd29th), At(2024, 1, 29, 9), At(2024, 2, 29, 9)},
        {"29th without a leap day", DayOfMonth(nd29th), At(2023, 1, 29, 9), At(2023, 3, 29, 9)},
        {"29th, only February, leap", DayOfMonth(nd29th, ".x.........."), At(2023, 3, 1, 9),
         At(2024, 2, 29, 9)},
        {"29th, only February, common", DayOfMonth(nd29th, ".x.........."), At(2024, 3, 1, 9),
         At(2025, 2, 28, 9)},
        {"29th, only February, 2100", DayOfMonth(nd29th, ".x.........."), At(2099, 3, 1, 9),
         At(2100, 2, 28, 9)},
        {"31st across the year end", DayOfMonth(nd31th), At(2024, 12, 31, 9), At(2025, 1, 31, 9)},
        {"only December", DayOfMonth(nd1st, "...........x"), At(2024, 12, 1, 9),
         At(2025, 12, 1, 9)},
        {"monthly with no month", DayOfMonth(nd1st, "............"), At(2024, 1, 1), kNeverRun},

        // Monthly on a weekday of a given week.
        {"last Friday after last Friday's run", WhichDay(wwLast, wdFriday),
         At(2024, 3, 29, 9, 0, 5), At(2024, 4, 26, 9)},
        {"last Friday after an earlier run", WhichDay(wwLast, wdFriday), At(2024, 3, 10, 9),
         At(2024, 3, 29, 9)},
        {"second Monday after the 20th", WhichDay(wwSecond, wdMonday), At(2024, 5, 20, 9),
         At(2024, 6, 10, 9)},
        {"first Monday on the 1st", WhichDay(wwFirst, wdMonday), At(2023, 12, 15, 9),
         At(2024, 1, 1, 9)},
        {"first Monday, run earlier that day", WhichDay(wwFirst, wdMonday), At(2024, 2, 5, 8),
         At(2024, 2, 5, 9)},
        // A run at the very start time has happened: the rule moves on, not due twice.
        {"first Monday, run at the start time", WhichDay(wwFirst, wdMonday), At(2024, 2, 5, 9),
         At(2024, 3, 4, 9)},
        {"last Sunday on the month's last day", WhichDay(wwLast, wdSunday), At(2024, 3, 1, 9),
         At(2024, 3, 31, 9)},
        {"fourth Sunday, only February", WhichDay(wwFourth, wdSunday, ".x.........."),
         At(2024, 3, 1, 9), At(2025, 2, 23, 9)},
        {"never ran: first Monday of 1900", WhichDay(wwFirst, wdMonday), 0, At(1900, 1, 1, 9)},
        {"which day with no month", WhichDay(wwFirst, wdMonday, "............"), 0, kNeverRun},

        // Once: the date of the once date, at the start time or midnight.
        {"once at its start time", Once(At(2024, 6, 1), true), 0, At(2024, 6, 1, 14, 30)},
        {"once at midnight", Once(At(2024, 6, 1), false), At(2024, 6, 1, 3), At(2024, 6, 1)},

        // Event rules and disabled rules have no time.
        {"system startup", Make(skAtSystemStartup), 0, kNeverRun},
        {"program startup", Make(skAtProgramStartup), 0, kNeverRun},
        {"system shutdown", Make(skAtSystemShutdown), 0, kNeverRun},
        {"disabled", Make(skMinutelly, [](Rule& r) { r.Enabled = false; }), 0, kNeverRun},

        // A damaged LastRun counts as "never ran": due once, and the run repairs it.
        {"LastRun not a number", Daily(ed1st, "xxxxxxx"), std::numeric_limits<double>::quiet_NaN(),
         At(1899, 12, 31, 9)},
        {"LastRun beyond the calendar", Daily(ed1st, "xxxxxxx"), 1e300, At(1899, 12, 31, 9)},
        {"damaged start time reads as midnight",
         Make(skDaily,
              [](Rule& r) {
                  r.DailyUseStartTime = true;
                  r.DailyStartTime = std::numeric_limits<double>::infinity();
              }),
         At(2024, 5, 6, 9), At(2024, 5, 7)},
    };
    for (const NextRunCase& c : cases) {
        const TDateTime got = c.rule.NextRunTime(c.lastRun);
        EXPECT_TRUE(SameDateTime(got, c.expected))
            << c.name << ": got " << Show(got) << ", expected " << Show(c.expected);
    }
}

struct DueCase {
    const char* name;
    Rule rule;
    TDateTime lastRun;
    TDateTime now;
    bool due;
};

TEST_F(ScheduleRulesTest, IsDue) {
    const TDateTime ms = kOneMs;
    const Rule onceJune = Once(At(2024, 6, 1), true);  // 2024-06-01 14:30
    const std::vector<DueCase> cases{
        {"never ran: due at once", Daily(ed1st, "xxxxxxx"), 0, At(2024, 5, 6, 8), true},
        {"never ran, monthly", WhichDay(wwLast, wdFriday), 0, At(2024, 5, 6, 8), true},
        {"hourly before its time", Make(skHourly), At(2024, 5, 6, 10, 0, 5),
         At(2024, 5, 6, 12, 0, 4), false},
        {"hourly at its time", Make(skHourly), At(2024, 5, 6, 10, 0, 5), At(2024, 5, 6, 12, 0, 5),
         true},
        {"less than 1 ms early counts as on time", Make(skHourly), At(2024, 5, 6, 10),
         At(2024, 5, 6, 12) - 0.6 * ms, true},
        {"2 ms early is early", Make(skHourly), At(2024, 5, 6, 10), At(2024, 5, 6, 12) - 2 * ms,
         false},
        {"every 0 minutes: due on every tick",
         Make(skMinutelly, [](Rule& r) { r.MinutellyValue = 0; }), At(2024, 5, 6, 10),
         At(2024, 5, 6, 10), true},
        {"daily next morning", Daily(ed1st, "xxxxxxx"), At(2024, 5, 6, 9, 0, 3), At(2024, 5, 7, 9),
         true},
        {"daily same evening", Daily(ed1st, "xxxxxxx"), At(2024, 5, 6, 9, 0, 3),
         At(2024, 5, 6, 23, 59, 59), false},
        {"missed days give one run", Daily(ed1st, "xxxxxxx"), At(2024, 5, 1, 9), At(2024, 5, 20, 9),
         true},
        {"weekly without days", Weekly(ew1st, "......."), 0, At(2024, 5, 6), false},
        {"monthly without months", DayOfMonth(nd1st, "............"), 0, At(2024, 5, 6), false},
        {"disabled", Make(skMinutelly, [](Rule& r) { r.Enabled = false; }), 0, At(2024, 5, 6),
         false},
        {"event rule", Make(skAtProgramStartup), 0, At(2024, 5, 6), false},
        {"now not a number", Make(skMinutelly), 0, std::numeric_limits<double>::quiet_NaN(), false},

        // Once: on its own day from its start time until it has run, never made up.
        {"once, before its time", onceJune, At(2024, 5, 1), At(2024, 6, 1, 14, 29), false},
        {"once, at its time", onceJune, At(2024, 5, 1), At(2024, 6, 1, 14, 30), true},
        {"once, late that evening", onceJune, At(2024, 5, 1), At(2024, 6, 1, 23, 59, 59), true},
        {"once, never ran", onceJune, 0, At(2024, 6, 1, 15), true},
        {"once, the next day", onceJune, At(2024, 5, 1), At(2024, 6, 2, 0, 1), false},
        {"once, already ran", onceJune, At(2024, 6, 1, 14, 30, 2), At(2024, 6, 1, 14, 35), false},
        {"once, ran that morning", onceJune, At(2024, 6, 1, 8), At(2024, 6, 1, 15), false},
        {"once, LastRun after now", onceJune, At(2024, 6, 5), At(2024, 6, 1, 15), false},
        {"once on 1899-12-30", Make(skOnce, [](Rule& r) { r.OnceRunDate = 0; }), 0,
         At(2024, 6, 1, 15), false},
    };
    for (const DueCase& c : cases)
        EXPECT_EQ(c.rule.IsDue(c.lastRun, c.now), c.due)
            << c.name << " (next " << Show(c.rule.NextRunTime(c.lastRun)) << ")";
}

// The scheduler ticks every five seconds of real time and a start sets LastRun to the
// tick's local time. Walking real instants through a DST change shows each rule runs
// as often as its wall-clock pattern says, and never twice in the repeated hour.
struct TickRun {
    std::vector<TDateTime> localTimes;
    std::vector<std::int64_t> instants;
};

TickRun TickThroughLocalDay(const Rule& rule, TDateTime lastRun, int y, int mo, int d) {
    TickRun runs;
    const TDateTime day = At(y, mo, d);
    const std::int64_t from = DateTimeToUnix(day);
    const std::int64_t to = DateTimeToUnix(day + 1);
    for (std::int64_t instant = from; instant < to; instant += 5) {
        const TDateTime now = UnixToDateTime(instant);
        if (!rule.IsDue(lastRun, now)) continue;
        lastRun = now;
        runs.localTimes.push_back(now);
        runs.instants.push_back(instant);
    }
    return runs;
}

TEST_F(ScheduleRulesTest, DaylightSavingDaysRunDailyRuleOnce) {
    Rule at0230 = Make(skDaily, [](Rule& r) {
        r.DailyUseStartTime = true;
        r.DailyStartTime = EncodeTime(2, 30, 0, 0);
    });
    // Spring: 02:30 does not exist; the rule runs when the clocks jump to 03:00.
    TickRun spring = TickThroughLocalDay(at0230, At(2024, 3, 30, 2, 30), 2024, 3, 31);
    ASSERT_EQ(spring.localTimes.size(), 1u);
    EXPECT_EQ(Show(spring.localTimes[0]), "2024-03-31 03:00:00.000");
    // Autumn: 02:30 comes twice; the rule runs at the first one only.
    TickRun autumn = TickThroughLocalDay(at0230, At(2024, 10, 26, 2, 30), 2024, 10, 27);
    ASSERT_EQ(autumn.localTimes.size(), 1u);
    EXPECT_EQ(Show(autumn.localTimes[0]), "2024-10-27 02:30:00.000");
}

TEST_F(ScheduleRulesTest, DaylightSavingDaysKeepHourlyRuleApart) {
    Rule hourly = Make(skHourly, [](Rule& r) { r.HourlyValue = 1; });
    struct Day {
        int month, day;
        std::size_t runs;
    };
    // The 23-hour spring day and the 25-hour autumn day: one run per wall-clock hour
    // that exists, and at least one real hour between runs.
    for (const Day& d : {Day{3, 31, 23}, Day{10, 27, 24}}) {
        TickRun runs =
            TickThroughLocalDay(hourly, At(2024, d.month, d.day) - 1.0 / 24, 2024, d.month, d.day);
        EXPECT_EQ(runs.localTimes.size(), d.runs) << d.month << "/" << d.day;
        for (std::size_t i = 1; i < runs.instants.size(); ++i)
            EXPECT_GE(runs.instants[i] - runs.instants[i - 1], 3600)
                << "runs at " << Show(runs.localTimes[i - 1]) << " and "
                << Show(runs.localTimes[i]);
    }
}

TEST_F(ScheduleRulesTest, NewRuleDefaults) {
    const Rule rule(At(2024, 1, 31, 10, 15));
    EXPECT_TRUE(rule.Enabled);
    EXPECT_EQ(rule.Kind, skHourly);
    EXPECT_EQ(rule.MinutellyValue, 30);
    EXPECT_EQ(rule.HourlyValue, 2);
    EXPECT_EQ(rule.AtSystemStartupWaitSecValue, 90);
    EXPECT_EQ(rule.AtProgramStartupWaitSecValue, 30);
    EXPECT_FALSE(rule.SystemShutdownLimitExecTime);
    EXPECT_EQ(rule.SystemShutdownMaxSec, 180);
    for (TDateTime start :
         {rule.DailyStartTime, rule.WeeklyStartTime, rule.MonthlyStartTime, rule.OnceStartTime})
        EXPECT_EQ(Show(start), "1899-12-30 09:00:00.000");
    // One calendar month on, clamped to the shorter month.
    EXPECT_EQ(Show(rule.OnceRunDate), "2024-02-29 10:15:00.000");
    // The clock-reading constructor takes today (either side of a midnight in between).
    const TDateTime before = Now();
    const Rule fresh;
    const TDateTime after = Now();
    EXPECT_GE(fresh.OnceRunDate, IncMonth(before, 1) - kOneMs);
    EXPECT_LE(fresh.OnceRunDate, IncMonth(after, 1) + kOneMs);
}

}  // namespace
}  // namespace qb
