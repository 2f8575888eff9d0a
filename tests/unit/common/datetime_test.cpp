/*
 * Checks the date and time functions against fixed tables of cases. The cases show that a
 * TDateTime counts days from 1899-12-30, with the time of day as the fraction. The tests run
 * through encoding and decoding round trips and refuse dates and times that do not exist. They
 * also cover millisecond rounding, weekday and week numbering, month arithmetic and equality
 * within a millisecond. The BerlinTime fixture sets TZ to Europe/Berlin before each of its tests
 * and restores it afterwards. This lets the Unix and DOS conversions meet daylight-saving changes
 * on any machine. The formatting test relies on the C locale.
 */
#include "common/DateTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace qb {
namespace {

// One calendar date and the serial day number expected for it, kept as a double so it compares
// directly with a TDateTime.
struct CalendarCase {
    int year, month, day;
    double serial;
};

// 1900-03-01 is 61: two December days bring 1900-01-01 to 2, January adds 31 and a 28-day February
// adds 28. So 1900 counts as a common year, and the range runs from year 1 to 9999-12-31.
TEST(DateTimeCalendar, EncodesAndDecodesDaysSince18991230) {
    const CalendarCase cases[] = {
        {1899, 12, 30, 0},       {1899, 12, 29, -1},   {1900, 1, 1, 2},     {1900, 3, 1, 61},
        {2000, 1, 1, 36526},     {2024, 2, 29, 45351}, {2024, 3, 1, 45352}, {9999, 1, 1, 2958101},
        {9999, 12, 31, 2958465}, {1, 1, 1, -693593},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
        const DateParts d = DecodeDate(c.serial);
        EXPECT_EQ(d.year, c.year);
        EXPECT_EQ(d.month, c.month);
        EXPECT_EQ(d.day, c.day);
    }
    // kNeverRun equals the serial of 9999-01-01, 2958101.
    EXPECT_EQ(kNeverRun, EncodeDate(9999, 1, 1));
}

TEST(DateTimeCalendar, RejectsDatesAndTimesThatDoNotExist) {
    struct Bad {
        int year, month, day;
    };
    // The cases cover the century years 1900 and 2100, which are not leap years, months 0 and 13,
    // day 0, and the years 0 and 10000 just outside 1 to 9999.
    const Bad dates[] = {{2023, 2, 29}, {1900, 2, 29}, {2100, 2, 29}, {2024, 2, 30}, {2024, 4, 31},
                         {2024, 13, 1}, {2024, 0, 10}, {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
    for (const auto& b : dates) {
        // The 123.0 marker shows that a refused date leaves the output argument unwritten, while
        // the non-Try forms return 0.0 instead.
        TDateTime untouched = 123.0;
        EXPECT_FALSE(TryEncodeDate(b.year, b.month, b.day, untouched))
            << b.year << "-" << b.month << "-" << b.day;
        EXPECT_EQ(untouched, 123.0);
        EXPECT_EQ(EncodeDate(b.year, b.month, b.day), 0.0);
        EXPECT_EQ(EncodeDateTime(b.year, b.month, b.day, 12, 0, 0), 0.0);
    }
    TDateTime ok = 0;
    // 2000 is a leap year because it divides by 400, even though it is a century year.
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, ok));
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, ok));

    struct BadTime {
        int h, m, s, ms;
    };
    // Each field is one past its top value or one below zero.
    const BadTime times[] = {{24, 0, 0, 0},   {0, 60, 0, 0}, {0, 0, 60, 0},
                             {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1}};
    for (const auto& t : times) {
        TDateTime untouched = 5.0;
        EXPECT_FALSE(TryEncodeTime(t.h, t.m, t.s, t.ms, untouched));
        EXPECT_EQ(untouched, 5.0);
        // A bad time turns the whole EncodeDateTime into 0.0, even with a valid date.
        EXPECT_EQ(EncodeDateTime(2024, 1, 1, t.h, t.m, t.s, t.ms), 0.0);
    }
}

