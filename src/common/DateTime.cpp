#include "common/DateTime.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace qb {

namespace {

// Days from 1970-01-01 to 1899-12-30 is -25569: the offset between the Unix day count
// and ours.
constexpr std::int64_t kUnixEpochDay = 25569;
constexpr std::int64_t kMsPerDayInt = 86400000;
// 0001-01-01 and the last millisecond of 9999-12-31: the range every decoding clamps to.
constexpr double kMinValue = -693593.0;
constexpr double kMaxValue = 2958465.0 + (kMsPerDay - 1.0) / kMsPerDay;

// Proleptic Gregorian calendar <-> days since 1970-01-01 (H. Hinnant's algorithms:
// exact for every year, no tables, no loops).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

DateParts CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
    return DateParts{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

// A value as whole days and the millisecond of the day, rounded to the nearest
// millisecond: the one place every decoding goes through.
struct DayAndMs {
    std::int64_t day;
    std::int64_t ms;
};

DayAndMs Split(TDateTime value) {
    if (!std::isfinite(value)) value = 0.0;
    value = std::clamp(value, kMinValue, kMaxValue);
    const double whole = std::floor(value);
    DayAndMs r{static_cast<std::int64_t>(whole), std::llround((value - whole) * kMsPerDay)};
    if (r.ms >= kMsPerDayInt) {
        r.day += 1;
        r.ms -= kMsPerDayInt;
    }
    return r;
}

TDateTime Join(std::int64_t day, double msOfDay) {
    return static_cast<double>(day) + msOfDay / kMsPerDay;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Seconds and nanoseconds with the nanoseconds brought into 0..999999999.
void NormalizeNanoseconds(std::int64_t& seconds, std::int64_t& nanoseconds) {
    const std::int64_t carry = FloorDiv(nanoseconds, 1000000000);
    seconds += carry;
    nanoseconds -= carry * 1000000000;
}

// The local time's offset from UTC throughout one hour, as the C library's rules give
// it: the dates of a folder's files mostly lie in few hours, and each localtime_r takes
// the C library's time zone lock. An hour holding a change of the offset is never kept,
// and nor is anything across a change of the time zone (tzset with another TZ).
struct LocalHour {
    std::int64_t hour = std::numeric_limits<std::int64_t>::min();
    long offset = 0;
    const char* zone[2] = {nullptr, nullptr};
    long zoneSeconds = 0;
};

bool SameZone(const LocalHour& kept) {
    return kept.zone[0] == ::tzname[0] && kept.zone[1] == ::tzname[1] &&
           kept.zoneSeconds == ::timezone;
}

// Fills `out` from the local time `local` (seconds of the local calendar since the
// epoch), the way localtime_r does for the fields the callers read.
void BrokenDownFromLocal(std::int64_t local, std::tm& out) {
    const std::int64_t day = FloorDiv(local, 86400);
    const std::int64_t second = local - day * 86400;
    const DateParts d = CivilFromDays(day);
    out = std::tm{};
    out.tm_year = d.year - 1900;
    out.tm_mon = d.month - 1;
    out.tm_mday = d.day;
    out.tm_hour = int(second / 3600);
    out.tm_min = int(second / 60 % 60);
    out.tm_sec = int(second % 60);
}

bool LocalBrokenDown(std::int64_t seconds, std::tm& out) {
    const auto t = static_cast<std::time_t>(seconds);
    if (static_cast<std::int64_t>(t) != seconds) return false;
    thread_local LocalHour kept;
    const std::int64_t hour = FloorDiv(seconds, 3600);
    if (hour == kept.hour && SameZone(kept)) {
        BrokenDownFromLocal(seconds + kept.offset, out);
        return true;
    }
    if (::localtime_r(&t, &out) == nullptr) return false;
    // Kept when the hour's first and last second have the offset of this one.
    std::tm edge{};
    const std::time_t first = static_cast<std::time_t>(hour * 3600);
    const std::time_t last = first + 3599;
    // (Rules that count leap seconds do not keep to the offset: checked on this second.)
    std::tm computed{};
    BrokenDownFromLocal(seconds + out.tm_gmtoff, computed);
    if (::localtime_r(&first, &edge) != nullptr && edge.tm_gmtoff == out.tm_gmtoff &&
        ::localtime_r(&last, &edge) != nullptr && edge.tm_gmtoff == out.tm_gmtoff &&
        computed.tm_sec == out.tm_sec && computed.tm_min == out.tm_min &&
        computed.tm_hour == out.tm_hour && computed.tm_mday == out.tm_mday &&
        computed.tm_mon == out.tm_mon && computed.tm_year == out.tm_year) {
        kept.hour = hour;
        kept.offset = out.tm_gmtoff;
        kept.zone[0] = ::tzname[0];
        kept.zone[1] = ::tzname[1];
        kept.zoneSeconds = ::timezone;
    } else {
        kept.hour = std::numeric_limits<std::int64_t>::min();
    }
    return true;
}

std::tm ToTm(TDateTime value) {
    const DayAndMs s = Split(value);
    const DateParts d = CivilFromDays(s.day - kUnixEpochDay);
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = static_cast<int>(s.ms / 3600000);
    tm.tm_min = static_cast<int>(s.ms / 60000 % 60);
    tm.tm_sec = static_cast<int>(s.ms / 1000 % 60);
    tm.tm_wday = DayOfWeek(value) - 1;
    tm.tm_yday = DayOfTheYear(value) - 1;
    tm.tm_isdst = -1;
    return tm;
}

}  // namespace

const TDateTime kNeverRun = 2958101.0;  // 9999-01-01

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    result = static_cast<double>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kUnixEpochDay);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        return false;
    result = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r = 0.0;
    return TryEncodeDate(year, month, day, r) ? r : 0.0;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime r = 0.0;
    return TryEncodeTime(hour, minute, second, msec, r) ? r : 0.0;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    TDateTime date = 0.0, time = 0.0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, msec, time))
        return 0.0;
    return date + time;
}

