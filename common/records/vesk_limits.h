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

/* v held to lo..hi (lo not above hi): below lo it is lo, above hi it is
 * hi, on any side of zero. NaN passes unchanged: a caller that must not
 * keep NaN tests it first. */
static inline double vesk_limit_clamp(double v, double lo, double hi)
{
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}