TEST(DateTimeCalendar, LeapYearsAndMonthLengths) {
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_FALSE(IsLeapYear(2100));
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 2), 28);
    EXPECT_EQ(DaysInMonth(2024, 4), 30);
    EXPECT_EQ(DaysInMonth(2024, 12), 31);
    EXPECT_EQ(DaysInMonth(2024, 13), 0);
}

TEST(DateTimeCalendar, DecodingRoundsToTheMillisecondConsistently) {
    const TDateTime day = EncodeDate(2024, 2, 28);
    // Within half a millisecond of midnight the value is the next day, for every decoder.
    const TDateTime almostMidnight = day + (kMsPerDay - 0.4) / kMsPerDay;
    // almostMidnight lies 0.4 ms before the 29th. Rounding to the nearest millisecond makes it
    // 00:00:00.000 on the 29th, not 23:59:59.999 on the 28th.
    const DateParts d = DecodeDate(almostMidnight);
    const TimeParts t = DecodeTime(almostMidnight);
    EXPECT_EQ(d.day, 29);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.msec, 0);
    // DateOf and TimeOf round the same way as the decoders, so the date moves up one day and the
    // time part becomes exactly zero.
    EXPECT_EQ(DateOf(almostMidnight), day + 1);
    EXPECT_EQ(TimeOf(almostMidnight), 0.0);

    // 999 ms is the last representable millisecond and must not round over into the next day.
    const TDateTime v = EncodeDateTime(2024, 2, 29, 23, 59, 59, 999);
    const TimeParts back = DecodeTime(v);
    EXPECT_EQ(back.hour, 23);
    EXPECT_EQ(back.minute, 59);
    EXPECT_EQ(back.second, 59);
    EXPECT_EQ(back.msec, 999);
    EXPECT_EQ(DateOf(v), EncodeDate(2024, 2, 29));

    // Before 1899-12-30 the count stays continuous: -0.75 is 06:00 on 1899-12-29.
    EXPECT_EQ(DecodeDate(-0.75).day, 29);
    // The floor of -0.75 is day -1, which leaves a fraction of 0.25 of a day, so 06:00. The
    // fraction is measured up from the floor, not taken from the absolute value.
    EXPECT_EQ(DecodeTime(-0.75).hour, 6);
    // Garbage from a damaged store decodes without harm.
    EXPECT_EQ(DecodeDate(std::numeric_limits<double>::quiet_NaN()).year, 1899);
    EXPECT_EQ(DecodeDate(1e300).year, 9999);
}

