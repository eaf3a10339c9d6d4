/*
 * Checks calendar fields, turns them into a struct tm or an RTC record, and sets the system clock
 * from them. vesk_wallclock_valid relies on vesk_wallclock_days_in_month for the day bound.
 * vesk_wallclock_rtc_fields builds on vesk_wallclock_fields and copies the head of that tm, which
 * the static_assert keeps laid out like rtc_time. vesk_wallclock_set_system reads the same fields
 * as UTC through timegm and passes them to the board's settimeofday only after
 * vesk_wallclock_valid accepts them.
 */
#include "vesk_wallclock.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include "vesk_board.h"

/* The RTC's record is the first nine fields of struct tm, in its order. */
static_assert(sizeof(struct rtc_time) == 9 * sizeof(int) && offsetof(struct tm, tm_isdst) == 8 * sizeof(int),
              "rtc_time matches the head of struct tm");

int vesk_wallclock_days_in_month(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    // Gregorian leap rule: 2024 and 2000 are leap years, while 1900 and 2100 are not.
    const int leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The comparison adds 0 or 1, so February 2024 gives 28 + 1 = 29.
    return days[month - 1] + (month == 2 && leap);
}

int vesk_wallclock_valid(int hour, int minute, int second, int year, int month, int day)
{
    // The day bound also rejects a bad month: days_in_month returns 0 for one, and no day of 1 or
    // more can pass 0.
    return year >= VESK_WALLCLOCK_YEAR_FIRST && year <= VESK_WALLCLOCK_YEAR_LAST && day >= 1 &&
           day <= vesk_wallclock_days_in_month(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
           minute <= 59 && second >= 0 && second <= 59;
}

struct tm vesk_wallclock_fields(int hour, int minute, int second, int year, int month, int day)
{
    struct tm tm;
    // Zeroing leaves tm_isdst, tm_wday, tm_yday and any extra library fields at 0.
    memset(&tm, 0, sizeof tm);
    tm.tm_sec = second;
    tm.tm_min = minute;
    tm.tm_hour = hour;
    tm.tm_mday = day;
    // For example, 2024-02 gives tm_mon 1 and tm_year 124.
    tm.tm_mon = month - 1;
    tm.tm_year = year - 1900;
    return tm;
}

struct rtc_time vesk_wallclock_rtc_fields(int hour, int minute, int second, int year, int month, int day)
{
    struct tm fields = vesk_wallclock_fields(hour, minute, second, year, month, day);
    struct rtc_time rtc;
    // Only sizeof rtc_time bytes are copied: the nine ints that the static_assert holds to be tm's
    // first nine fields.
    memcpy(&rtc, &fields, sizeof rtc);
    return rtc;
}

int vesk_wallclock_set_system(int hour, int minute, int second, int year, int month, int day)
{
    struct tm tm = vesk_wallclock_fields(hour, minute, second, year, month, day);
    struct timeval tv;
    // timegm reads the fields as UTC, so the local zone never shifts the time.
    tv.tv_sec = timegm(&tm);
    tv.tv_usec = 0;
    // Invalid fields and a clock that refuses both give the same message and -1.
    if (!vesk_wallclock_valid(hour, minute, second, year, month, day) || vesk_board_settimeofday(&tv) != 0) {
        printf("settimeofday failed\n");
        return -1;
    }
    return 0;
}
