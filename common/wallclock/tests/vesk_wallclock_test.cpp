// The one test of a real date and time that every clock door asks.
#include <gtest/gtest.h>

#include "vesk_wallclock.h"

namespace {

// The call takes hour, minute and second first and the date after, unlike the rows. The rows cover
// the century rule both ways, each month's last day, every field one past its range and below
// zero, and the year bounds 1970 and 2099.
TEST(Wallclock, OnlyARealDateAndTimeTheClocksKeepIsValid)
{
    const struct {
        int y, mo, d, h, mi, s;
        bool ok;
    } rows[] = {
        {2024, 2, 29, 23, 59, 59, true}, /* leap year */
        {2000, 2, 29, 0, 0, 0, true},    /* divisible by 400 */
        {2023, 2, 29, 0, 0, 0, false},   {2100, 2, 29, 0, 0, 0, false}, {2026, 2, 30, 0, 0, 0, false},
        {2026, 2, 28, 0, 0, 0, true},    {2026, 4, 31, 0, 0, 0, false}, {2026, 4, 30, 0, 0, 0, true},
        {2026, 12, 31, 0, 0, 0, true},   {2026, 13, 1, 0, 0, 0, false}, {2026, 0, 1, 0, 0, 0, false},
        {2026, 1, 0, 0, 0, 0, false},    {2026, 1, 32, 0, 0, 0, false}, {2026, 1, 1, 24, 0, 0, false},
        {2026, 1, 1, 0, 60, 0, false},   {2026, 1, 1, 0, 0, 60, false}, {2026, 2, 30, 25, 61, 61, false},
        {2026, 1, 1, -1, 0, 0, false},   {2026, 1, 1, 0, -1, 0, false}, {2026, 1, 1, 0, 0, -1, false},
        {1970, 1, 1, 0, 0, 0, true},     {1969, 12, 31, 23, 59, 59, false},
        {2099, 12, 31, 23, 59, 59, true}, {2100, 1, 1, 0, 0, 0, false}, {65535, 255, 255, 255, 255, 255, false},
    };
    for (const auto &r : rows) {
        // The message prints the row as a date and time, so a failing row names itself.
        EXPECT_EQ(vesk_wallclock_valid(r.h, r.mi, r.s, r.y, r.mo, r.d) == 1, r.ok)
            << r.y << "-" << r.mo << "-" << r.d << " " << r.h << ":" << r.mi << ":" << r.s;
    }
}

// Months 0, 13 and -1 must give 0, not read outside the month table. 1900 and 2400 test the
// century rule in both directions.
TEST(Wallclock, DaysInMonth)
{
    const struct {
        int y, mo, days;
    } rows[] = {{2024, 2, 29}, {2023, 2, 28}, {2100, 2, 28}, {2000, 2, 29}, {2026, 1, 31},
                {2026, 4, 30}, {2026, 12, 31}, {2026, 0, 0},  {2026, 13, 0}, {1900, 2, 28},
                {2400, 2, 29}, {2099, 12, 31}, {1970, 1, 31}, {2026, -1, 0}};
    // Each row's days is the expected count for that year and month.
    for (const auto &r : rows) EXPECT_EQ(vesk_wallclock_days_in_month(r.y, r.mo), r.days) << r.y << "-" << r.mo;
}

} // namespace