// DayOfWeek counts Sunday as 1 and Saturday as 7, while DayOfTheWeek is ISO, with Monday 1 and
// Sunday 7. In the cases, a Monday-to-Sunday week belongs to the year, and to the month, that
// holds its Thursday. So the Tuesday 2024-12-31 falls in January's week 1, and the Friday
// 2021-01-01 in December 2020's week 5.
TEST(DateTimeCalendar, WeekdaysWeeksAndDaysOfTheYear) {
    struct Case {
        int y, m, d;
        int dayOfWeek, isoDay, dayOfYear, isoWeek, weekOfMonth;
    };
    const Case cases[] = {
        {1899, 12, 30, 7, 6, 364, 52, 4},  // day 0 was a Saturday
        {2024, 3, 31, 1, 7, 91, 13, 4},    // a Sunday
        {2024, 4, 1, 2, 1, 92, 14, 1},
        {2024, 12, 31, 3, 2, 366, 1, 1},  // Tuesday: ISO week 1 of 2025, January's week 1
        {2021, 1, 1, 6, 5, 1, 53, 5},     // Friday: last week of 2020 / of December
        {2023, 1, 1, 1, 7, 1, 52, 5},
        {2024, 3, 1, 6, 5, 61, 9, 5},  // Friday 1 March is in February's last week
        {2024, 3, 4, 2, 1, 64, 10, 1},
        {2024, 7, 31, 4, 3, 213, 31, 1},  // Wednesday: August's week 1
        {2024, 5, 1, 4, 3, 122, 18, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        // The 13:30 time part checks that the fraction does not move any result to another day.
        const TDateTime v = EncodeDateTime(c.y, c.m, c.d, 13, 30, 0);
        EXPECT_EQ(DayOfWeek(v), c.dayOfWeek);
        EXPECT_EQ(DayOfTheWeek(v), c.isoDay);
        EXPECT_EQ(DayOfTheYear(v), c.dayOfYear);
        EXPECT_EQ(WeekOfTheYear(v), c.isoWeek);
        EXPECT_EQ(WeekOfTheMonth(v), c.weekOfMonth);
    }
    // Before day 0 the weekday keeps counting backwards: 1899-12-29 was a Friday.
    EXPECT_EQ(DayOfWeek(-0.75), 6);
}

// The day is clamped to the target month's length and the time of day is kept. 2024-01-31 plus 25
// months lands in February 2026, which has 28 days, so the 28th. 2024-01-15 minus 13 crosses two
// year boundaries to 2022-12-15.
TEST(DateTimeCalendar, IncMonthClampsToTheMonthEndAndKeepsTheTime) {
    struct Case {
        int y, m, d, months, ey, em, ed;
    };
    const Case cases[] = {
        {2024, 1, 31, 1, 2024, 2, 29},  {2023, 1, 31, 1, 2023, 2, 28},
        {2024, 3, 31, -1, 2024, 2, 29}, {2024, 5, 31, 1, 2024, 6, 30},
        {2024, 12, 15, 1, 2025, 1, 15}, {2024, 1, 15, -13, 2022, 12, 15},
        {2024, 2, 29, 12, 2025, 2, 28}, {2024, 8, 31, 0, 2024, 8, 31},
        {2024, 1, 31, 25, 2026, 2, 28},
    };
    for (const auto& c : cases) {
        const TDateTime from = EncodeDateTime(c.y, c.m, c.d, 13, 45, 2, 7);
        const TDateTime expected = EncodeDateTime(c.ey, c.em, c.ed, 13, 45, 2, 7);
        // SameDateTime rather than exact equality, because the time part is a binary fraction and
        // may differ below a millisecond after the month arithmetic.
        EXPECT_TRUE(SameDateTime(IncMonth(from, c.months), expected))
            << c.y << "-" << c.m << "-" << c.d << " + " << c.months;
    }
}

// SameDateTime counts 0.9 ms as equal and 1.5 ms as different. CompareDateTime gives 0 for 0.5 ms
// and -1 or 1 for 2 ms.
TEST(DateTimeCalendar, ValuesLessThanOneMillisecondApartAreEqual) {
    const TDateTime a = EncodeDateTime(2024, 6, 1, 12, 0, 0);
    EXPECT_TRUE(SameDateTime(a, a + 0.9 * kOneMs));
    EXPECT_TRUE(SameDateTime(a, a - 0.9 * kOneMs));
    EXPECT_FALSE(SameDateTime(a, a + 1.5 * kOneMs));
    EXPECT_EQ(CompareDateTime(a, a + 0.5 * kOneMs), 0);
    EXPECT_EQ(CompareDateTime(a, a + 2 * kOneMs), -1);
    EXPECT_EQ(CompareDateTime(a + 2 * kOneMs, a), 1);
}

// Local time in a zone with daylight-saving time: Europe/Berlin, whatever the machine's.
class BerlinTime : public ::testing::Test {
  protected:
    // The whole test is skipped when the zone file is absent. tzset makes the C library re-read
    // the TZ just set.
    void SetUp() override {
        if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin"))
            GTEST_SKIP() << "no time zone data for Europe/Berlin";
        // TZ is saved only when set, so TearDown can tell "unset" from any value and unset it
        // again.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    // Restores the caller's zone and calls tzset, so later tests do not keep Berlin time.
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // Builds Unix seconds from a UTC calendar time with timegm, which ignores TZ, so the expected
    // instants do not depend on the zone under test.
    static std::int64_t Utc(int y, int mo, int d, int h, int mi, int s) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        return ::timegm(&tm);
    }

  private:
    // Empty when TZ was not set before the test.
    std::optional<std::string> saved_;
};

// Berlin is UTC+1 in winter and UTC+2 in summer. At 01:00 UTC on 2024-03-31 local time jumps from
// 02:00 to 03:00. At 01:00 UTC on 2024-10-27 it falls from 03:00 back to 02:00, so local 02:xx
// happens twice and cannot be converted back.
TEST_F(BerlinTime, UnixSecondsBecomeLocalTimeAcrossDstChanges) {
    struct Case {
        const char* what;
        std::int64_t utc;
        int h, mi, s;
        bool unambiguous;  // the local time exists exactly once, so it converts back
    };
    const Case cases[] = {
        {"winter", Utc(2024, 1, 15, 11, 0, 0), 12, 0, 0, true},
        {"summer", Utc(2024, 7, 1, 10, 0, 0), 12, 0, 0, true},
        {"last second before spring change", Utc(2024, 3, 31, 0, 59, 59), 1, 59, 59, true},
        {"spring change", Utc(2024, 3, 31, 1, 0, 0), 3, 0, 0, true},
        {"last summer second", Utc(2024, 10, 27, 0, 59, 59), 2, 59, 59, false},
        {"first winter second", Utc(2024, 10, 27, 1, 0, 0), 2, 0, 0, false},
        {"after the repeated hour", Utc(2024, 10, 27, 2, 0, 0), 3, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TDateTime local = UnixToDateTime(c.utc);
        const TimeParts t = DecodeTime(local);
        EXPECT_EQ(t.hour, c.h);
        EXPECT_EQ(t.minute, c.mi);
        EXPECT_EQ(t.second, c.s);
        if (c.unambiguous) {
            EXPECT_EQ(DateTimeToUnix(local), c.utc);
        }
    }
}

// The conversion keeps each hour's offset from UTC: every second it converts must still
// read as the C library reads it, around both changes of the year, in either order, and
// after the time zone itself is changed.
TEST_F(BerlinTime, ConversionsAgreeWithTheCLibraryWhateverWasConvertedBefore) {
    // tm_sec is capped at 59 because localtime may report a leap second 60 in a "right/" zone, and
    // EncodeDateTime refuses second 60.
    auto expectLikeLocaltime = [](std::int64_t utc) {
        const std::time_t t = static_cast<std::time_t>(utc);
        std::tm tm{};
        ASSERT_NE(::localtime_r(&t, &tm), nullptr);
        const TDateTime expected = EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                                  tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59));
        EXPECT_TRUE(SameDateTime(UnixToDateTime(utc), expected))
            << utc << " in " << (std::getenv("TZ") ? std::getenv("TZ") : "");
    };
    std::vector<std::int64_t> seconds;
    // Steps of 599 s from -7200 to +7200 give 25 offsets, so 25 samples land on differing second
    // values. Each step also pushes the second before the change and the change itself, which
    // interleaves those with the others. That makes 75 entries for each change and 150 in all.
    for (const std::int64_t change : {Utc(2024, 3, 31, 1, 0, 0), Utc(2024, 10, 27, 1, 0, 0)})
        for (std::int64_t delta = -7200; delta <= 7200; delta += 599) {
            seconds.push_back(change + delta);
            seconds.push_back(change - 1);
            seconds.push_back(change);
        }
    for (const std::int64_t utc : seconds) expectLikeLocaltime(utc);
    // The reverse pass crosses each change from the later side, so a result cannot depend on which
    // second was converted just before.
    for (auto at = seconds.rbegin(); at != seconds.rend(); ++at) expectLikeLocaltime(*at);
    // Zones whose data are missing are skipped. The right/ zone counts leap seconds, which is why
    // the lambda caps tm_sec. TearDown restores TZ afterwards.
    for (const char* zone : {"America/New_York", "Asia/Kolkata", "right/Europe/Berlin"}) {
        if (!std::filesystem::exists(std::string("/usr/share/zoneinfo/") + zone)) continue;
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (const std::int64_t utc : seconds) expectLikeLocaltime(utc);
    }
}

