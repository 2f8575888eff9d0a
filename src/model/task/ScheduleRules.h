#pragma once
// Schedule rules of a task: a time pattern (every N minutes or hours, daily, weekly,
// monthly, once) or an event (system start-up, program start-up, system shut-down).
// A time rule stores no "next run": its next run is always derived afresh from the
// task's LastRun, so a rule never piles up missed runs however long the program was
// not running. Nothing here reads the clock except the constructor (the default day of
// a once rule); the scheduler passes `now` in.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/DateTime.h"

namespace qb {

// The stored forms of these enumerations are their literal names ("skDaily", "nd21th").
enum TScheduleKind {
    skMinutelly,
    skHourly,
    skDaily,
    skWeekly,
    skMonthly,
    skAtSystemStartup,
    skAtProgramStartup,
    skAtSystemShutdown,
    skOnce
};

// clang-format off
// Every 1st .. 14th day.
enum TEveryNumDays {
    ed1st, ed2nd, ed3rd, ed4th, ed5th, ed6th, ed7th,
    ed8th, ed9th, ed10th, ed11th, ed12th, ed13th, ed14th
};

// Every 1st .. 10th week.
enum TEveryNumWeek { ew1st, ew2nd, ew3rd, ew4th, ew5th, ew6th, ew7th, ew8th, ew9th, ew10th };

enum TMonthlyKind { mkEveryDay, mkWhichDay };

// Day 1 .. 31 of the month; the value + 1 is the day number.
enum TMonthDayNumber {
    nd1st, nd2nd, nd3rd, nd4th, nd5th, nd6th, nd7th, nd8th, nd9th, nd10th,
    nd11th, nd12th, nd13th, nd14th, nd15th, nd16th, nd17th, nd18th, nd19th, nd20th,
    nd21th, nd22th, nd23th, nd24th, nd25th, nd26th, nd27th, nd28th, nd29th, nd30th,
    nd31th
};

enum TWhichWeek { wwFirst, wwSecond, wwThird, wwFourth, wwLast };

enum TWeekDay { wdMonday, wdTuesday, wdWednesday, wdThursday, wdFriday, wdSaturday, wdSunday };
// clang-format on

class TTaskScheduleItem {
  public:
    // The values a new rule gets in the schedule editor; a once rule defaults to the
    // same time one calendar month from now.
    TTaskScheduleItem();
    explicit TTaskScheduleItem(TDateTime now);

    bool Enabled = true;
    TScheduleKind Kind = skHourly;
    std::int32_t MinutellyValue = 30;
    std::int32_t HourlyValue = 2;

    TEveryNumDays DailyEveryNumDays = ed1st;
    bool DailyMondays = true;
    bool DailyTuesdays = true;
    bool DailyWednesdays = true;
    bool DailyThursdays = true;
    bool DailyFridays = true;
    bool DailySaturdays = true;
    bool DailySundays = true;
    bool DailyUseStartTime = false;
    TDateTime DailyStartTime = kNineOClock;  // only the time of day counts

    TEveryNumWeek WeeklyEveryNumWeek = ew1st;
    bool WeeklyMondays = true;
    bool WeeklyTuesdays = true;
    bool WeeklyWednesdays = true;
    bool WeeklyThursdays = true;
    bool WeeklyFridays = true;
    bool WeeklySaturdays = true;
    bool WeeklySundays = true;
    bool WeeklyUseStartTime = false;
    TDateTime WeeklyStartTime = kNineOClock;

    TMonthlyKind MonthlyKind = mkEveryDay;
    TMonthDayNumber MonthlyEveryNumDay = nd1st;
    TWhichWeek MonthlyWhichDayType = wwFirst;
    TWeekDay MonthlyWhichDayWeek = wdMonday;
    bool MonthlyJanuary = true;
    bool MonthlyFebruary = true;
    bool MonthlyMarch = true;
    bool MonthlyApril = true;
    bool MonthlyMay = true;
    bool MonthlyJune = true;
    bool MonthlyJuly = true;
    bool MonthlyAugust = true;
    bool MonthlySeptember = true;
    bool MonthlyOctober = true;
    bool MonthlyNovember = true;
    bool MonthlyDecember = true;
    bool MonthlyUseStartTime = false;
    TDateTime MonthlyStartTime = kNineOClock;

