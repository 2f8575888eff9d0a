#pragma once
// Date-times as the program stores and compares them: a double counting days since
// 1899-12-30 in local time, the time of day as the fraction. Two values less than one
// millisecond apart are equal. "Never" is 9999-01-01 for a next run and 0 for a last run.
//
// The day count is continuous also before 1899-12-30: -0.75 is 1899-12-29 06:00 (the
// whole days are floor(value)), so values order the way the moments they stand for do.
// Every decoding rounds to the nearest millisecond first, so DecodeDate, DecodeTime,
// DateOf and TimeOf always agree (23:59:59.9996 belongs to the next day). Values that
// are not finite decode as 0; values outside the years 1..9999 are clamped to them.

#include <cstdint>
#include <ctime>
#include <string>

namespace qb {

using TDateTime = double;

constexpr double kMsPerDay = 86400000.0;
constexpr double kOneMs = 1.0 / kMsPerDay;

// 9999-01-01 00:00: "never" where a next-run time is meant.
extern const TDateTime kNeverRun;

struct DateParts {
    int year = 1899, month = 12, day = 30;
};
struct TimeParts {
    int hour = 0, minute = 0, second = 0, msec = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12
// False (and result untouched) when the parts are out of range (years 1..9999).
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);                // 0 when invalid
TDateTime EncodeTime(int hour, int minute, int second, int msec);  // 0 when invalid
// 0 when the date or the time is invalid.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec = 0);
DateParts DecodeDate(TDateTime value);
TimeParts DecodeTime(TDateTime value);  // rounded to the nearest millisecond
TDateTime DateOf(TDateTime value);      // the whole days
TDateTime TimeOf(TDateTime value);      // the fraction

// Day of week with Sunday = 1 .. Saturday = 7.
int DayOfWeek(TDateTime value);
// ISO day of week with Monday = 1 .. Sunday = 7.
int DayOfTheWeek(TDateTime value);
// 1 for 1 January.
int DayOfTheYear(TDateTime value);
// ISO 8601 week number 1..53 (weeks begin on Monday; week 1 holds the year's first
// Thursday, so 1 January may be in week 52 or 53 of the year before).
int WeekOfTheYear(TDateTime value);
// ISO 8601 week of the month 1..5 by the same Thursday rule: the days before a month's
// first Monday belong to the last week of the month before when that month's 1st falls
// on Friday to Sunday, and the days after a month's last Sunday belong to week 1 of the
// next month when the month ends on Monday to Wednesday.
int WeekOfTheMonth(TDateTime value);
// Adds months keeping the day, clamped to the last day of the target month.
TDateTime IncMonth(TDateTime value, int months);

// Equal when less than one millisecond apart.
bool SameDateTime(TDateTime a, TDateTime b);
// -1, 0 or 1 with the one-millisecond equality.
int CompareDateTime(TDateTime a, TDateTime b);

// The current local time.
TDateTime Now();
// Local calendar time <-> seconds since the Unix epoch (local time zone, DST aware).
// UnixToDateTime gives 0 for a moment outside the years 1..9999. DateTimeToUnix takes a
// wall-clock time that does not exist (the hour skipped when clocks go forward) or exists
// twice (the hour repeated when they go back) the way mktime resolves it; the
// milliseconds are dropped.
TDateTime UnixToDateTime(std::int64_t seconds, std::int64_t nanoseconds = 0);
std::int64_t DateTimeToUnix(TDateTime value);
// The file system's two-second date form (the DOS date): local time with the seconds cut
// down to even and the fraction dropped, as FAT stores a time here, so a file copied to a
// FAT medium keeps the date its source has. Returns -1.0 outside 1980..2107.
TDateTime UnixToDosDateTime(std::int64_t seconds, std::int64_t nanoseconds = 0);
// The same step applied to a date-time: the seconds cut down to even, the fraction
// dropped. What a FAT or exFAT volume keeps of a file time.
TDateTime TwoSecondStepOf(TDateTime value);
// Whether the value lies on such a step to the millisecond: every date the two-second
// rule made does, a date read at full precision almost never.
bool OnTwoSecondStep(TDateTime value);

// "YYYY-MM-DDTHH:MM:SS" in local time.
std::string FormatIso8601(TDateTime value);

// The user's date and time forms (LC_TIME) as strftime patterns. The C and POSIX locales
// give "%Y-%m-%d" and "%H:%M:%S"; a two-digit year of the locale is widened to four digits.
std::string ShortDateFormat();
std::string LongTimeFormat();
std::string ShortTimeFormat();
// The locale's names of the ISO weekday 1..7 (Monday first) and of the month 1..12; empty
// for a number out of range.
std::string LocaleDayName(int isoDayOfWeek, bool abbreviated);
std::string LocaleMonthName(int month, bool abbreviated);

// Delphi-style date-time format, specifiers without regard to letter case:
//   c       short date, then a blank and the long time unless the value is exactly midnight
//   d dd    day 1..31 / 01..31;  ddd dddd  the locale's short / long weekday name
//   ddddd   short date
//   m mm    month 1..12 / 01..12, or minutes when following an h or hh;  mmm mmmm names
//   y yy    two-digit year;  yyy yyyy  four-digit year
//   h hh    hour;  n nn  minute;  s ss  second;  z zzz  milliseconds
//   t tt    short / long time;  am/pm a/p ampm  12-hour clock with that marker
//   "..." and '...' quoted literal text; every other character stands for itself.
// So FormatDateTime("yyyy-mm-dd hh-nn-ss", v) gives the stamp of kept copies.
std::string FormatDateTime(const std::string& format, TDateTime value);

}  // namespace qb