TEST_F(BerlinTime, WallClockTimesThatAreSkippedOrRepeatedStillConvert) {
    // 02:30 on the spring day does not exist; 02:30 on the autumn day exists twice.
    const std::int64_t gap = DateTimeToUnix(EncodeDateTime(2024, 3, 31, 2, 30, 0));
    // Local 02:30 on the spring day reads as either UTC+2, which gives 00:30 UTC, or UTC+1, which
    // gives 01:30 UTC. Either answer is accepted.
    EXPECT_TRUE(gap == Utc(2024, 3, 31, 0, 30, 0) || gap == Utc(2024, 3, 31, 1, 30, 0)) << gap;
    const std::int64_t twice = DateTimeToUnix(EncodeDateTime(2024, 10, 27, 2, 30, 0));
    // The repeated 02:30 in autumn may map to its summer instant or its winter instant.
    EXPECT_TRUE(twice == Utc(2024, 10, 27, 0, 30, 0) || twice == Utc(2024, 10, 27, 1, 30, 0))
        << twice;
}

TEST_F(BerlinTime, SubSecondsAreKeptAndMillisecondsDroppedOnTheWayBack) {
    const std::int64_t t = Utc(2024, 7, 1, 10, 0, 0);
    // 750000000 ns is 750 ms of the day fraction. DateTimeToUnix returns whole seconds, so the
    // round trip gives back t.
    const TDateTime v = UnixToDateTime(t, 750000000);
    EXPECT_EQ(DecodeTime(v).msec, 750);
    EXPECT_EQ(DateTimeToUnix(v), t);
    // Nanoseconds beyond a second carry into the seconds.
    EXPECT_TRUE(SameDateTime(UnixToDateTime(t, -250000000), UnixToDateTime(t - 1, 750000000)));
}

