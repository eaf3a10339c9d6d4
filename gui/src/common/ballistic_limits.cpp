/*
 * Holds one profile field's value to its row in vesk_profile_fields, through the shared clamp
 * getDoubleParamsLimit.
 */
#include "ballistic_limits.h"

#include <math.h>

#include "vesk_limits.h"

double ui_limit(vesk_pf_id field, double value)
{
    // An id outside the table passes the value through unchanged.
    if (field < 0 || field >= VESK_PF_COUNT) return value;
    const vesk_profile_field *f = &vesk_profile_fields[field];
    // NaN and either infinity land on the minimum; a muzzle velocity of INFINITY becomes 100.
    if (!isfinite(value)) return f->lo;
    return getDoubleParamsLimit(value, f->lo, f->hi);
}
