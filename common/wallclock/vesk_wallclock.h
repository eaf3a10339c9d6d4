// The wall clock as both programs set it from the calendar fields a person
// or a peer gives (sightui's date page, the PC link, the phone). The system
// clock and the hardware clock hold UTC: both programs read them back with
// gmtime, so fields read in a local zone would move a date by the zone's
// offset every time it is set.
#pragma once

#include <linux/rtc.h>
#include <time.h>

/* The years both clocks keep: the real-time clock's driver takes none
 * before 1970, and its calendar ends with 2099. */
#define VESK_WALLCLOCK_YEAR_FIRST 1970
#define VESK_WALLCLOCK_YEAR_LAST 2099
/* The first year sightui's pages offer, up to the clocks' last: the date
 * page shows a year in two digits, so its years must lie within one
 * hundred, and no unit's clock rightly reads a year before its software
 * was made (2023). A clock that does has lost its time: the home page
 * sets it to the first day of this year. */
#define VESK_WALLCLOCK_YEAR_SHOWN_FIRST 2023
static_assert(VESK_WALLCLOCK_YEAR_SHOWN_FIRST >= VESK_WALLCLOCK_YEAR_FIRST &&
                  VESK_WALLCLOCK_YEAR_LAST - VESK_WALLCLOCK_YEAR_SHOWN_FIRST < 100,
              "the pages' years are years the clocks keep, told apart by two digits");

/* The days of a month (1..12) in that year, 29 February in a leap year;
 * 0 for a month outside 1..12. */
int vesk_wallclock_days_in_month(int year, int month);
/* 1 when the fields name a real date and time that both clocks keep (a
 * year above, month 1..12, a day of that month in that year, hour 0..23,
 * minute and second 0..59), else 0. Every door that sets the clocks asks
 * this first: the hardware clock's driver would take a 30 February as it
 * stands, and the system clock would roll it into March. */
int vesk_wallclock_valid(int hour, int minute, int second, int year, int month, int day);
/* The fields (month 1..12, the year in full) as the C library counts them;
 * every other field is 0. */
struct tm vesk_wallclock_fields(int hour, int minute, int second, int year, int month, int day);
/* The same fields as the hardware clock's set-time request takes them. */
struct rtc_time vesk_wallclock_rtc_fields(int hour, int minute, int second, int year, int month, int day);
/* Sets the system clock to the fields read as UTC: 0, or -1 (said on
 * standard output) when they are no valid time or the clock refuses it. */
int vesk_wallclock_set_system(int hour, int minute, int second, int year, int month, int day);