    bool AtSystemStartupWait = true;
    std::int32_t AtSystemStartupWaitSecValue = 90;
    bool AtProgramStartupWait = true;
    std::int32_t AtProgramStartupWaitSecValue = 30;
    bool SystemShutdownLimitExecTime = false;
    std::int32_t SystemShutdownMaxSec = 180;

    TDateTime OnceRunDate = 0;  // only the date counts; set by the constructors
    bool OnceUseStartTime = false;
    TDateTime OnceStartTime = kNineOClock;

    // Writes every field into `key` (a full key path such as
    // "\Software\...\Tasks\<ID>\AutoRun\Schedule\1"), creating the key. Write failures
    // leave the stored values as they were.
    void SaveToRegistry(const std::string& key) const;
    // Overwrites every field from `key`. A missing or unreadable flag, number or
    // date-time reads as false, 0 or 0.0; an unknown enumeration name as the last
    // literal of its type. A missing key therefore gives a once rule on 1899-12-30,
    // which is never due.
    void LoadFromRegistry(const std::string& key);

    // The next run for a task whose LastRun is `lastRun` (0 = never ran); kNeverRun for
    // a disabled rule, an event rule and a rule that allows no day or month.
    TDateTime NextRunTime(TDateTime lastRun) const;
    // Whether the rule wants the task started at `now`.
    bool IsDue(TDateTime lastRun, TDateTime now) const;
    // True for the start-up and shut-down rules, which act on events, not on times.
    bool IsEventRule() const;

    // The one-line description shown in the task's schedule list.
    std::string GetStrCaption() const;

    bool operator==(const TTaskScheduleItem& other) const = default;

  private:
    static constexpr TDateTime kNineOClock = 0.375;
};

// A task's rules in the order shown to the user and stored.
class TTaskScheduleList : public std::vector<TTaskScheduleItem> {
  public:
    using std::vector<TTaskScheduleItem>::vector;
};

// The list at `listKey` (the task key + "\AutoRun\Schedule"): every old subkey is
// deleted (values of the list key itself, such as "ScheduleSkipMissed", stay), then
// item i is written to the subkey named i+1.
void SaveScheduleList(const TTaskScheduleList& list, const std::string& listKey);
// Replaces `list` by the items stored at `listKey` in the numeric order of their subkey
// names ("2" before "10"); subkeys whose names are not numbers are ignored.
void LoadScheduleList(TTaskScheduleList& list, const std::string& listKey);

// Where the schedule editor parks the rule it edits, to restore it on Cancel.
std::string EditScheduleScratchKey();

// The captions under which the editor lists the kinds ("Within Minutes" ...).
const char* ScheduleKindCaption(TScheduleKind kind);

// One stored value of a rule: its value name and the field it holds. The table drives
// saving and loading and lets front ends get or set a rule's value by its stored name.
struct TScheduleEnumField {
    // The literal names in declaration order; an unknown name reads as the last.
    const std::vector<std::string>& (*Literals)();
    int (*Get)(const TTaskScheduleItem& item);
    void (*Set)(TTaskScheduleItem& item, int index);
};
struct TScheduleItemField {
    const char* Name;
    std::variant<bool TTaskScheduleItem::*, std::int32_t TTaskScheduleItem::*,
                 TDateTime TTaskScheduleItem::*, TScheduleEnumField>
        Member;
};
// Every stored value in the order it is written.
const std::vector<TScheduleItemField>& ScheduleItemFields();

}  // namespace qb
