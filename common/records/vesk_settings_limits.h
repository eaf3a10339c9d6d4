// The limits of the settings (config.ini) that the GUI's image editors also
// edit: sightd's table of the settings keys holds every door and every load
// to them, and the image menu, the quick image menu and the home page's keys
// step within the same ones.
#pragma once

/* A setting's levels, both ends inclusive, and the value it takes when it
 * has none: the key's default when the settings file lacks it, and what an
 * editor shows for a level beyond the ends. */
typedef struct {
    int lo, hi, def;
} vesk_settings_limit;

/* The thermal core's three scenes, five palettes, ten brightness and
 * contrast steps and five enhancement levels (it has no level 0). */
inline constexpr vesk_settings_limit vesk_settings_ir_scene = {1, 3, 1};
inline constexpr vesk_settings_limit vesk_settings_ir_polarity = {0, 4, 0};
inline constexpr vesk_settings_limit vesk_settings_ir_brightness = {1, 10, 5};
inline constexpr vesk_settings_limit vesk_settings_ir_contrast = {1, 10, 5};
inline constexpr vesk_settings_limit vesk_settings_ir_enhance = {1, 5, 3};
/* The panel's ten levels, which the media process takes as they stand. */
inline constexpr vesk_settings_limit vesk_settings_screen_brightness = {1, 10, 5};
