#pragma once
// When the system scheduler starts a task: the triggers of a system job, in the forms
// the trigger editor offers, with their plain-words description, their systemd calendar
// form and their crontab form, and the short text form the command line takes.
//
// A trigger line we did not write (edited by hand in the timer or the crontab) is kept
// as raw text: it is shown as it stands and written back unchanged.

#include <optional>
#include <string>
#include <vector>

namespace qb {

enum class JobTriggerKind { Daily, Weekly, Monthly, AtLogOn, EveryMinutes, Raw };

struct JobTrigger {
    JobTriggerKind Kind = JobTriggerKind::Daily;
    int Hour = 0, Minute = 0;  // the time of day; for EveryMinutes the first start
    unsigned Weekdays = 0;     // Weekly: bit 0 Monday .. bit 6 Sunday
    int DayOfMonth = 1;        // Monthly: 1..31 (months without that day are skipped)
    int IntervalMinutes = 60;  // EveryMinutes: one of IntervalChoices()
    std::string Raw;           // Raw: the line as found
    bool operator==(const JobTrigger&) const = default;
};

// The intervals both the systemd calendar and crontab can express: the divisors of an
// hour and the hour multiples that divide a day.
const std::vector<int>& IntervalChoices();

// Empty when the trigger can be written, else why not.
std::string TriggerProblem(const JobTrigger& trigger);

// "Every day at 02:00", "Mondays and Thursdays at 18:30", "On day 15 of every month at
// 03:00", "At log-on", "Every 15 minutes from 00:05"; a raw line as it stands.
std::string DescribeTrigger(const JobTrigger& trigger);

// The timer line: "OnCalendar=Mon,Thu *-*-* 18:30:00", "OnStartupSec=1min", ...
std::string TriggerTimerLine(const JobTrigger& trigger);
// A timer line of ours read back; a line of any other shape becomes a Raw trigger.
JobTrigger TriggerFromTimerLine(const std::string& line);

// The five time fields of a crontab line ("30 18 * * 1,4"), or "@reboot" at log-on.
std::string TriggerCronFields(const JobTrigger& trigger);
// The time fields of a crontab line read back (nullopt: not a form we write).
std::optional<JobTrigger> TriggerFromCronFields(const std::string& fields);

// The command line's form: "daily 02:00", "weekly mon,thu 18:30", "monthly 15 03:00",
// "logon", "every 15 [00:05]". Nullopt with the reason in `error`.
std::optional<JobTrigger> ParseTriggerText(const std::string& text, std::string& error);
std::string TriggerText(const JobTrigger& trigger);

}  // namespace qb
