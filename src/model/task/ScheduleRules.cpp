/*
 * Works out a schedule rule's next start time from its last run, decides whether it is due, builds
 * its localized caption and stores it under a registry key. Calendar steps run on whole day
 * numbers. The start time of day is added only at the end, through AtTime, which also turns days
 * past the last usable day into kNeverRun. A single table, ScheduleItemFields, names each stored
 * value with a member pointer or an enumeration accessor; saving, loading and the text access in
 * ScheduleRuleText all walk that table, so a new stored value is added there once. Enumerations
 * are stored by literal name and read back by their position in the literal list.
 */
#include "model/task/ScheduleRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "common/Format.h"
#include "common/language.h"
#include "model/settings/ListKeys.h"
#include "model/settings/SafeRegistry.h"

namespace qb {

namespace {

using Item = TTaskScheduleItem;

// Whole days since 1899-12-30; every calendar step below works on these so that
// repeated steps never accumulate rounding in the time of day.
using DayNumber = std::int64_t;

// AtTime turns any day number above this into kNeverRun, so a rule whose next day would fall past
// the calendar stops rather than giving an unusable time.
constexpr DayNumber kLastUsableDay = 2958465;  // 9999-12-31

// ---------------------------------------------------------------------------
// Enumeration literals

// "ed1st", "ed2nd", "ed3rd", "ed4th" ... "ed21th": the names carry the English ordinal
// suffix only for 1 to 3, as the stored form has always had it.
std::string OrdinalSuffix(int n) {
    // Only 1, 2 and 3 get their own suffix. 21, 22 and 23 get "th" as well, so
    // OrdinalLiterals("nd", 31) yields "nd21th" and "nd22th".
    switch (n) {
        case 1:
            return "st";
        case 2:
            return "nd";
        case 3:
            return "rd";
        default:
            return "th";
    }
}

std::vector<std::string> OrdinalLiterals(const std::string& prefix, int count) {
    std::vector<std::string> names;
    // The literal at index i names the count i+1: "ew1st" is index 0. The enumeration value is
    // therefore the count minus one, which SetShorthand and NextDaily both rely on.
    for (int n = 1; n <= count; ++n) names.push_back(prefix + std::to_string(n) + OrdinalSuffix(n));
    return names;
}

const std::vector<std::string>& KindLiterals() {
    // The order matters. A literal's position is the enumeration value that GetEnum and SetEnum
    // convert to and from, and ScheduleKindCaption indexes its captions in the same order.
    static const std::vector<std::string> names{
        "skMinutelly",        "skHourly",           "skDaily",
        "skWeekly",           "skMonthly",          "skAtSystemStartup",
        "skAtProgramStartup", "skAtSystemShutdown", "skOnce"};
    return names;
}
const std::vector<std::string>& EveryNumDaysLiterals() {
    static const std::vector<std::string> names = OrdinalLiterals("ed", 14);
    return names;
}
const std::vector<std::string>& EveryNumWeekLiterals() {
    static const std::vector<std::string> names = OrdinalLiterals("ew", 10);
    return names;
}
const std::vector<std::string>& MonthlyKindLiterals() {
    static const std::vector<std::string> names{"mkEveryDay", "mkWhichDay"};
    return names;
}
const std::vector<std::string>& MonthDayNumberLiterals() {
    static const std::vector<std::string> names = OrdinalLiterals("nd", 31);
    return names;
}
const std::vector<std::string>& WhichWeekLiterals() {
    static const std::vector<std::string> names{"wwFirst", "wwSecond", "wwThird", "wwFourth",
                                                "wwLast"};
    return names;
}
const std::vector<std::string>& WeekDayLiterals() {
    static const std::vector<std::string> names{
        "wdMonday", "wdTuesday", "wdWednesday", "wdThursday", "wdFriday", "wdSaturday", "wdSunday"};
    return names;
}

// GetEnum, SetEnum and EnumOf bind one enumeration member at compile time into plain function
// pointers. That lets TScheduleEnumField sit in the field table next to the member pointers of the
// other types.
template <auto Member>
int GetEnum(const Item& item) {
    return static_cast<int>(item.*Member);
}
template <auto Member>
void SetEnum(Item& item, int index) {
    using E = std::remove_cvref_t<decltype(item.*Member)>;
    // The index is cast as given; every caller in this file passes a position inside the type's
    // literal list.
    item.*Member = static_cast<E>(index);
}
template <auto Member>
TScheduleEnumField EnumOf(const std::vector<std::string>& (*literals)()) {
    return TScheduleEnumField{literals, &GetEnum<Member>, &SetEnum<Member>};
}

// An unknown or missing name reads as the last literal of the type.
int LiteralIndex(const std::vector<std::string>& literals, const std::string& name) {
    for (std::size_t i = 0; i < literals.size(); ++i)
        if (literals[i] == name) return static_cast<int>(i);
    // Each literal list here is non-empty, so the fallback is a valid position. An unreadable
    // Kind, for example, loads as "skOnce".
    return static_cast<int>(literals.size()) - 1;
}

// ---------------------------------------------------------------------------
// Flag groups, Monday first, and the calendar helpers

constexpr std::array<bool Item::*, 7> kDailyDays{
    &Item::DailyMondays, &Item::DailyTuesdays,  &Item::DailyWednesdays, &Item::DailyThursdays,
    &Item::DailyFridays, &Item::DailySaturdays, &Item::DailySundays};
// Each flag array is indexed by weekday minus one (Monday 0 through Sunday 6) or by month minus
// one, and DayAllowed and MonthAllowed rely on this.
constexpr std::array<bool Item::*, 7> kWeeklyDays{
    &Item::WeeklyMondays, &Item::WeeklyTuesdays,  &Item::WeeklyWednesdays, &Item::WeeklyThursdays,
    &Item::WeeklyFridays, &Item::WeeklySaturdays, &Item::WeeklySundays};
constexpr std::array<bool Item::*, 12> kMonths{
    &Item::MonthlyJanuary, &Item::MonthlyFebruary, &Item::MonthlyMarch,
    &Item::MonthlyApril,   &Item::MonthlyMay,      &Item::MonthlyJune,
    &Item::MonthlyJuly,    &Item::MonthlyAugust,   &Item::MonthlySeptember,
    &Item::MonthlyOctober, &Item::MonthlyNovember, &Item::MonthlyDecember};

template <std::size_t N>
bool AnySet(const Item& item, const std::array<bool Item::*, N>& flags) {
    // A group with no flag set has no day to land on. Callers check this first, which guarantees
    // the day-stepping loops in NextDaily and NextWeekly end within seven steps.
    return std::any_of(flags.begin(), flags.end(), [&](bool Item::*f) { return item.*f; });
}

int IsoWeekday(DayNumber day) {
    // DayAllowed subtracts one from this result to index a seven-entry array that starts with
    // Monday, so the result runs from 1 for Monday to 7 for Sunday.
    return DayOfTheWeek(static_cast<TDateTime>(day));
}

bool DayAllowed(const Item& item, const std::array<bool Item::*, 7>& days, DayNumber day) {
    return item.*days[IsoWeekday(day) - 1];
}

struct YearMonth {
    int year, month;
    YearMonth Next() const {
        // December rolls over to January of the next year. The year has no cap here, so the month
        // loops check for years past 9999 themselves.
        return month == 12 ? YearMonth{year + 1, 1} : YearMonth{year, month + 1};
    }
};

YearMonth MonthOf(DayNumber day) {
    DateParts parts = DecodeDate(static_cast<TDateTime>(day));
    return {parts.year, parts.month};
}

DayNumber DayOf(int year, int month, int day) {
    return static_cast<DayNumber>(EncodeDate(year, month, day));
}

// A LastRun that is not a usable date (damaged value, beyond the calendar) counts as
// "never ran": the rule is due once and the next run heals LastRun.
TDateTime UsableLastRun(TDateTime lastRun) {
    // Negative, infinite, NaN, or at or after kNeverRun all become 0, the earliest day number. For
    // the repeating kinds the next time computed from it then lies far in the past, so the rule is
    // due at once.
    if (!std::isfinite(lastRun) || lastRun < 0 || lastRun >= kNeverRun) return 0;
    return lastRun;
}

// The time of day of a start time as a fraction of a day, to the millisecond.
TDateTime TimeOfDayOf(TDateTime value) {
    // A non-finite start time counts as midnight.
    return std::isfinite(value) ? TimeOf(value) : 0;
}

TDateTime AtTime(DayNumber day, TDateTime timeOfDay) {
    if (day > kLastUsableDay) return kNeverRun;
    return static_cast<TDateTime>(day) + timeOfDay;
}

// ---------------------------------------------------------------------------
// Next run of each time pattern. `last` is a usable LastRun, `time` the start time of day.

// From the day after the last run's date plus the interval, on to the first day whose
// flag is set. A rule without any day never runs.
TDateTime NextDaily(const Item& item, TDateTime last, TDateTime time) {
    if (!AnySet(item, kDailyDays)) return kNeverRun;
    // Stored index 0 means every day, and the clamp keeps damaged values within 1 to 14 days.
    // Example: last run on a Monday, every 2 days, only Wednesday and Friday allowed; counting
    // starts on Wednesday, which is allowed.
    const int everyDays = std::clamp(static_cast<int>(item.DailyEveryNumDays), 0, 13) + 1;
    // The count starts from the last run's date, not its time, so a run late in the evening still
    // waits the full interval in days.
    DayNumber day = static_cast<DayNumber>(DateOf(last)) + everyDays;
    while (!DayAllowed(item, kDailyDays, day)) ++day;
    return AtTime(day, time);
}

// Weeks begin on Monday. The remaining allowed days of the last run's week come first;
// after them the first allowed day of the week that lies the interval after it.
TDateTime NextWeekly(const Item& item, TDateTime last, TDateTime time) {
    if (!AnySet(item, kWeeklyDays)) return kNeverRun;
    const DayNumber lastDay = static_cast<DayNumber>(DateOf(last));
    // The Monday of the last run's week: for a Wednesday (3), that is two days back.
    const DayNumber weekStart = lastDay - (IsoWeekday(lastDay) - 1);
    // Days later in the same week come first and ignore the interval; the interval applies only
    // once none of them is allowed.
    for (DayNumber day = lastDay + 1; day < weekStart + 7; ++day)
        if (DayAllowed(item, kWeeklyDays, day)) return AtTime(day, time);
    const int everyWeeks = std::clamp(static_cast<int>(item.WeeklyEveryNumWeek), 0, 9) + 1;
    // Example: every 2 weeks, last run on a Thursday, only Tuesday allowed. The result is the
    // Tuesday of the week that begins 14 days after that Thursday's Monday.
    DayNumber day = weekStart + 7 * everyWeeks;
    while (!DayAllowed(item, kWeeklyDays, day)) ++day;
    return AtTime(day, time);
}

bool MonthAllowed(const Item& item, YearMonth ym) {
    return item.*kMonths[ym.month - 1];
}

// The first day after the last run's date that has the rule's day number; months too
// short for that day number are passed over. When that month is not allowed, the rule
// goes on to the next allowed month, on its last day if the month is shorter.
TDateTime NextMonthlyDayNumber(const Item& item, TDateTime last, TDateTime time) {
    // Stored index 0 stands for day 1; the clamp keeps the target within 1 to 31.
    const int target = std::clamp(static_cast<int>(item.MonthlyEveryNumDay), 0, 30) + 1;
    const DayNumber from = static_cast<DayNumber>(DateOf(last)) + 1;
    YearMonth ym = MonthOf(from);
    // If the day after the last run already lies past the target day in its month, that month's
    // target has gone by, so the search starts in the next month. Example: target 15, last run on
    // the 20th; from the 21st the search moves on to the following month.
    if (DecodeDate(static_cast<TDateTime>(from)).day > target) ym = ym.Next();
    while (DaysInMonth(ym.year, ym.month) < target) ym = ym.Next();
    int dayNumber = target;
    // Once a month long enough has been found but is not allowed, each later month uses the target
    // or its own last day, whichever is smaller. Example: target 31 with only April allowed runs
    // on the 30th. AnySet in NextMonthly ensures an allowed month comes within twelve steps.
    while (!MonthAllowed(item, ym)) {
        ym = ym.Next();
        dayNumber = std::min(target, DaysInMonth(ym.year, ym.month));
    }
    // The month loop can step past the end of the calendar; a year after 9999 means the rule has
    // no further run.
    if (ym.year > 9999) return kNeverRun;
    return AtTime(DayOf(ym.year, ym.month, dayNumber), time);
}

// The first, second, third, fourth or last given weekday of a month.
DayNumber WhichDayOfMonth(const Item& item, YearMonth ym) {
    const int weekday = std::clamp(static_cast<int>(item.MonthlyWhichDayWeek), 0, 6) + 1;
    // For "last", the code steps back from the month's final day to the chosen weekday. A month
    // ending on a Thursday (4), with Monday (1) chosen: (4-1+7)%7 = 3 days back.
    if (item.MonthlyWhichDayType >= wwLast) {
        DayNumber day = DayOf(ym.year, ym.month, DaysInMonth(ym.year, ym.month));
        return day - (IsoWeekday(day) - weekday + 7) % 7;
    }
    const DayNumber first = DayOf(ym.year, ym.month, 1);
    const int week = std::max(static_cast<int>(item.MonthlyWhichDayType), 0);
    // For first to fourth, it moves forward from the 1st to the first chosen weekday, then adds
    // whole weeks. Example: a month starting on Saturday (6), second Tuesday (2): (2-6+7)%7 = 3,
    // plus 7, gives the 11th. The fourth occurrence never passes day 28, so it always exists.
    return first + (weekday - IsoWeekday(first) + 7) % 7 + 7 * week;
}

// The first allowed month, from the last run's month on, whose chosen weekday at the
// start time lies after the last run. A run at that very moment counts as done.
TDateTime NextMonthlyWhichDay(const Item& item, TDateTime last, TDateTime time) {
    // The search starts in the last run's own month, because that month's chosen day may still lie
    // ahead of the last run.
    YearMonth ym = MonthOf(static_cast<DayNumber>(DateOf(last)));
    for (;;) {
        if (ym.year > 9999) return kNeverRun;
        if (MonthAllowed(item, ym)) {
            const TDateTime candidate = AtTime(WhichDayOfMonth(item, ym), time);
            // AnySet in NextMonthly guarantees an allowed month within any twelve steps, so the
            // loop ends either here or at the year limit.
            if (CompareDateTime(last, candidate) < 0) return candidate;
        }
        ym = ym.Next();
    }
}

TDateTime NextMonthly(const Item& item, TDateTime last, TDateTime time) {
    if (!AnySet(item, kMonths)) return kNeverRun;
    // Any MonthlyKind other than mkEveryDay takes the weekday pattern.
    return item.MonthlyKind == mkEveryDay ? NextMonthlyDayNumber(item, last, time)
                                          : NextMonthlyWhichDay(item, last, time);
}

// ---------------------------------------------------------------------------
// Caption pieces

std::string JoinSet(const Item& item, bool Item::*const* flags, int count,
                    std::string (*name)(int)) {
    // Collects the names of the set flags in array order, passing 1-based numbers to the name
    // function. Monday and Friday set gives the locale's short names for those two days joined by
    // ", ". With no flag set, the result is the localized "[no items]".
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (!(item.*flags[i])) continue;
        if (!text.empty()) text += ", ";
        text += name(i + 1);
    }
    if (text.empty()) return GetLangString("[no items]", "strTaskTypesScheduleNoItems");
    return text;
}

std::string ShortDayName(int isoDay) {
    return LocaleDayName(isoDay, true);
}
std::string ShortMonthName(int month) {
    return LocaleMonthName(month, true);
}

std::string DayList(const Item& item, const std::array<bool Item::*, 7>& days) {
    return JoinSet(item, days.data(), 7, &ShortDayName);
}

std::string MonthList(const Item& item) {
    return JoinSet(item, kMonths.data(), 12, &ShortMonthName);
}

std::string LongTime(TDateTime value) {
    return FormatDateTime("tt", value);
}

std::string StartingAt(bool useStartTime, TDateTime startTime) {
    if (!useStartTime) return ".";
    // Without a start time the sentence simply ends. With one, a localized clause adds the time in
    // the long time format.
    return "; " + Format(GetLangString("starting at %s.", "strTaskTypesScheduleStartingAt"),
                         {LongTime(startTime)});
}

// "1-st", "2-nd", "3-rd", "4-th" ... "31-th" for the value of an "every N-th" field.
std::string Ordinal(int enumValue) {
    // enumValue is the zero-based stored index, so 0 gives "1-st" and 21 gives "22-th". The string
    // id is built from the same number and suffix, for example strTaskTypesSchedule22th.
    const std::string n = std::to_string(enumValue + 1);
    const std::string suffix = OrdinalSuffix(enumValue + 1);
    return GetLangString(n + "-" + suffix, "strTaskTypesSchedule" + n + suffix);
}

std::string WhichWeekText(TWhichWeek which) {
    switch (which) {
        case wwFirst:
            return GetLangString("first", "strTaskTypesScheduleMonthlyFirst");
        case wwSecond:
            return GetLangString("second", "strTaskTypesScheduleMonthlySecond");
        case wwThird:
            return GetLangString("third", "strTaskTypesScheduleMonthlyThird");
        case wwFourth:
            return GetLangString("fouth", "strTaskTypesScheduleMonthlyFourth");
        default:
            return GetLangString("last", "strTaskTypesScheduleMonthlyLast");
    }
}

std::string WaitSuffix(bool wait, std::int32_t seconds) {
    if (!wait) return ".";
    return " " + Format(GetLangString("(wait %d seconds).", "strTaskTypesScheduleStartupWait"),
                        {seconds});
}

bool AllSet(const Item& item, const std::array<bool Item::*, 7>& days) {
    return std::all_of(days.begin(), days.end(), [&](bool Item::*f) { return item.*f; });
}

}  // namespace

