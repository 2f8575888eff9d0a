/*
 * Converts schedule triggers between four forms: the user's text ("weekly mon,thu 18:30"), a
 * description for display, a systemd timer line and crontab time fields. Each writer first passes
 * the trigger through Normalized. Each reader accepts a line only when writing the parsed trigger
 * back gives the very same text, so a line that was edited or written elsewhere comes back as a
 * Raw trigger kept as it is. TriggerProblem is the shared range check, used by both readers and by
 * ParseTriggerText.
 */
#include "schedule/system_jobs/JobTrigger.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include "common/Text.h"
#include "common/Utils.h"

namespace qb {

namespace {

// Indexed from Monday: bit i of Weekdays stands for entry i, so bit 0 is Monday and bit 6 is
// Sunday, and kAllDays holds those seven bits.
constexpr const char* kDayShort[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kDayPlural[7] = {"Mondays", "Tuesdays",  "Wednesdays", "Thursdays",
                                       "Fridays", "Saturdays", "Sundays"};
constexpr unsigned kAllDays = 0x7F;

// Pads to at least two digits: 5 gives "05".
std::string TwoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string Clock(int hour, int minute) {
    return TwoDigits(hour) + ":" + TwoDigits(minute);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "HH:MM" into its parts; false unless both are in range.
bool ParseClock(const std::string& text, int& hour, int& minute) {
    // The hour may have one or two digits but the minute needs two: "7:05" parses, "7:5" does not.
    // Only digits reach stoi, so it cannot throw here.
    static const std::regex form(R"((\d{1,2}):(\d{2}))");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return false;
    hour = std::stoi(m[1]);
    minute = std::stoi(m[2]);
    return hour < 24 && minute < 60;
}

// "mon,thu" (or "Mon,Thu", or "mon-fri") into weekday bits; 0 when a name is unknown.
unsigned ParseDays(const std::string& text) {
    unsigned days = 0;
    std::size_t from = 0;
    // Runs while `from` is at most the length, so an empty last part is parsed too and fails:
    // "mon," and "" both give 0, so callers test for 0.
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string part = Lower(text.substr(from, comma - from));
        const auto index = [](const std::string& name) {
            for (int i = 0; i < 7; ++i)
                if (Lower(kDayShort[i]) == name) return i;
            return -1;
        };
        // A range sets every bit from its first to its last day: "mon-fri" gives bits 0 to 4. A
        // reversed range such as "fri-mon" is rejected rather than wrapped over the week's end.
        const std::size_t dash = part.find('-');
        if (dash == std::string::npos) {
            const int day = index(part);
            if (day < 0) return 0;
            days |= 1u << day;
        } else {
            const int first = index(part.substr(0, dash)), last = index(part.substr(dash + 1));
            if (first < 0 || last < first) return 0;
            for (int day = first; day <= last; ++day) days |= 1u << day;
        }
        // When no comma was left, `comma` is the length, so this ends the loop.
        from = comma + 1;
    }
    return days;
}

// Lists the set days in Monday-to-Sunday order, with lastSeparator before the final one: Monday
// and Thursday give "Mondays and Thursdays", and three days give "Mondays, Tuesdays and Fridays".
std::string DayList(unsigned days, const char* const* names, const char* separator,
                    const char* lastSeparator) {
    std::vector<std::string> parts;
    for (int i = 0; i < 7; ++i)
        if (days & (1u << i)) parts.push_back(names[i]);
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? lastSeparator : separator;
        text += parts[i];
    }
    return text;
}

// Puts an interval's first start into the one period the forms can express: the minute
// within the interval, or the hour and minute within a span of hours.
JobTrigger Normalized(JobTrigger trigger) {
    if (trigger.Kind != JobTriggerKind::EveryMinutes || trigger.IntervalMinutes <= 0)
        return trigger;
    // Interval 15 with start 08:40 becomes hour 0 and minute 40 % 15 = 10, i.e. minutes 10, 25, 40
    // and 55 of every hour. Interval 180 with start 08:00 keeps the minute and takes hour 8 % 3 =
    // 2: 02:00, 05:00, 08:00 and so on.
    if (trigger.IntervalMinutes < 60) {
        trigger.Hour = 0;
        trigger.Minute %= trigger.IntervalMinutes;
    } else {
        trigger.Hour %= trigger.IntervalMinutes / 60;
    }
    return trigger;
}

JobTrigger RawTrigger(const std::string& line) {
    JobTrigger trigger;
    trigger.Kind = JobTriggerKind::Raw;
    trigger.Raw = line;
    return trigger;
}

bool IsInterval(int minutes) {
    const auto& choices = IntervalChoices();
    return std::find(choices.begin(), choices.end(), minutes) != choices.end();
}

}  // namespace

// Each minute choice divides 60 and each hour choice divides 24, so a start reduced by Normalized
// repeats evenly within every hour or every day.
const std::vector<int>& IntervalChoices() {
    static const std::vector<int> choices = {1,  2,  3,  4,   5,   6,   10,  12,  15,
                                             20, 30, 60, 120, 180, 240, 360, 480, 720};
    return choices;
}

// Empty when the trigger is acceptable. The time of day is checked for every kind before the rule
// of its own kind; for Weekly only the seven low bits count, and a day of the month is not checked
// against the month's length.
std::string TriggerProblem(const JobTrigger& trigger) {
    if (trigger.Hour < 0 || trigger.Hour > 23 || trigger.Minute < 0 || trigger.Minute > 59)
        return "The time of day must lie between 00:00 and 23:59.";
    switch (trigger.Kind) {
        case JobTriggerKind::Weekly:
            if ((trigger.Weekdays & kAllDays) == 0) return "Choose at least one day of the week.";
            break;
        case JobTriggerKind::Monthly:
            if (trigger.DayOfMonth < 1 || trigger.DayOfMonth > 31)
                return "The day of the month must lie between 1 and 31.";
            break;
        case JobTriggerKind::EveryMinutes:
            if (!IsInterval(trigger.IntervalMinutes))
                return "The interval must be one of 1, 2, 3, 4, 5, 6, 10, 12, 15, 20 or 30 "
                       "minutes, or 1, 2, 3, 4, 6, 8 or 12 hours.";
            break;
        case JobTriggerKind::Raw:
            if (trigger.Raw.find('\n') != std::string::npos) return "A trigger is one line.";
            break;
        default:
            break;
    }
    return {};
}

std::string DescribeTrigger(const JobTrigger& given) {
    const JobTrigger trigger = Normalized(given);
    const std::string at = " at " + Clock(trigger.Hour, trigger.Minute);
    switch (trigger.Kind) {
        case JobTriggerKind::Daily:
            return "Every day" + at;
        case JobTriggerKind::Weekly:
            // All seven days read as "Every day", the same as Daily.
            if ((trigger.Weekdays & kAllDays) == kAllDays) return "Every day" + at;
            return DayList(trigger.Weekdays, kDayPlural, ", ", " and ") + at;
        case JobTriggerKind::Monthly:
            return "On day " + std::to_string(trigger.DayOfMonth) + " of every month" + at;
        case JobTriggerKind::AtLogOn:
            return "At log-on";
        case JobTriggerKind::EveryMinutes: {
            const int n = trigger.IntervalMinutes;
            const std::string from = " from " + Clock(trigger.Hour, trigger.Minute);
            // An interval of 1 always normalises to 00:00, so no start is worth showing.
            if (n == 1) return "Every minute";
            if (n < 60) return "Every " + std::to_string(n) + " minutes" + from;
            if (n == 60) return "Every hour" + from;
            // Whole hours only, since every hour choice is a multiple of 60: 180 from 02:00 reads
            // "Every 3 hours from 02:00".
            return "Every " + std::to_string(n / 60) + " hours" + from;
        }
        case JobTriggerKind::Raw:
            return trigger.Raw;
    }
    // Reached only for a kind outside the enum.
    return {};
}

// Examples: Weekly Monday and Thursday at 18:30 gives "OnCalendar=Mon,Thu *-*-* 18:30:00"; every
// 15 minutes from minute 10 gives "OnCalendar=*-*-* *:10/15:00"; every 3 hours from 02:00 gives
// "OnCalendar=*-*-* 02/3:00:00".
std::string TriggerTimerLine(const JobTrigger& given) {
    const JobTrigger trigger = Normalized(given);
    const std::string time = Clock(trigger.Hour, trigger.Minute) + ":00";
    switch (trigger.Kind) {
        case JobTriggerKind::Daily:
            return "OnCalendar=*-*-* " + time;
        case JobTriggerKind::Weekly:
            return "OnCalendar=" + DayList(trigger.Weekdays, kDayShort, ",", ",") + " *-*-* " +
                   time;
        case JobTriggerKind::Monthly:
            return "OnCalendar=*-*-" + TwoDigits(trigger.DayOfMonth) + " " + time;
        case JobTriggerKind::AtLogOn:
            return "OnStartupSec=1min";
        case JobTriggerKind::EveryMinutes: {
            const int n = trigger.IntervalMinutes;
            if (n < 60)
                return "OnCalendar=*-*-* *:" + TwoDigits(trigger.Minute) + "/" + std::to_string(n) +
                       ":00";
            // The hourly case has no step, so a minute line with "/60" is never written.
            if (n == 60) return "OnCalendar=*-*-* *:" + TwoDigits(trigger.Minute) + ":00";
            return "OnCalendar=*-*-* " + TwoDigits(trigger.Hour) + "/" + std::to_string(n / 60) +
                   ":" + TwoDigits(trigger.Minute) + ":00";
        }
        case JobTriggerKind::Raw:
            return trigger.Raw;
    }
    return {};
}

// Each form's regex requires the two-digit, zero-second layout that TriggerTimerLine writes, so a
// hand-written "OnCalendar=*-*-* 7:05:00" matches none and stays Raw.
JobTrigger TriggerFromTimerLine(const std::string& line) {
    static const std::regex daily(R"(OnCalendar=\*-\*-\* (\d\d):(\d\d):00)");
    static const std::regex weekly(R"(OnCalendar=([A-Za-z,]+) \*-\*-\* (\d\d):(\d\d):00)");
    static const std::regex monthly(R"(OnCalendar=\*-\*-(\d\d) (\d\d):(\d\d):00)");
    static const std::regex minutes(R"(OnCalendar=\*-\*-\* \*:(\d\d)(?:/(\d+))?:00)");
    static const std::regex hours(R"(OnCalendar=\*-\*-\* (\d\d)/(\d+):(\d\d):00)");
    const std::string text = Trim(line);
    std::smatch m;
    JobTrigger trigger;
    if (text == "OnStartupSec=1min") {
        trigger.Kind = JobTriggerKind::AtLogOn;
    } else if (std::regex_match(text, m, daily)) {
        trigger.Kind = JobTriggerKind::Daily;
        trigger.Hour = std::stoi(m[1]);
        trigger.Minute = std::stoi(m[2]);
    } else if (std::regex_match(text, m, weekly)) {
        trigger.Kind = JobTriggerKind::Weekly;
        trigger.Weekdays = ParseDays(m[1]);
        trigger.Hour = std::stoi(m[2]);
        trigger.Minute = std::stoi(m[3]);
    } else if (std::regex_match(text, m, monthly)) {
        trigger.Kind = JobTriggerKind::Monthly;
        trigger.DayOfMonth = std::stoi(m[1]);
        trigger.Hour = std::stoi(m[2]);
        trigger.Minute = std::stoi(m[3]);
    } else if (std::regex_match(text, m, minutes)) {
        trigger.Kind = JobTriggerKind::EveryMinutes;
        trigger.Minute = std::stoi(m[1]);
        // No step means the hourly form, i.e. an interval of 60.
        trigger.IntervalMinutes = m[2].matched ? std::stoi(m[2]) : 60;
        // A step of 60 or more is never written in the minute form, so such a line cannot be ours.
        if (trigger.IntervalMinutes >= 60 && m[2].matched) return RawTrigger(text);
    } else if (std::regex_match(text, m, hours)) {
        trigger.Kind = JobTriggerKind::EveryMinutes;
        trigger.Hour = std::stoi(m[1]);
        trigger.IntervalMinutes = std::stoi(m[2]) * 60;
        trigger.Minute = std::stoi(m[3]);
    } else {
        return RawTrigger(text);
    }
    // Only what we would have written ourselves counts as ours.
    if (!TriggerProblem(trigger).empty() || TriggerTimerLine(trigger) != text)
        return RawTrigger(text);
    // Reached only when the line is exactly what TriggerTimerLine writes. "OnCalendar=Thu,Mon
    // *-*-* 18:30:00" parses but writes back as "Mon,Thu", and "OnCalendar=*-*-* 25:00:00" fails
    // the range check, so both stay Raw.
    return trigger;
}

// Cron numbers the days from Sunday = 0, so bit i maps to (i + 1) % 7: Monday gives 1 and Sunday
// gives 0, and Monday plus Thursday give "1,4". Numbers are unpadded: 08:05 daily gives "5 8 * *
// *".
std::string TriggerCronFields(const JobTrigger& given) {
    const JobTrigger trigger = Normalized(given);
    const std::string mm = std::to_string(trigger.Minute), hh = std::to_string(trigger.Hour);
    switch (trigger.Kind) {
        case JobTriggerKind::Daily:
            return mm + " " + hh + " * * *";
        case JobTriggerKind::Weekly: {
            std::string days;
            for (int i = 0; i < 7; ++i)
                if (trigger.Weekdays & (1u << i))
                    days += (days.empty() ? "" : ",") + std::to_string((i + 1) % 7);
            return mm + " " + hh + " * * " + days;
        }
        case JobTriggerKind::Monthly:
            return mm + " " + hh + " " + std::to_string(trigger.DayOfMonth) + " * *";
        case JobTriggerKind::AtLogOn:
            // An empty result for log-on; CrontabJobs::Save rejects this kind before it writes any
            // line.
            return {};  // the crontab knows no log-on
        case JobTriggerKind::EveryMinutes: {
            const int n = trigger.IntervalMinutes;
            if (n < 60)
                return (trigger.Minute == 0 ? "*" : mm + "-59") + "/" + std::to_string(n) +
                       " * * * *";
            if (n == 60) return mm + " * * * *";
            return mm + " " + (trigger.Hour == 0 ? "*" : hh + "-23") + "/" +
                   std::to_string(n / 60) + " * * *";
        }
        case JobTriggerKind::Raw:
            return trigger.Raw;
    }
    return {};
}

// Expects the fields with single blanks between them, as the crontab reader passes them. It
// returns nullopt rather than a Raw trigger, which leaves building the Raw trigger to the caller.
std::optional<JobTrigger> TriggerFromCronFields(const std::string& fields) {
    static const std::regex daily(R"((\d+) (\d+) \* \* \*)");
    static const std::regex weekly(R"((\d+) (\d+) \* \* ([0-6](?:,[0-6])*))");
    static const std::regex monthly(R"((\d+) (\d+) (\d+) \* \*)");
    static const std::regex minutes(R"((\*|(\d+)-59)/(\d+) \* \* \* \*)");
    static const std::regex hourly(R"((\d+) \* \* \* \*)");
    static const std::regex hours(R"((\d+) (\*|(\d+)-23)/(\d+) \* \* \*)");
    std::smatch m;
    JobTrigger trigger;
    if (std::regex_match(fields, m, daily)) {
        trigger.Kind = JobTriggerKind::Daily;
        trigger.Minute = std::stoi(m[1]);
        trigger.Hour = std::stoi(m[2]);
    } else if (std::regex_match(fields, m, weekly)) {
        trigger.Kind = JobTriggerKind::Weekly;
        trigger.Minute = std::stoi(m[1]);
        trigger.Hour = std::stoi(m[2]);
        const std::string days = m[3];
        for (char c : days)
            if (c != ',') trigger.Weekdays |= 1u << ((c - '0' + 6) % 7);
    } else if (std::regex_match(fields, m, monthly)) {
        trigger.Kind = JobTriggerKind::Monthly;
        trigger.Minute = std::stoi(m[1]);
        trigger.Hour = std::stoi(m[2]);
        trigger.DayOfMonth = std::stoi(m[3]);
    } else if (std::regex_match(fields, m, minutes)) {
        trigger.Kind = JobTriggerKind::EveryMinutes;
        // A "*" start means minute 0, matching how TriggerCronFields writes it; the hour form
        // below treats "*" as hour 0 the same way.
        trigger.Minute = m[2].matched ? std::stoi(m[2]) : 0;
        trigger.IntervalMinutes = std::stoi(m[3]);
    } else if (std::regex_match(fields, m, hourly)) {
        trigger.Kind = JobTriggerKind::EveryMinutes;
        trigger.Minute = std::stoi(m[1]);
        trigger.IntervalMinutes = 60;
    } else if (std::regex_match(fields, m, hours)) {
        trigger.Kind = JobTriggerKind::EveryMinutes;
        trigger.Minute = std::stoi(m[1]);
        trigger.Hour = m[3].matched ? std::stoi(m[3]) : 0;
        trigger.IntervalMinutes = std::stoi(m[4]) * 60;
    } else {
        return std::nullopt;
    }
    // The round trip also rejects unnormalised starts: "40-59/15 * * * *" parses, but it writes
    // back as "10-59/15", so it is not taken as ours.
    if (!TriggerProblem(trigger).empty() || TriggerCronFields(trigger) != fields)
        return std::nullopt;
    return trigger;
}

std::optional<JobTrigger> ParseTriggerText(const std::string& text, std::string& error) {
    std::vector<std::string> words;
    // Splits on blanks and tabs, so runs of them between words are ignored.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    const std::string usage =
        "give a trigger as \"daily HH:MM\", \"weekly mon,thu HH:MM\", \"monthly DAY HH:MM\", "
        "\"logon\" or \"every MINUTES [HH:MM]\"";
    if (words.empty()) {
        error = usage;
        return std::nullopt;
    }
    JobTrigger trigger;
    const std::string kind = Lower(words[0]);
    // The time must be the last word: "daily 18:30 extra" and "daily" alone are both rejected.
    const auto clockAt = [&](std::size_t index) {
        if (words.size() != index + 1 || !ParseClock(words[index], trigger.Hour, trigger.Minute)) {
            error = "\"" + text + "\": expected the time as HH:MM at the end";
            return false;
        }
        return true;
    };
    // At most four digits, so stoi cannot overflow. Ranges are left to TriggerProblem, which
    // rejects "monthly 0 10:00" and "every 7".
    const auto number = [](const std::string& text, int& value) {
        if (text.empty() || text.size() > 4 ||
            text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = std::stoi(text);
        return true;
    };
    if (kind == "daily") {
        trigger.Kind = JobTriggerKind::Daily;
        if (!clockAt(1)) return std::nullopt;
    } else if (kind == "weekly") {
        trigger.Kind = JobTriggerKind::Weekly;
        if (words.size() < 2 || (trigger.Weekdays = ParseDays(words[1])) == 0) {
            error = "\"" + text + "\": name the days as mon,tue,wed,thu,fri,sat,sun or mon-fri";
            return std::nullopt;
        }
        if (!clockAt(2)) return std::nullopt;
    } else if (kind == "monthly") {
        trigger.Kind = JobTriggerKind::Monthly;
        if (words.size() < 2 || !number(words[1], trigger.DayOfMonth)) {
            error = "\"" + text + "\": give the day of the month as a number";
            return std::nullopt;
        }
        if (!clockAt(2)) return std::nullopt;
    } else if (kind == "logon") {
        trigger.Kind = JobTriggerKind::AtLogOn;
        if (words.size() != 1) {
            error = "\"" + text + "\": logon takes nothing more";
            return std::nullopt;
        }
    } else if (kind == "every") {
        trigger.Kind = JobTriggerKind::EveryMinutes;
        if (words.size() < 2 || !number(words[1], trigger.IntervalMinutes)) {
            error = "\"" + text + "\": give the interval in minutes";
            return std::nullopt;
        }
        // The start time is optional for "every"; without it the trigger keeps its default hour
        // and minute.
        if (words.size() > 2 && !clockAt(2)) return std::nullopt;
    } else {
        error = usage;
        return std::nullopt;
    }
    if (std::string problem = TriggerProblem(trigger); !problem.empty()) {
        error = "\"" + text + "\": " + problem;
        return std::nullopt;
    }
    // The result is normalised: "every 15 08:40" becomes interval 15 at 00:10, which is what
    // TriggerText prints back.
    return Normalized(trigger);
}

// Writes the text that ParseTriggerText reads, with the days in lower case ("weekly mon,thu
// 18:30"). A Raw trigger gives its stored line as it is.
std::string TriggerText(const JobTrigger& given) {
    const JobTrigger trigger = Normalized(given);
    const std::string clock = Clock(trigger.Hour, trigger.Minute);
    switch (trigger.Kind) {
        case JobTriggerKind::Daily:
            return "daily " + clock;
        case JobTriggerKind::Weekly:
            return "weekly " + Lower(DayList(trigger.Weekdays, kDayShort, ",", ",")) + " " + clock;
        case JobTriggerKind::Monthly:
            return "monthly " + std::to_string(trigger.DayOfMonth) + " " + clock;
        case JobTriggerKind::AtLogOn:
            return "logon";
        case JobTriggerKind::EveryMinutes:
            return "every " + std::to_string(trigger.IntervalMinutes) + " " + clock;
        case JobTriggerKind::Raw:
            return trigger.Raw;
    }
    return {};
}

}  // namespace qb
