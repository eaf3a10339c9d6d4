// The one test of a number against its limits that every door, load and
// editor of both programs uses, and the clamp that sightd's profile clamp,
// the exchange-file import and the GUI's editors share. A store's table gives the
// limits; these say what being within them means.
#pragma once

#include <math.h>

/* A number a field limited to lo..hi (both inclusive) may hold. NaN and
 * infinity never may, whatever the limits: a comparison alone would let
 * infinity through a limit of +-infinity and say nothing about NaN. */
static inline bool vesk_in_limits(double v, double lo, double hi) { return isfinite(v) && v >= lo && v <= hi; }

/* The clamp both programs hold a value with: paramsval held to
 * minlimit..maxlimit (minlimit not above maxlimit), below the minimum the
 * minimum, above the maximum the maximum, on either side of zero. NaN
 * passes unchanged: a caller that must not keep NaN tests it first. */
static inline double getDoubleParamsLimit(double paramsval, double minlimit, double maxlimit)
{
    if (paramsval < minlimit) return minlimit;
    if (paramsval > maxlimit) return maxlimit;
    return paramsval;
}