// ---------------------------------------------------------------------------
// The record

TTaskScheduleItem::TTaskScheduleItem() : TTaskScheduleItem(Now()) {}

// The once date defaults to one month after the given moment, through IncMonth.
TTaskScheduleItem::TTaskScheduleItem(TDateTime now) : OnceRunDate(IncMonth(now, 1)) {}

bool TTaskScheduleItem::IsEventRule() const {
    // The three startup and shutdown kinds react to events. They have no run time, and NextRunTime
    // answers kNeverRun for them.
    return Kind == skAtSystemStartup || Kind == skAtProgramStartup || Kind == skAtSystemShutdown;
}

TDateTime TTaskScheduleItem::NextRunTime(TDateTime lastRun) const {
    // A disabled rule never runs. Every kind below starts from the cleaned-up last run.
    if (!Enabled) return kNeverRun;
    const TDateTime last = UsableLastRun(lastRun);
    auto startTime = [](bool use, TDateTime time) { return use ? TimeOfDayOf(time) : 0.0; };
    switch (Kind) {
        case skMinutelly:
            // Minutes and hours are added to the full last-run moment, not to its date: with
            // MinutellyValue 15 and a last run at 10:05, the next run is at 10:20.
            return last + MinutellyValue * 60000.0 / kMsPerDay;
        case skHourly:
            return last + HourlyValue * 3600000.0 / kMsPerDay;
        case skDaily:
            return NextDaily(*this, last, startTime(DailyUseStartTime, DailyStartTime));
        case skWeekly:
            return NextWeekly(*this, last, startTime(WeeklyUseStartTime, WeeklyStartTime));
        case skMonthly:
            return NextMonthly(*this, last, startTime(MonthlyUseStartTime, MonthlyStartTime));
        case skOnce:
            if (!std::isfinite(OnceRunDate)) return kNeverRun;
            // A once rule ignores the last run. Its time is always OnceRunDate's date at the start
            // time, and IsDue decides whether it has already run.
            return AtTime(static_cast<DayNumber>(DateOf(OnceRunDate)),
                          startTime(OnceUseStartTime, OnceStartTime));
        default:
            return kNeverRun;  // event rules act on events, not on times
    }
}

