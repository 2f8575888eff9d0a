// The one-line descriptions of schedule rules. The tests run in the C locale, whose day
// and month names are the English abbreviations and whose long time is "%H:%M:%S".

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "common/LanguageFile.h"
#include "model/task/ScheduleRules.h"

namespace qb {
namespace {

using Rule = TTaskScheduleItem;

// Builds a rule from the constructor's defaults for a rule created on 2024-01-01, then sets its
// kind and runs the optional tweak. The captions below rely on those defaults: 30 minutes, 2
// hours, a 09:00:00 start time, all days and months set, and a once date one calendar month on,
// which gives 2024-02-01.
Rule Make(TScheduleKind kind, const std::function<void(Rule&)>& adjust = {}) {
    // The creation date fixes the once date that the skOnce captions print, so changing it changes
    // those expected strings.
    Rule rule(EncodeDate(2024, 1, 1));
    rule.Kind = kind;
    // An empty std::function is skipped, so the rule keeps its defaults apart from Kind.
    if (adjust) adjust(rule);
    return rule;
}

// Leaves only the listed weekdays (1 = Monday) set.
void OnlyDays(Rule& r, bool weekly, std::initializer_list<int> days) {
    // The member pointers are in Monday-first order, so index day - 1 maps 1 to Monday and 7 to
    // Sunday.
    bool Rule::*const daily[] = {
        &Rule::DailyMondays, &Rule::DailyTuesdays,  &Rule::DailyWednesdays, &Rule::DailyThursdays,
        &Rule::DailyFridays, &Rule::DailySaturdays, &Rule::DailySundays};
    bool Rule::*const week[] = {&Rule::WeeklyMondays,    &Rule::WeeklyTuesdays,
                                &Rule::WeeklyWednesdays, &Rule::WeeklyThursdays,
                                &Rule::WeeklyFridays,    &Rule::WeeklySaturdays,
                                &Rule::WeeklySundays};
    // All seven flags are cleared first so that only the listed days stay set. An empty list
    // leaves none, which the caption renders as "[no items]".
    for (int i = 0; i < 7; ++i) r.*(weekly ? week : daily)[i] = false;
    // Callers must pass days 1 to 7. Any other value indexes past the array.
    for (int day : days) r.*(weekly ? week : daily)[day - 1] = true;
}

// Works like OnlyDays for the twelve month flags, with 1 meaning January. An empty list clears
// them all.
void OnlyMonths(Rule& r, std::initializer_list<int> months) {
    bool Rule::*const all[] = {
        &Rule::MonthlyJanuary, &Rule::MonthlyFebruary, &Rule::MonthlyMarch,
        &Rule::MonthlyApril,   &Rule::MonthlyMay,      &Rule::MonthlyJune,
        &Rule::MonthlyJuly,    &Rule::MonthlyAugust,   &Rule::MonthlySeptember,
        &Rule::MonthlyOctober, &Rule::MonthlyNovember, &Rule::MonthlyDecember};
    for (bool Rule::*m : all) r.*m = false;
    for (int month : months) r.*all[month - 1] = true;
}

// Pairs a built rule with the exact caption it must produce under the current language.
struct CaptionCase {
    Rule rule;
    const char* caption;
};

// The captions list the set days and months in calendar order, joined by ", ". An interval other
// than the first day or week is written with an ordinal suffix, such as "3-rd" or "10-th".
std::vector<CaptionCase> Cases() {
    return {
        {Make(skMinutelly), "Run every 30 minute(s)."},
        {Make(skHourly), "Run every 2 hour(s)."},
        {Make(skDaily), "Run every day."},
        {Make(skDaily, [](Rule& r) { r.DailyUseStartTime = true; }),
         "Run every day; starting at 09:00:00."},
        {Make(skDaily,
              [](Rule& r) {
                  // Only Monday and Wednesday are set, so the caption lists "Mon, Wed" instead of
                  // "every day".
                  OnlyDays(r, false, {1, 3});
              }),
         "Run every Mon, Wed."},
        {Make(skDaily, [](Rule& r) { OnlyDays(r, false, {}); }), "Run every [no items]."},
        {Make(skDaily,
              [](Rule& r) {
                  // With a 3rd-day interval the caption names the interval and then the days, as
                  // "every 3-rd day on ...".
                  r.DailyEveryNumDays = ed3rd;
                  OnlyDays(r, false, {1, 2, 3, 4, 5});
              }),
         "Run every 3-rd day on Mon, Tue, Wed, Thu, Fri."},
        // Every day is "every day" only for the 1st-day interval.
        {Make(skDaily, [](Rule& r) { r.DailyEveryNumDays = ed2nd; }),
         "Run every 2-nd day on Mon, Tue, Wed, Thu, Fri, Sat, Sun."},
        {Make(skWeekly,
              [](Rule& r) {
                  // Saturday and Sunday with an explicit start time show the long time format
                  // "18:15:30" after "; starting at".
                  OnlyDays(r, true, {6, 7});
                  r.WeeklyUseStartTime = true;
                  r.WeeklyStartTime = EncodeTime(18, 15, 30, 0);
              }),
         "Run every week on Sat, Sun; starting at 18:15:30."},
        {Make(skWeekly,
              [](Rule& r) {
                  // A 10th-week interval on Monday alone reads "every 10-th week on Mon".
                  r.WeeklyEveryNumWeek = ew10th;
                  OnlyDays(r, true, {1});
              }),
         "Run every 10-th week on Mon."},
        {Make(skMonthly, [](Rule& r) { r.MonthlyEveryNumDay = nd21th; }),
         "Run every 21-th day of month(s): Jan, Feb, Mar, Apr, May, Jun, Jul, Aug, Sep, Oct, "
         "Nov, Dec."},
        {Make(skMonthly,
              [](Rule& r) {
                  // January and July with the default 09:00 start time.
                  OnlyMonths(r, {1, 7});
                  r.MonthlyUseStartTime = true;
              }),
         "Run every 1-st day of month(s): Jan, Jul; starting at 09:00:00."},
        {Make(skMonthly,
              [](Rule& r) {
                  // The which-day kind names a week ordinal and a weekday instead of a day number.
                  r.MonthlyKind = mkWhichDay;
                  r.MonthlyWhichDayType = wwFourth;
                  r.MonthlyWhichDayWeek = wdSunday;
                  OnlyMonths(r, {3});
              }),
         "Run every fouth Sunday of month(s): Mar."},
        {Make(skMonthly,
              [](Rule& r) {
                  r.MonthlyKind = mkWhichDay;
                  r.MonthlyWhichDayType = wwLast;
                  r.MonthlyWhichDayWeek = wdFriday;
                  // With no month set, the month list falls back to "[no items]" here too.
                  OnlyMonths(r, {});
              }),
         "Run every last Friday of month(s): [no items]."},
        {Make(skAtSystemStartup), "Run at system startup (wait 90 seconds)."},
        {Make(skAtSystemStartup, [](Rule& r) { r.AtSystemStartupWait = false; }),
         "Run at system startup."},
        {Make(skAtProgramStartup), "Run at program startup (wait 30 seconds)."},
        {Make(skAtProgramStartup, [](Rule& r) { r.AtProgramStartupWait = false; }),
         "Run at program startup."},
        {Make(skAtSystemShutdown), "Run at system shutdown."},
        {Make(skAtSystemShutdown, [](Rule& r) { r.SystemShutdownLimitExecTime = true; }),
         "Run at system shutdown (limit Task work time to 180 seconds)."},
        {Make(skOnce), "Run once at: 2024-02-01."},
        {Make(skOnce,
              [](Rule& r) {
                  // A start time adds the time after the once date, separated by a space.
                  r.OnceUseStartTime = true;
                  r.OnceStartTime = EncodeTime(14, 30, 0, 0);
              }),
         "Run once at: 2024-02-01 14:30:00."},
    };
}

// A failing case prints both strings, which identifies it by its caption.
TEST(ScheduleCaptionTest, EnglishCaptionOfEveryKind) {
    for (const CaptionCase& c : Cases()) EXPECT_EQ(c.rule.GetStrCaption(), c.caption);
}

TEST(ScheduleCaptionTest, CaptionsComeFromTheLoadedLanguage) {
    // Parses language text from memory under the name "test.lng". Only the keys given replace
    // English texts. The caption code fills the %s and %d placeholders, for example 180 into
    // "hoechstens %d Sekunden".
    LanguageFileRead read = ParseLanguageText(
        "[Misc]\n"
        "strTaskTypesScheduleDailyX=Jeden %s Tag am %s%s\n"
        "strTaskTypesSchedule3rd=3.\n"
        "strTaskTypesSchedule22th=22.\n"
        "strTaskTypesScheduleNoItems=[keine]\n"
        "strTaskTypesScheduleStartingAt=ab %s.\n"
        "strTaskTypesScheduleMonthlyEveryDay=Am %s Tag der Monate: %s%s\n"
        "strTaskTypesScheduleMonthlyWhichDay=Jeden %s der Monate: %s%s\n"
        "strTaskTypesScheduleMonthlyFourth=vierten\n"
        "strTaskTypesScheduleShutdown=Beim Herunterfahren%s\n"
        "strTaskTypesScheduleShutdownLimit=(hoechstens %d Sekunden).\n",
        "test.lng");
    // Stops the test with the parser's error if the text does not load, before any language is
    // switched.
    ASSERT_TRUE(read.catalogue) << read.error;
    // The guard below restores English on every exit from this test, even a failed assertion, so
    // later tests still get English captions.
    SetCurrentLanguage(read.catalogue);
    struct BackToEnglish {
        ~BackToEnglish() { DiscardLanguage(); }
    } backToEnglish;

    // Day, month and weekday names do not come from this file, so "Dec" and "Monday" stay English
    // inside the translated templates.
    const std::vector<CaptionCase> cases{
        {Make(skDaily,
              [](Rule& r) {
                  // "3." comes from the file, the empty day set becomes "[keine]", and the start
                  // time follows "; " through "ab %s.".
                  r.DailyEveryNumDays = ed3rd;
                  OnlyDays(r, false, {});
                  r.DailyUseStartTime = true;
              }),
         "Jeden 3. Tag am [keine]; ab 09:00:00."},
        {Make(skMonthly,
              [](Rule& r) {
                  r.MonthlyEveryNumDay = nd22th;
                  OnlyMonths(r, {12});
              }),
         "Am 22. Tag der Monate: Dec."},
        {Make(skMonthly,
              [](Rule& r) {
                  // The weekday is left at its default of Monday, which the expected caption
                  // shows.
                  r.MonthlyKind = mkWhichDay;
                  r.MonthlyWhichDayType = wwFourth;
                  OnlyMonths(r, {2});
              }),
         "Jeden vierten Monday der Monate: Feb."},
        {Make(skAtSystemShutdown, [](Rule& r) { r.SystemShutdownLimitExecTime = true; }),
         "Beim Herunterfahren (hoechstens 180 Sekunden)."},
        // Texts the file lacks stay English.
        {Make(skHourly), "Run every 2 hour(s)."},
    };
    // The hourly case has no translated template, so it checks that the English text still
    // applies.
    for (const CaptionCase& c : cases) EXPECT_EQ(c.rule.GetStrCaption(), c.caption);
}

}  // namespace
}  // namespace qb
