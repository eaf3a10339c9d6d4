// The legal range of every ballistic profile field the GUI edits: the
// limits of the profile fields' table that sightd holds every door to, so
// that what a page stores in its mirror and sends is what sightd keeps.
// The digit editors take their limits from the same rows.
#pragma once

#include "vesk_profile_fields.h"

/* value brought into the field's range with the clamp sightd applies; a
 * value that is not a finite number takes the field's minimum. */
double ui_limit(vesk_pf_id field, double value);

/* A field's limits as constants, for a digit editor's record (in the unit
 * the row stores: an editor that shows another scales them). */
#define UI_LIMIT_LO(field) (vesk_profile_fields[field].lo)
#define UI_LIMIT_HI(field) (vesk_profile_fields[field].hi)