bool TTaskScheduleItem::IsDue(TDateTime lastRun, TDateTime now) const {
    if (!Enabled || IsEventRule()) return false;
    const TDateTime next = NextRunTime(lastRun);
    if (CompareDateTime(now, next) < 0 || !std::isfinite(now)) return false;
    // The repeating kinds are due as soon as now has reached the next time, however late that is.
    if (Kind != skOnce) return true;
    // A once rule runs on its own day only, and only if it has not run that day yet.
    const TDateTime last = UsableLastRun(lastRun);
    const TDateTime day = DateOf(next);
    // A last run that lies after now also blocks the run. Because today must be the run day, a
    // once rule missed on its day never becomes due later.
    return DateOf(last) != day && CompareDateTime(last, now) <= 0 && DateOf(now) == day;
}

std::string TTaskScheduleItem::GetStrCaption() const {
    switch (Kind) {
        case skMinutelly:
            return Format(GetLangString("Run every %d minute(s).", "strTaskTypesScheduleMinutelly"),
                          {MinutellyValue});
        case skHourly:
            return Format(GetLangString("Run every %d hour(s).", "strTaskTypesScheduleHourly"),
                          {HourlyValue});
        case skDaily: {
            const std::string s = StartingAt(DailyUseStartTime, DailyStartTime);
            // All seven days set with an interval of one reads as plain "every day". Some days set
            // gives the list of days, and an interval above one adds the ordinal.
            if (DailyEveryNumDays == ed1st && AllSet(*this, kDailyDays))
                return Format(GetLangString("Run every day%s", "strTaskTypesScheduleDailyEveryday"),
                              {s});
            if (DailyEveryNumDays == ed1st)
                return Format(GetLangString("Run every %s%s", "strTaskTypesScheduleDailyOn"),
                              {DayList(*this, kDailyDays), s});
            return Format(GetLangString("Run every %s day on %s%s", "strTaskTypesScheduleDailyX"),
                          {Ordinal(DailyEveryNumDays), DayList(*this, kDailyDays), s});
        }
        case skWeekly: {
            const std::string s = StartingAt(WeeklyUseStartTime, WeeklyStartTime);
            if (WeeklyEveryNumWeek == ew1st)
                return Format(
                    GetLangString("Run every week on %s%s", "strTaskTypesScheduleWeeklyEveryweek"),
                    {DayList(*this, kWeeklyDays), s});
            return Format(GetLangString("Run every %s week on %s%s", "strTaskTypesScheduleWeeklyX"),
                          {Ordinal(WeeklyEveryNumWeek), DayList(*this, kWeeklyDays), s});
        }
        case skMonthly: {
            const std::string s = StartingAt(MonthlyUseStartTime, MonthlyStartTime);
            if (MonthlyKind == mkEveryDay)
                return Format(GetLangString("Run every %s day of month(s): %s%s",
                                            "strTaskTypesScheduleMonthlyEveryDay"),
                              {Ordinal(MonthlyEveryNumDay), MonthList(*this), s});
            // The weekday is clamped to 0 to 6 just as in WhichDayOfMonth, so the caption names
            // the day the rule actually runs on.
            const std::string which =
                WhichWeekText(MonthlyWhichDayType) + " " +
                LocaleDayName(std::clamp(static_cast<int>(MonthlyWhichDayWeek), 0, 6) + 1, false);
            return Format(GetLangString("Run every %s of month(s): %s%s",
                                        "strTaskTypesScheduleMonthlyWhichDay"),
                          {which, MonthList(*this), s});
        }
        case skAtSystemStartup:
            return Format(
                GetLangString("Run at system startup%s", "strTaskTypesScheduleSystemStartup"),
                {WaitSuffix(AtSystemStartupWait, AtSystemStartupWaitSecValue)});
        case skAtProgramStartup:
            return Format(
                GetLangString("Run at program startup%s", "strTaskTypesScheduleProgramStartup"),
                {WaitSuffix(AtProgramStartupWait, AtProgramStartupWaitSecValue)});
        case skAtSystemShutdown: {
            std::string limit = ".";
            if (SystemShutdownLimitExecTime)
                limit = " " + Format(GetLangString("(limit Task work time to %d seconds).",
                                                   "strTaskTypesScheduleShutdownLimit"),
                                     {SystemShutdownMaxSec});
            return Format(GetLangString("Run at system shutdown%s", "strTaskTypesScheduleShutdown"),
                          {limit});
        }
        case skOnce:
        // A kind outside the listed values is captioned as a once rule.
        default: {
            const std::string at = OnceUseStartTime ? " " + LongTime(OnceStartTime) + "." : ".";
            return Format(GetLangString("Run once at: %s%s", "strTaskTypesScheduleOnce"),
                          {FormatDateTime("ddddd", OnceRunDate), at});
        }
    }
}