DateParts DecodeDate(TDateTime value) {
    return CivilFromDays(Split(value).day - kUnixEpochDay);
}

TimeParts DecodeTime(TDateTime value) {
    const std::int64_t ms = Split(value).ms;
    return TimeParts{static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                     static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)};
}

TDateTime DateOf(TDateTime value) {
    return static_cast<double>(Split(value).day);
}

TDateTime TimeOf(TDateTime value) {
    return static_cast<double>(Split(value).ms) / kMsPerDay;
}

int DayOfWeek(TDateTime value) {
    // Day 0, 1899-12-30, was a Saturday.
    return static_cast<int>(((Split(value).day + 6) % 7 + 7) % 7) + 1;
}

int DayOfTheWeek(TDateTime value) {
    return static_cast<int>(((Split(value).day + 5) % 7 + 7) % 7) + 1;
}

int DayOfTheYear(TDateTime value) {
    const DateParts d = DecodeDate(value);
    return static_cast<int>(Split(value).day - kUnixEpochDay - DaysFromCivil(d.year, 1, 1)) + 1;
}

int WeekOfTheYear(TDateTime value) {
    // The ISO week is the week of the Thursday of the same Monday-based week.
    const std::int64_t day = Split(value).day;
    const std::int64_t thursday = day - DayOfTheWeek(value) + 4;
    const DateParts t = CivilFromDays(thursday - kUnixEpochDay);
    const std::int64_t jan1 = DaysFromCivil(t.year, 1, 1) + kUnixEpochDay;
    return static_cast<int>((thursday - jan1) / 7) + 1;
}

int WeekOfTheMonth(TDateTime value) {
    // As for the year: the week belongs to the month holding its Thursday.
    const std::int64_t day = Split(value).day;
    const std::int64_t thursday = day - DayOfTheWeek(value) + 4;
    const DateParts t = CivilFromDays(thursday - kUnixEpochDay);
    return (t.day - 1) / 7 + 1;
}

TDateTime IncMonth(TDateTime value, int months) {
    const DayAndMs s = Split(value);
    const DateParts d = CivilFromDays(s.day - kUnixEpochDay);
    const std::int64_t monthIndex = std::int64_t(d.year) * 12 + (d.month - 1) + months;
    const std::int64_t year = std::clamp<std::int64_t>(FloorDiv(monthIndex, 12), 1, 9999);
    const int month = static_cast<int>(monthIndex - FloorDiv(monthIndex, 12) * 12) + 1;
    const int day = std::min(d.day, DaysInMonth(static_cast<int>(year), month));
    const std::int64_t newDay =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kUnixEpochDay;
    return Join(newDay, static_cast<double>(s.ms));
}

bool SameDateTime(TDateTime a, TDateTime b) {
    return std::fabs(a - b) < kOneMs;
}

