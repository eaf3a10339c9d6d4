// "DataTime", the scope's clock: year, month, day, hour, minute and second
// stepped with up and down; leaving the page writes the hardware clock and
// the system clock. Its init function DataTime_init is in pages.h.
#pragma once

#include <stdint.h>
#include <time.h>

/* Writes the fields to the hardware clock, then the system clock. */
void save_datetime(void);
/* The time to write on leaving: the fields as set (UTC), moved on by the
 * whole seconds of open_ms the page stood open, carried into the minutes,
 * days, months and years as the calendar has them. */
struct tm vesk_date_to_write(const struct tm *set, uint64_t open_ms);
/* Whether any of year, month, day, hour, minute or second differ. */
bool vesk_date_fields_differ(const struct tm *a, const struct tm *b);