// ---------------------------------------------------------------------------
// Stored form

const std::vector<TScheduleItemField>& ScheduleItemFields() {
    // Lists the stored values in storage order. Each name is both the registry value name and the
    // name SetScheduleValue and GetScheduleValue accept. Each entry holds either a member pointer
    // of one of three types or an enumeration accessor.
    static const std::vector<TScheduleItemField> fields{
        {"Enabled", &Item::Enabled},
        {"Kind", EnumOf<&Item::Kind>(&KindLiterals)},
        {"MinutellyValue", &Item::MinutellyValue},
        {"HourlyValue", &Item::HourlyValue},
        {"DailyEveryNumDays", EnumOf<&Item::DailyEveryNumDays>(&EveryNumDaysLiterals)},
        {"DailyMondays", &Item::DailyMondays},
        {"DailyTuesdays", &Item::DailyTuesdays},
        {"DailyWednesdays", &Item::DailyWednesdays},
        {"DailyThursdays", &Item::DailyThursdays},
        {"DailyFridays", &Item::DailyFridays},
        {"DailySaturdays", &Item::DailySaturdays},
        {"DailySundays", &Item::DailySundays},
        {"DailyUseStartTime", &Item::DailyUseStartTime},
        {"DailyStartTime", &Item::DailyStartTime},
        {"WeeklyEveryNumWeek", EnumOf<&Item::WeeklyEveryNumWeek>(&EveryNumWeekLiterals)},
        {"WeeklyMondays", &Item::WeeklyMondays},
        {"WeeklyTuesdays", &Item::WeeklyTuesdays},
        {"WeeklyWednesdays", &Item::WeeklyWednesdays},
        {"WeeklyThursdays", &Item::WeeklyThursdays},
        {"WeeklyFridays", &Item::WeeklyFridays},
        {"WeeklySaturdays", &Item::WeeklySaturdays},
        {"WeeklySundays", &Item::WeeklySundays},
        {"WeeklyUseStartTime", &Item::WeeklyUseStartTime},
        {"WeeklyStartTime", &Item::WeeklyStartTime},
        {"MonthlyKind", EnumOf<&Item::MonthlyKind>(&MonthlyKindLiterals)},
        {"MonthlyEveryNumDay", EnumOf<&Item::MonthlyEveryNumDay>(&MonthDayNumberLiterals)},
        {"MonthlyWhichDayType", EnumOf<&Item::MonthlyWhichDayType>(&WhichWeekLiterals)},
        {"MonthlyWhichDayWeek", EnumOf<&Item::MonthlyWhichDayWeek>(&WeekDayLiterals)},
        {"MonthlyJanuary", &Item::MonthlyJanuary},
        {"MonthlyFebruary", &Item::MonthlyFebruary},
        {"MonthlyMarch", &Item::MonthlyMarch},
        {"MonthlyApril", &Item::MonthlyApril},
        {"MonthlyMay", &Item::MonthlyMay},
        {"MonthlyJune", &Item::MonthlyJune},
        {"MonthlyJuly", &Item::MonthlyJuly},
        {"MonthlyAugust", &Item::MonthlyAugust},
        {"MonthlySeptember", &Item::MonthlySeptember},
        {"MonthlyOctober", &Item::MonthlyOctober},
        {"MonthlyNovember", &Item::MonthlyNovember},
        {"MonthlyDecember", &Item::MonthlyDecember},
        {"MonthlyUseStartTime", &Item::MonthlyUseStartTime},
        {"MonthlyStartTime", &Item::MonthlyStartTime},
        {"AtSystemStartupWait", &Item::AtSystemStartupWait},
        {"AtSystemStartupWaitSecValue", &Item::AtSystemStartupWaitSecValue},
        {"AtProgramStartupWait", &Item::AtProgramStartupWait},
        {"AtProgramStartupWaitSecValue", &Item::AtProgramStartupWaitSecValue},
        {"SystemShutdownLimitExecTime", &Item::SystemShutdownLimitExecTime},
        {"SystemShutdownMaxSec", &Item::SystemShutdownMaxSec},
        {"OnceRunDate", &Item::OnceRunDate},
        {"OnceUseStartTime", &Item::OnceUseStartTime},
        {"OnceStartTime", &Item::OnceStartTime},
    };
    return fields;
}

