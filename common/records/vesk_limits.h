// The one test of a number against its limits that every door, load and
// editor of both programs uses, and the clamp on magnitudes that sightd's
// profile clamp and the GUI's editors share. A store's table gives the
// limits; these say what being within them means.
#pragma once

#include <math.h>

/* A number a field limited to lo..hi (both inclusive) may hold. NaN and
 * infinity never may, whatever the limits: a comparison alone would let
 * infinity through a limit of +-infinity and say nothing about NaN. */
static inline bool vesk_in_limits(double v, double lo, double hi) { return isfinite(v) && v >= lo && v <= hi; }

/* The clamp on magnitudes: a range straddling zero holds each sign to its
 * own end; a range of values 0 or more sends a negative value to the
 * minimum and holds the magnitude between the two. Any other pair of
 * limits (both negative, or the minimum above the maximum) and NaN pass
 * unchanged: the caller that must not keep NaN tests it first. */
static inline double vesk_limit_clamp(double v, double lo, double hi)
{
    if (lo < 0 && hi > 0) {
        if (v < 0 && fabs(v) > fabs(lo)) return lo;
        if (v >= 0 && v > hi) return hi;
    } else if (lo >= 0 && hi >= 0 && lo <= hi) {
        if (v < 0) return lo;
        if (fabs(v) > hi) v = hi;
        if (fabs(v) < lo) v = lo;
    }
    return v;
}
