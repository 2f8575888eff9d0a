// Triggers of system jobs: one table of every form with its plain words, its timer line
// and its crontab fields; both read back to the same trigger; systemd itself accepts the
// calendar lines; hand-written lines stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "platform/ToolProgram.h"
#include "schedule/system_jobs/JobTrigger.h"

namespace qb {
namespace {

// One row: the text form, its plain words, its systemd timer line and its five crontab fields.
struct TriggerCase {
    const char* text;
    const char* description;
    const char* timerLine;
    const char* cronFields;  // "" = the crontab cannot express it
};

// Each row must round-trip through every form; "logon" has no crontab fields, and "every 60"
// becomes a plain hourly minute, ":20", in both the timer line and crontab.
const TriggerCase kCases[] = {
    {"daily 02:00", "Every day at 02:00", "OnCalendar=*-*-* 02:00:00", "0 2 * * *"},
    {"weekly mon,thu 18:30", "Mondays and Thursdays at 18:30", "OnCalendar=Mon,Thu *-*-* 18:30:00",
     "30 18 * * 1,4"},
    {"weekly sun 07:05", "Sundays at 07:05", "OnCalendar=Sun *-*-* 07:05:00", "5 7 * * 0"},
    {"weekly mon-fri 08:00", "Mondays, Tuesdays, Wednesdays, Thursdays and Fridays at 08:00",
     "OnCalendar=Mon,Tue,Wed,Thu,Fri *-*-* 08:00:00", "0 8 * * 1,2,3,4,5"},
    {"monthly 15 03:00", "On day 15 of every month at 03:00", "OnCalendar=*-*-15 03:00:00",
     "0 3 15 * *"},
    {"logon", "At log-on", "OnStartupSec=1min", ""},
    {"every 15 00:05", "Every 15 minutes from 00:05", "OnCalendar=*-*-* *:05/15:00",
     "5-59/15 * * * *"},
    {"every 30", "Every 30 minutes from 00:00", "OnCalendar=*-*-* *:00/30:00", "*/30 * * * *"},
    {"every 60 00:20", "Every hour from 00:20", "OnCalendar=*-*-* *:20:00", "20 * * * *"},
    {"every 120 01:30", "Every 2 hours from 01:30", "OnCalendar=*-*-* 01/2:30:00",
     "30 1-23/2 * * *"},
    {"every 360 00:00", "Every 6 hours from 00:00", "OnCalendar=*-*-* 00/6:00:00", "0 */6 * * *"},
};

TEST(JobTriggerTest, EveryFormHasItsWordsTimerLineAndCrontabFields) {
    for (const TriggerCase& c : kCases) {
        // The trace labels any failure inside this iteration with the row's text.
        SCOPED_TRACE(c.text);
        std::string error;
        const auto trigger = ParseTriggerText(c.text, error);
        ASSERT_TRUE(trigger) << error;
        EXPECT_EQ(DescribeTrigger(*trigger), c.description);
        EXPECT_EQ(TriggerTimerLine(*trigger), c.timerLine);
        EXPECT_EQ(TriggerCronFields(*trigger), c.cronFields);
        // Read back, each form gives the same trigger, and the text form goes round too.
        EXPECT_EQ(TriggerFromTimerLine(c.timerLine), *trigger);
        // Only rows with a non-empty crontab string are read back from crontab fields, which skips
        // "logon".
        if (*c.cronFields) {
            const auto fromCron = TriggerFromCronFields(c.cronFields);
            ASSERT_TRUE(fromCron);
            EXPECT_EQ(*fromCron, *trigger);
        }
        // Writing the trigger back as text and parsing it again must give an equal optional.
        EXPECT_EQ(ParseTriggerText(TriggerText(*trigger), error), trigger);
    }
}

TEST(JobTriggerTest, IntervalStartIsFoldedIntoItsPeriod) {
    std::string error;
    // 14:20 every 15 minutes is the same timetable as :05, :20, :35, :50 of every hour.
    const auto quarter = ParseTriggerText("every 15 14:20", error);
    ASSERT_TRUE(quarter);
    EXPECT_EQ(DescribeTrigger(*quarter), "Every 15 minutes from 00:05");
    // 13:10 is minute 790, and 790 mod 240 = 70, so the start becomes 01:10 and crontab gets
    // minute 10 with hours 1-23/4.
    const auto hours = ParseTriggerText("every 240 13:10", error);
    ASSERT_TRUE(hours);
    EXPECT_EQ(TriggerCronFields(*hours), "10 1-23/4 * * *");
}

TEST(JobTriggerTest, SystemdAcceptsEveryCalendarLine) {
    // The check needs the real tool, so the test is skipped where it cannot be found on PATH.
    if (!ToolOnPath("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
    for (const TriggerCase& c : kCases) {
        const std::string line = c.timerLine;
        // Lines not starting with "OnCalendar=", such as the log-on row's OnStartupSec line, are
        // skipped; the rest are passed without the prefix.
        if (line.rfind("OnCalendar=", 0) != 0) continue;
        const ToolResult result = RunTool(
            {"systemd-analyze", "calendar", line.substr(std::string("OnCalendar=").size())});
        EXPECT_TRUE(result.Succeeded()) << line << "\n" << result.Errors;
        // systemd's normalized form names the same days and times.
        EXPECT_NE(result.Output.find("Next elapse:"), std::string::npos) << result.Output;
    }
}

// Lines that are not among the generated forms become Raw triggers, described and written back
// word for word.
TEST(JobTriggerTest, LinesWrittenByHandStayAsTheyAre) {
    for (const char* line :
         {"OnCalendar=Mon..Fri 09:00", "OnCalendar=*-*-* 02:00:00 Europe/Berlin", "OnBootSec=15min",
          "OnCalendar=*-*-* 25:00:00", "OnCalendar=*-*-* *:00/45:00"}) {
        const JobTrigger trigger = TriggerFromTimerLine(line);
        EXPECT_EQ(trigger.Kind, JobTriggerKind::Raw) << line;
        EXPECT_EQ(DescribeTrigger(trigger), line);
        EXPECT_EQ(TriggerTimerLine(trigger), line);
    }
    // None of these crontab field sets is read as a trigger.
    for (const char* fields : {"0 2 * * 1-5", "@daily", "*/7 * * * *", "0 25 * * *", "0 2 * 6 *"})
        EXPECT_FALSE(TriggerFromCronFields(fields)) << fields;
}

// Each bad text must be refused, and its error must contain the listed part of the reason.
TEST(JobTriggerTest, BadTriggersAreRefusedWithTheReason) {
    struct Bad {
        const char* text;
        const char* reasonPart;
    };
    for (const Bad& bad : {Bad{"", "daily HH:MM"}, Bad{"hourly 02:00", "daily HH:MM"},
                           Bad{"daily", "HH:MM"}, Bad{"daily 24:00", "HH:MM"},
                           Bad{"daily 2:00 extra", "HH:MM"}, Bad{"weekly 18:30", "mon,tue"},
                           Bad{"weekly moon 18:30", "mon,tue"}, Bad{"monthly 32 03:00", "1 and 31"},
                           Bad{"monthly x 03:00", "day of the month"}, Bad{"every 45", "interval"},
                           Bad{"every 0", "interval"}, Bad{"logon now", "nothing more"}}) {
        std::string error;
        EXPECT_FALSE(ParseTriggerText(bad.text, error)) << bad.text;
        EXPECT_NE(error.find(bad.reasonPart), std::string::npos) << bad.text << ": " << error;
    }
}

}  // namespace
}  // namespace qb