void TTaskScheduleItem::SaveToRegistry(const std::string& key) const {
    TSafeRegistry reg;
    // A key that cannot be opened or created leaves the store untouched, and nothing is reported
    // to the caller.
    if (!reg.OpenKey(key, true)) return;
    // One rule is one change: never half of its values old and half new.
    SettingsBatch batch(reg.Store());
    for (const TScheduleItemField& field : ScheduleItemFields()) {
        std::visit(
            [&](const auto& member) {
                using M = std::decay_t<decltype(member)>;
                // Enumerations are written as their literal names; loading turns each name back
                // into its position in the literal list.
                if constexpr (std::is_same_v<M, bool Item::*>)
                    reg.WriteBoolSafe(field.Name, this->*member);
                else if constexpr (std::is_same_v<M, std::int32_t Item::*>)
                    reg.WriteIntegerSafe(field.Name, this->*member);
                else if constexpr (std::is_same_v<M, TDateTime Item::*>)
                    reg.WriteDateTimeSafe(field.Name, this->*member);
                else
                    reg.WriteStringSafe(field.Name, member.Literals()[member.Get(*this)]);
            },
            field.Member);
    }
    batch.Commit();
}

void TTaskScheduleItem::LoadFromRegistry(const std::string& key) {
    TSafeRegistry reg;
    // A key that cannot be opened reads as if every value were missing.
    const bool open = reg.OpenKeyReadOnly(key);
    for (const TScheduleItemField& field : ScheduleItemFields()) {
        std::visit(
            [&](const auto& member) {
                using M = std::decay_t<decltype(member)>;
                if constexpr (std::is_same_v<M, bool Item::*>)
                    this->*member = open && reg.ReadBoolDef(field.Name, false);
                else if constexpr (std::is_same_v<M, std::int32_t Item::*>)
                    this->*member = open ? reg.ReadIntegerDef(field.Name, 0) : 0;
                else if constexpr (std::is_same_v<M, TDateTime Item::*>)
                    this->*member = open ? reg.ReadDateTimeDef(field.Name, 0.0) : 0.0;
                else
                    member.Set(*this, LiteralIndex(member.Literals(),
                                                   open ? reg.ReadStringDef(field.Name, "") : ""));
            },
            field.Member);
    }
}

