// The limits of the EEPROM record's number fields (section "info"): sightd's
// table of the record's fields holds every door and every load to them, and
// the GUI's aim-mark page and the zoom ring read the same ones.
#pragma once

/* A field's numbers, both ends inclusive, and the value it takes when the
 * record has none it may hold. */
typedef struct {
    double lo, hi, def;
} vesk_eeprom_limit;

/* The marks sightd places on the screen (the range mark and the laser
 * mark) stay where the aim-mark page can put them, 127..1151 on either
 * axis about the centre 639: beyond that the home page cannot draw them. */
inline constexpr vesk_eeprom_limit vesk_eeprom_mark = {127, 1151, 639};
/* The zoom ring's limits are counts of its converter, which reads
 * 1000..12000; each end starts at its own. */
inline constexpr vesk_eeprom_limit vesk_eeprom_zoom_min = {1000, 12000, 1000};
inline constexpr vesk_eeprom_limit vesk_eeprom_zoom_max = {1000, 12000, 12000};
/* An inclinometer zero corrects the sensor's mounting: the pitch reads
 * -90..90 and the roll and heading turn once, so a zero beyond a quarter
 * (pitch) or half a turn (roll, heading) is no mounting a unit can have
 * and only throws the shot angle out of the calculator's range. */
inline constexpr vesk_eeprom_limit vesk_eeprom_zero_half_turn = {-180, 180, 0};
inline constexpr vesk_eeprom_limit vesk_eeprom_zero_pitch = {-90, 90, 0};