int CompareDateTime(TDateTime a, TDateTime b) {
    if (SameDateTime(a, b)) return 0;
    return a < b ? -1 : 1;
}

TDateTime Now() {
    std::timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return UnixToDateTime(ts.tv_sec, ts.tv_nsec);
}

TDateTime UnixToDateTime(std::int64_t seconds, std::int64_t nanoseconds) {
    NormalizeNanoseconds(seconds, nanoseconds);
    std::tm tm{};
    if (!LocalBrokenDown(seconds, tm)) return 0.0;
    TDateTime date = 0.0;
    if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, date)) return 0.0;
    // A leap second (tm_sec 60) is shown as the last second of its minute.
    const int second = std::min(tm.tm_sec, 59);
    const double ms = ((tm.tm_hour * 60.0 + tm.tm_min) * 60.0 + second) * 1000.0 +
                      static_cast<double>(nanoseconds) / 1e6;
    return date + ms / kMsPerDay;
}

std::int64_t DateTimeToUnix(TDateTime value) {
    std::tm tm = ToTm(value);
    std::tm probe = tm;
    errno = 0;
    const std::time_t t = ::mktime(&probe);
    if (t == static_cast<std::time_t>(-1) && errno != 0) {
        // No local-time answer (a year the C library cannot handle): read the value as UTC
        // rather than fail.
        const DayAndMs s = Split(value);
        return (s.day - kUnixEpochDay) * 86400 + s.ms / 1000;
    }
    return static_cast<std::int64_t>(t);
}

TDateTime UnixToDosDateTime(std::int64_t seconds, std::int64_t nanoseconds) {
    NormalizeNanoseconds(seconds, nanoseconds);
    std::tm tm{};
    if (!LocalBrokenDown(seconds, tm)) return -1.0;
    const int year = tm.tm_year + 1900;
    if (year < 1980 || year > 2107) return -1.0;
    const int second = std::min(tm.tm_sec, 59) & ~1;
    return EncodeDateTime(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, second);
}

TDateTime TwoSecondStepOf(TDateTime value) {
    const DayAndMs s = Split(value);
    return Join(s.day, static_cast<double>(s.ms - s.ms % 2000));
}

bool OnTwoSecondStep(TDateTime value) {
    return Split(value).ms % 2000 == 0;
}

std::string FormatIso8601(TDateTime value) {
    const DateParts d = DecodeDate(value);
    const TimeParts t = DecodeTime(value);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, t.hour,
                  t.minute, t.second);
    return buf;
}

// ---- the user's formats ----

namespace {

// The C locale (also in its UTF-8 form "C.UTF-8") and POSIX name no user's conventions;
// their "%m/%d/%y" would be read differently around the world, ISO 8601 is not.
bool IsPlainCLocale() {
    const char* name = std::setlocale(LC_TIME, nullptr);
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strncmp(name, "C.", 2) == 0 ||
           std::strcmp(name, "POSIX") == 0;
}

std::string WidenYear(std::string pattern) {
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] == 'y') pattern[i + 1] = 'Y';
        ++i;  // skip the conversion character, so "%%y" stays as it is
    }
    return pattern;
}

std::string Strftime(const std::string& pattern, TDateTime value) {
    if (pattern.empty()) return {};
    const std::tm tm = ToTm(value);
    char buf[256];
    const std::size_t n = std::strftime(buf, sizeof buf, pattern.c_str(), &tm);
    return std::string(buf, n);
}

std::string Number(int n, int minDigits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", minDigits, n);
    return buf;
}

bool StartsWithNoCase(const std::string& s, std::size_t at, const char* word) {
    const std::size_t n = std::strlen(word);
    if (at + n > s.size()) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[at + i])) != word[i]) return false;
    return true;
}

bool HasAmPmMarker(const std::string& format) {
    for (std::size_t i = 0; i < format.size(); ++i)
        if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
            StartsWithNoCase(format, i, "ampm"))
            return true;
    return false;
}

}  // namespace

std::string ShortDateFormat() {
    if (IsPlainCLocale()) return "%Y-%m-%d";
    return WidenYear(::nl_langinfo(D_FMT));
}

std::string LongTimeFormat() {
    if (IsPlainCLocale()) return "%H:%M:%S";
    return ::nl_langinfo(T_FMT);
}