void SaveScheduleList(const TTaskScheduleList& list, const std::string& listKey) {
    // Built once from the field table, so SaveNumberedList receives the full set of value names
    // each item writes.
    static const std::vector<std::string> valueNames = [] {
        std::vector<std::string> names;
        for (const TScheduleItemField& field : ScheduleItemFields()) names.emplace_back(field.Name);
        return names;
    }();
    // The callback receives an item's index and its key, and the item writes its own values
    // through SaveToRegistry.
    SaveNumberedList(
        listKey, list.size(), valueNames,
        [&](std::size_t i, const std::string& itemKey) { list[i].SaveToRegistry(itemKey); });
}

void LoadScheduleList(TTaskScheduleList& list, const std::string& listKey) {
    // Clearing first means the list afterward holds exactly the stored items, in the order
    // NumberedListKeys gives.
    list.clear();
    for (const std::string& name : NumberedListKeys(listKey)) {
        // Built with 0.0 to skip the Now() call, because LoadFromRegistry overwrites every stored
        // member, OnceRunDate included.
        TTaskScheduleItem item(0.0);
        item.LoadFromRegistry(ListItemKey(listKey, name));
        list.push_back(item);
    }
}

std::string EditScheduleScratchKey() {
    // A fixed scratch location under the settings root, and every caller shares this same key.
    return std::string(kSettingsRoot) + "\\Temp\\EditSchedule";
}

const char* ScheduleKindCaption(TScheduleKind kind) {
    static const char* const captions[] = {
        "Within Minutes",     "Within Hours",       "Within Days",
        "Within Weeks",       "Within Months",      "At System Startup",
        "At Program Startup", "At System Shutdown", "Once"};
    const int index = static_cast<int>(kind);
    // The captions follow the order of KindLiterals, and any value outside 0 to skOnce falls back
    // to the once caption.
    return index >= 0 && index <= skOnce ? captions[index] : captions[skOnce];
}

}  // namespace qb
