#pragma once
// Date-times as the program stores and compares them: a double counting days since
// 1899-12-30 in local time, the time of day as the fraction. Two values less than one
// millisecond apart are equal. "Never" is 9999-01-01 for a next run and 0 for a last run.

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
int DaysInMonth(int year, int month);
// False (and result untouched) when the parts are out of range.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);  // 0 when invalid
TDateTime EncodeTime(int hour, int minute, int second, int msec);  // 0 when invalid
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
// Adds months keeping the day, clamped to the last day of the target month.
TDateTime IncMonth(TDateTime value, int months);

// Equal when less than one millisecond apart.
bool SameDateTime(TDateTime a, TDateTime b);
// -1, 0 or 1 with the one-millisecond equality.
int CompareDateTime(TDateTime a, TDateTime b);

// The current local time.
TDateTime Now();
// Local calendar time <-> seconds since the Unix epoch (local time zone, DST aware).
TDateTime UnixToDateTime(std::int64_t seconds, std::int64_t nanoseconds = 0);
std::int64_t DateTimeToUnix(TDateTime value);
// The file system's two-second date form: seconds rounded up to even, as the DOS date.
// Returns -1.0 outside 1980..2107.
TDateTime UnixToDosDateTime(std::int64_t seconds, std::int64_t nanoseconds = 0);

// "YYYY-MM-DDTHH:MM:SS" in local time.
std::string FormatIso8601(TDateTime value);
// Delphi-like formats used in texts: "yyyy-mm-dd hh-nn-ss" style, see implementation.
std::string FormatDateTime(const std::string& format, TDateTime value);

}  // namespace qb