std::string ShortTimeFormat() {
    if (IsPlainCLocale()) return "%H:%M";
    // The locale has no short time form; its long form without the seconds is what a
    // user of that locale reads as one.
    std::string pattern = ::nl_langinfo(T_FMT);
    if (pattern == "%T") pattern = "%H:%M:%S";
    if (pattern == "%r") pattern = "%I:%M:%S %p";
    for (const char* seconds : {":%S", ".%S"}) {
        const std::size_t at = pattern.find(seconds);
        if (at != std::string::npos) pattern.erase(at, 3);
    }
    return pattern;
}

std::string LocaleDayName(int isoDayOfWeek, bool abbreviated) {
    if (isoDayOfWeek < 1 || isoDayOfWeek > 7) return {};
    const int sundayFirst = isoDayOfWeek % 7;
    return ::nl_langinfo(static_cast<nl_item>((abbreviated ? ABDAY_1 : DAY_1) + sundayFirst));
}

std::string LocaleMonthName(int month, bool abbreviated) {
    if (month < 1 || month > 12) return {};
    return ::nl_langinfo(static_cast<nl_item>((abbreviated ? ABMON_1 : MON_1) + month - 1));
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
    const DateParts d = DecodeDate(value);
    const TimeParts t = DecodeTime(value);
    const bool twelveHour = HasAmPmMarker(format);
    std::string out;
    bool afterHour = false;  // an "m" right after an "h" (only non-letters between) is minutes
    std::size_t i = 0;
    while (i < format.size()) {
        const char raw = format[i];
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        if (raw == '"' || raw == '\'') {
            const std::size_t end = format.find(raw, i + 1);
            const std::size_t stop = end == std::string::npos ? format.size() : end;
            out.append(format, i + 1, stop - i - 1);
            i = stop == format.size() ? stop : stop + 1;
            continue;
        }
        if (c == 'a') {
            const bool isPm = t.hour >= 12;
            const bool upper = raw == 'A';
            if (StartsWithNoCase(format, i, "am/pm")) {
                out += isPm ? (upper ? "PM" : "pm") : (upper ? "AM" : "am");
                i += 5;
            } else if (StartsWithNoCase(format, i, "a/p")) {
                out += isPm ? (upper ? "P" : "p") : (upper ? "A" : "a");
                i += 3;
            } else if (StartsWithNoCase(format, i, "ampm")) {
                out += ::nl_langinfo(isPm ? PM_STR : AM_STR);
                i += 4;
            } else {
                out += raw;
                ++i;
            }
            afterHour = false;
            continue;
        }
        if (!std::strchr("cdmyhnszt", c) || c == '\0') {
            out += raw;
            ++i;
            if (std::isalpha(static_cast<unsigned char>(raw))) afterHour = false;
            continue;
        }
        std::size_t count = 1;
        while (i + count < format.size() &&
               std::tolower(static_cast<unsigned char>(format[i + count])) == c)
            ++count;
        i += count;
        const bool wasAfterHour = afterHour;
        afterHour = c == 'h';
        switch (c) {
            case 'c':
                out += Strftime(ShortDateFormat(), value);
                if (t.hour || t.minute || t.second || t.msec)
                    out += " " + Strftime(LongTimeFormat(), value);
                break;
            case 'd':
                if (count <= 2)
                    out += Number(d.day, static_cast<int>(count));
                else if (count == 3)
                    out += LocaleDayName(DayOfTheWeek(value), true);
                else if (count == 4)
                    out += LocaleDayName(DayOfTheWeek(value), false);
                else
                    out += Strftime(ShortDateFormat(), value);
                break;
            case 'm':
                if (wasAfterHour && count <= 2)
                    out += Number(t.minute, static_cast<int>(count));
                else if (count <= 2)
                    out += Number(d.month, static_cast<int>(count));
                else
                    out += LocaleMonthName(d.month, count == 3);
                break;
            case 'y':
                out += count <= 2 ? Number(d.year % 100, 2) : Number(d.year, 4);
                break;
            case 'h': {
                int hour = t.hour;
                if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
                out += Number(hour, count >= 2 ? 2 : 1);
                break;
            }
            case 'n':
                out += Number(t.minute, count >= 2 ? 2 : 1);
                break;
            case 's':
                out += Number(t.second, count >= 2 ? 2 : 1);
                break;
            case 'z':
                out += Number(t.msec, count >= 3 ? 3 : 1);
                break;
            case 't':
                out += Strftime(count == 1 ? ShortTimeFormat() : LongTimeFormat(), value);
                break;
        }
    }
    return out;
}

}  // namespace qb