// A DOS date is local time with the seconds rounded down to even, and is only valid within 1980 to
// 2107; -1.0 marks everything outside. For example, 11:00:03 UTC in January is 12:00:03 in Berlin,
// which becomes 12:00:02. 1979-12-31 23:00 UTC is already 1980 locally, because winter time is
// UTC+1.
TEST_F(BerlinTime, DosDateHasTwoSecondStepsInLocalTimeWithin1980To2107) {
    struct Case {
        const char* what;
        std::int64_t utc, ns;
        double expected;  // -1.0: no DOS date
    };
    const Case cases[] = {
        {"even second", Utc(2024, 1, 15, 11, 0, 2), 0, EncodeDateTime(2024, 1, 15, 12, 0, 2)},
        {"odd second is cut to even", Utc(2024, 1, 15, 11, 0, 3), 0,
         EncodeDateTime(2024, 1, 15, 12, 0, 2)},
        {"fraction dropped", Utc(2024, 1, 15, 11, 0, 3), 999999999,
         EncodeDateTime(2024, 1, 15, 12, 0, 2)},
        {"end of minute", Utc(2024, 1, 15, 11, 59, 59), 0, EncodeDateTime(2024, 1, 15, 12, 59, 58)},
        {"summer time", Utc(2024, 10, 27, 0, 59, 59), 0, EncodeDateTime(2024, 10, 27, 2, 59, 58)},
        {"winter time again", Utc(2024, 10, 27, 1, 0, 1), 0, EncodeDateTime(2024, 10, 27, 2, 0, 0)},
        {"first local moment of 1980", Utc(1979, 12, 31, 23, 0, 0), 0, EncodeDate(1980, 1, 1)},
        {"last local second of 1979", Utc(1979, 12, 31, 22, 59, 59), 0, -1.0},
        {"last local second of 2107", Utc(2107, 12, 31, 22, 59, 59), 0,
         EncodeDateTime(2107, 12, 31, 23, 59, 58)},
        {"first local moment of 2108", Utc(2107, 12, 31, 23, 0, 0), 0, -1.0},
        {"the epoch", 0, 0, -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TDateTime dos = UnixToDosDateTime(c.utc, c.ns);
        if (c.expected < 0) {
            EXPECT_EQ(dos, -1.0);
        } else {
            // The ISO form of the result is printed to show a mismatch.
            EXPECT_TRUE(SameDateTime(dos, c.expected)) << FormatIso8601(dos);
        }
    }
    // Two files one second apart within one even two-second slot have the same date.
    EXPECT_EQ(UnixToDosDateTime(Utc(2024, 5, 5, 5, 5, 4)),
              UnixToDosDateTime(Utc(2024, 5, 5, 5, 5, 5)));
    // Seconds 5 and 6 fall into different slots.
    EXPECT_NE(UnixToDosDateTime(Utc(2024, 5, 5, 5, 5, 5)),
              UnixToDosDateTime(Utc(2024, 5, 5, 5, 5, 6)));
}

// time() drops the fraction of a second while Now keeps milliseconds, so the upper bound is taken
// one second later.
TEST(DateTimeClock, NowIsTheCurrentLocalTime) {
    const TDateTime before = UnixToDateTime(std::time(nullptr));
    const TDateTime now = Now();
    const TDateTime after = UnixToDateTime(std::time(nullptr) + 1);
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(DateTimeText, FormatsStampsAndTheUsersForms) {
    // The tests run in the C locale: ISO dates, 24-hour times, English names.
    const TDateTime v = EncodeDateTime(2008, 1, 15, 13, 45, 2, 7);
    const TDateTime midnight = EncodeDate(2008, 1, 15);
    struct Case {
        const char* format;
        TDateTime value;
        const char* expected;
    };
    // Letter case in tokens does not matter, and "nn" is the minute. am/pm switches to a 12-hour
    // clock in which hour 0 shows as 12. Text in single or double quotes is copied literally.
    const Case cases[] = {
        {"yyyy-mm-dd hh-nn-ss", v, "2008-01-15 13-45-02"},
        {"YYYY-MM-DD HH-NN-SS", v, "2008-01-15 13-45-02"},
        {"yyyymmddhhnnss", v, "20080115134502"},
        {"hh:mm", v, "13:45"},  // "m" after an hour is the minute
        {"d/m/yy", v, "15/1/08"},
        {"h:nn am/pm", v, "1:45 pm"},
        {"h:nn AM/PM", midnight, "12:00 AM"},
        {"hh:nn:ss.zzz", v, "13:45:02.007"},
        {"'at' hh \"o'clock\"", v, "at 13 o'clock"},
        {"ddd dddd mmm mmmm", v, "Tue Tuesday Jan January"},
        {"c", v, "2008-01-15 13:45:02"},
        {"c", midnight, "2008-01-15"},  // the time is left out at exactly midnight
        {"ddddd", v, "2008-01-15"},
        {"tt", v, "13:45:02"},
        {"t", v, "13:45"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, c.value), c.expected) << c.format;
    EXPECT_EQ(FormatIso8601(v), "2008-01-15T13:45:02");
    EXPECT_EQ(LocaleDayName(1, true), "Mon");
    EXPECT_EQ(LocaleDayName(7, false), "Sunday");
    // Day names are numbered 1 for Monday to 7 for Sunday, unlike DayOfWeek. An index out of range
    // gives an empty string, as month 0 does.
    EXPECT_EQ(LocaleDayName(8, false), "");
    EXPECT_EQ(LocaleMonthName(12, true), "Dec");
    EXPECT_EQ(LocaleMonthName(0, true), "");
}

}  // namespace
}  // namespace qb
