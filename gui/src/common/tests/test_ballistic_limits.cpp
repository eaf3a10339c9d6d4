// The GUI's hold of the profile fields to the limits of the one table that
// sightd holds every door to, against the clamp rules sightd applies, and
// the in-limits test every door, load and editor shares.
#include <gtest/gtest.h>

#include <math.h>

#include "ballistic_limits.h"
#include "vesk_limits.h"

TEST(BallisticLimits, TheClampHoldsAValueToItsLimitsOnEitherSideOfZero)
{
    struct Row {
        double v, lo, hi, want;
    } rows[] = {
        /* straddling zero */
        {-100, -90, 90, -90}, {95, -90, 90, 90}, {-45, -90, 90, -45}, {-90, -90, 90, -90},
        /* from zero or above */
        {-5, 0, 30, 0}, {0, 0, 30, 0}, {12, 0, 30, 12}, {400, 0, 359.9, 359.9}, {-0.5, 0.05, 2, 0.05},
        {0.5, 225, 825.1, 225}, {500, 225, 825.1, 500}, {-95, 225, 825.1, 225},
        /* up to zero, and below it: each end holds as it does above */
        {-100, -90, 0, -90}, {5, -90, 0, 0}, {-45, -90, 0, -45}, {0, -90, 0, 0}, {-90, -90, 0, -90},
        {10, -20, -10, -10}, {-30, -20, -10, -20}, {-15, -20, -10, -15}, {-5, -20, -10, -10},
        /* a single value */
        {3, 7, 7, 7}, {9, 7, 7, 7},
        /* infinity is a number beyond either end */
        {INFINITY, -90, 0, 0}, {-INFINITY, 0, 30, 0},
    };
    for (const Row &r : rows)
        EXPECT_DOUBLE_EQ(getDoubleParamsLimit(r.v, r.lo, r.hi), r.want) << r.v << " in " << r.lo << ".." << r.hi;
    for (double lo : {-90.0, 0.0}) EXPECT_TRUE(isnan(getDoubleParamsLimit(NAN, lo, lo + 30)));
}

TEST(BallisticLimits, InLimitsTakesBothEndsAndRefusesWhatIsNoNumber)
{
    struct Row {
        double v, lo, hi;
        bool in;
    } rows[] = {
        {-90, -90, 90, true},
        {90, -90, 90, true},
        {90.0001, -90, 90, false},
        {-90.0001, -90, 90, false},
        {NAN, -90, 90, false},
        {INFINITY, -INFINITY, INFINITY, false},
        {-INFINITY, -DBL_MAX, 0, false},
        {DBL_MAX, -DBL_MAX, DBL_MAX, true},
    };
    for (const Row &r : rows) EXPECT_EQ(vesk_in_limits(r.v, r.lo, r.hi), r.in) << r.v << " in " << r.lo << ".." << r.hi;
}

TEST(BallisticLimits, EachFieldKeepsSightdsRangeAndANonNumberTakesItsMinimum)
{
    struct Row {
        vesk_pf_id f;
        double v, want;
    } rows[] = {
        {VESK_PF_TARGET_RANGE, 32000, 30000},
        {VESK_PF_WIND_ANGLE, 360, 359.9},
        {VESK_PF_WIND_SPEED, 35, 30},
        {VESK_PF_WEATHER_PRESSURE, 999.9, 825.1},
        {VESK_PF_WEATHER_TEMPERATURE, -99, -40},
        {VESK_PF_BULLET_WEIGHT, 9999.99, 3086.47},
        {VESK_PF_BULLET_COEFFICIENT, 0, 0.05},
        {VESK_PF_ZERO_RANGE, 10, 11},
        {VESK_PF_SCOPE_HEIGHT, 999, 250},
        {VESK_PF_OFFSET_VERTICAL_MOA, -343.7, -99.99},
        {VESK_PF_TWIST_RATE, 30, 24.02},
        {VESK_PF_MUZZLE_VELOCITY, INFINITY, 100},
        {VESK_PF_CORIOLIS_LAT, -95, -90},
        {VESK_PF_CORIOLIS_AZIMUTH, NAN, 0},
    };
    for (const Row &r : rows) EXPECT_DOUBLE_EQ(ui_limit(r.f, r.v), r.want) << r.f << ": " << r.v;
}
