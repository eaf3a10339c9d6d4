// What the home page shows for a stored profile after ranging 523.4 m, as
// the calculation thread solves it: a hold that the profile's zero offset
// moves no farther from the calculator's own than the offset page can, or
// no solution ("----") with its log line. Never a number no editor could
// give (an offset of 500 mrad read as it came would show 495.51 MIL).
#pragma once

#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "ballistic_thread.h"
#include "vesk_profile_fields.h"

#define VESK_HOLD_CHECK_RANGE_DM 5234

/* The thread's solution at 523.4 m with the profile's own wind, angle and
 * azimuth: 0 and the hold, or the calculator's refusal and what it printed. */
inline int hold_check_solve(const Info_ballistics &p, double *v, double *h, std::string *printed)
{
    testing::internal::CaptureStdout();
    const int rc = vesk_ballistics_solve(&p, VESK_HOLD_CHECK_RANGE_DM, -1.0, 99, -1.0, v, h);
    *printed = testing::internal::GetCapturedStdout();
    return rc;
}

/* Each zero offset's MOA and MRAD fields hold one angle: the MRAD field is
 * the MOA one's figure in MRAD, held to the page's largest (an MOA offset
 * past 99.9664 has 29.06 MRAD beside it). */
inline void expect_offsets_one_angle(const Info_ballistics &p, const std::string &what)
{
    for (vesk_pf_id id : {VESK_PF_OFFSET_VERTICAL_MOA, VESK_PF_OFFSET_HORIZONTAL_MOA}) {
        const vesk_profile_field *moa = &vesk_profile_fields[id];
        const double mrad = vesk_pf_get(&p, vesk_pf_twin(moa));
        EXPECT_NEAR(mrad, vesk_pf_twin_value(moa, vesk_pf_get(&p, moa)), 1e-6 * fmax(1, fabs(mrad)))
            << what << ": " << moa->name;
    }
}

inline void expect_sound_hold(const Info_ballistics &p, const std::string &what)
{
    double v = NAN, h = NAN;
    std::string printed;
    if (hold_check_solve(p, &v, &h, &printed) != 0) {
        EXPECT_NE(printed.find("no solution at 523.4 m"), std::string::npos) << what << ": " << printed;
        return;
    }
    Info_ballistics bare = p;
    bare.gun.bullet.zeroOffsetVerticalMOA = bare.gun.bullet.zeroOffsetVerticalMRAD = 0;
    bare.gun.bullet.zeroOffsetHorizontalMOA = bare.gun.bullet.zeroOffsetHorizontalMRAD = 0;
    double bv = NAN, bh = NAN;
    ASSERT_EQ(hold_check_solve(bare, &bv, &bh, &printed), 0) << what;
    EXPECT_TRUE(isfinite(v) && isfinite(h)) << what;
    EXPECT_LE(fabs(v - bv), VESK_PF_OFFSET_MOA_MAX + 1e-9) << what << ": hold " << v << " MOA";
    EXPECT_LE(fabs(h - bh), VESK_PF_OFFSET_MOA_MAX + 1e-9) << what << ": hold " << h << " MOA";
}
